// Float helpers of the C runtime layer that the math code builds on: the remainder with the
// sign of the dividend and a polynomial arctangent.
#pragma once

#include <cmath>

#include "keel/base/check.h"

namespace keel {

// Reports a zero divisor (non-fatal), with the dividend; nothing else.
inline void CheckDivisor(float x, float y) {
  KEEL_ENSUREF(y != 0.0f, "%g divided by zero", static_cast<double>(x));
}

// x mod y with the sign of x. The quotient is truncated toward zero while it is below 2^23
// (above that every float is whole); the remainder is clamped to [-|y|, |y|]. A divisor at or
// below 1e-8 in magnitude gives 0, and a zero divisor is also reported (non-fatal). An infinite
// divisor leaves a finite x as it is (its quotient is 0, and 0 times infinity is no number).
inline float FloatModulo(float x, float y) {
  const float ay = std::fabs(y);
  if (!(ay > 1e-8f)) {
    CheckDivisor(x, y);
    return 0.0f;
  }
  if (std::isinf(ay)) return std::isinf(x) ? std::nanf("") : x;
  float q = x / y;
  if (std::fabs(q) < 8388608.0f) q = std::trunc(q);
  float p = q * y;
  if (std::fabs(p) > std::fabs(x)) p = x;
  const float r = x - p;
  return r < -ay ? -ay : (r > ay ? ay : r);
}

// atan(y / x) in (-pi, pi] by an odd degree-13 polynomial on [0, 1], quadrant-corrected;
// 0 when both are 0 (or not numbers). Absolute error about 4e-7.
inline float ApproxAtan2(float y, float x) {
  const float ay = std::fabs(y);
  const float ax = std::fabs(x);
  const bool swapped = ay > ax;
  const float hi = swapped ? ay : ax;
  const float lo = swapped ? ax : ay;
  if (!(hi > 0.0f)) return 0.0f;
  const float t = lo / hi;
  const float s = t * t;
  float a = t * ((((((7.2988025e-3f * s - 3.5289649e-2f) * s + 8.1902689e-2f) * s -
                    1.3384714e-1f) * s + 1.9858498e-1f) * s - 3.3325121e-1f) * s + 1.0f);
  if (swapped) a = 1.57079632679f - a;
  if (!(x >= 0.0f)) a = 3.14159265359f - a;
  if (!(y >= 0.0f)) a = -a;
  return a;
}

}  // namespace keel
