// FloatModulo: the single-precision remainder with the sign of the dividend that the modulo
// operator of expressions computes.
#pragma once

namespace keel::internal {

// x mod y with the sign of x, clamped to [-|y|, |y|]; 0 when |y| is tiny.
float FloatModulo(float x, float y);

}  // namespace keel::internal
