// The remainder of the modulo operator, kept beside the operators that use it.
#include "keel/expressions/internal/float_modulo.h"

#include <cmath>

namespace keel::internal {

namespace {
// Divisors at or below this magnitude give 0 instead of a meaningless remainder.
constexpr float kTinyDivisor = 1e-8f;
// From this quotient magnitude on, a float has no fraction left to truncate.
constexpr float kLargeMagnitude = 8388608.0f;
}  // namespace

float FloatModulo(float x, float y) {
  const float absY = std::fabs(y);
  if (!(absY > kTinyDivisor)) return 0.0f;
  float quotient = x / y;
  if (std::fabs(quotient) < kLargeMagnitude) quotient = std::trunc(quotient);
  const float product = quotient * y;
  float r = std::fabs(product) > std::fabs(x) ? 0.0f : x - product;
  if (r > absY) r = absY;
  if (r < -absY) r = -absY;
  return r;
}

}  // namespace keel::internal
