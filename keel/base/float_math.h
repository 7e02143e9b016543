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

// The exact remainder of x by y: x - n * y for the whole n that x / y truncates to, computed
// without rounding (as fmodf), so it has the sign of x and a magnitude below |y|. A zero divisor
// gives 0 and is reported (non-fatal). An infinite divisor leaves a finite x as it is; an
// infinite x, or a dividend or divisor that is no number, gives no number.
inline float FloatModulo(float x, float y) {
  if (y == 0.0f) {
    CheckDivisor(x, y);
    return 0.0f;
  }
  return std::fmod(x, y);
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
