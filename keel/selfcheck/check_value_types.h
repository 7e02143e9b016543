// The math value types the self-test assertions compare besides numbers and texts, under the
// names the assertions use: a packed 8-bit colour, a three-float vector, angles in degrees.
#pragma once

#include "keel/math/math_types.h"

namespace keel {

// Bytes b, g, r, a: blue in the lowest byte of the packed value, alpha in the highest.
using PackedColor = Bgra8;
using Vector3f = Float3;
// Pitch, yaw and roll in degrees: a full turn is 360.
using AngleTriple = EulerAngles;

}  // namespace keel
