// Single angles in degrees: wrapping, turning toward a target, clamping to an arc; and the
// polynomial sine and cosine (one angle, or four at once) that the angle conversions use.
#pragma once

#include <xmmintrin.h>
#include <emmintrin.h>

#include "keel/base/float_math.h"
#include "keel/math/math_types.h"

namespace keel {

// [0, 360).
inline float ClampAngle360(float angle) {
  // Adding zero makes the negative zero of a negative whole turn the zero of the range.
  float r = FloatModulo(angle, 360.0f) + 0.0f;
  if (r < 0.0f) {
    r += 360.0f;
    // A tiny negative remainder rounds up to 360 itself, which the range excludes.
    if (r >= 360.0f) r = 0.0f;
  }
  return r;
}

// (-180, 180].
inline float NormalizeAngle180(float angle) {
  const float r = ClampAngle360(angle);
  return r > 180.0f ? r - 360.0f : r;
}

// Moves *angle by whole turns to within 180 degrees of reference.
void WindAngleToward(float reference, float* angle);
// current turned toward desired by at most |deltaRate| degrees; the result in [0, 360).
float TurnTowardAngle(float current, float desired, float deltaRate);
// angle limited to the arc that runs from minAngle to maxAngle; the result in (-180, 180].
float ClampAngleToArc(float angle, float minAngle, float maxAngle);

namespace math_internal {
// Degree-11 odd and degree-10 even fits of sine and cosine on [-pi/2, pi/2].
inline constexpr float kSin1 = -1.666666661e-01f, kSin2 = 8.333330539e-03f,
                       kSin3 = -1.984080860e-04f, kSin4 = 2.752281600e-06f,
                       kSin5 = -2.384971167e-08f;
inline constexpr float kCos2 = 4.166665580e-02f, kCos3 = -1.388856976e-03f,
                       kCos4 = 2.476934664e-05f, kCos5 = -2.619470053e-07f;
// 2*pi in two parts, so that the range reduction keeps the bits the float 2*pi lacks.
inline constexpr float kTwoPiHigh = 6.28318548202514648f;
inline constexpr float kTwoPiLow = -1.7484555e-07f;
}  // namespace math_internal

// Sine and cosine of x radians, absolute error about 2e-7 after the reduction to [-pi, pi].
inline void FastSinCos(float x, float* sine, float* cosine) {
  using namespace math_internal;
  const float q = x * (1.0f / (2.0f * Pi));
  // Half away from zero; no integer conversion, so huge or NaN input cannot overflow one.
  const float k = q >= 0.0f ? std::trunc(q + 0.5f) : std::trunc(q - 0.5f);
  float y = (x - k * kTwoPiHigh) - k * kTwoPiLow;
  float sign;
  if (y > 0.5f * Pi) {
    y = Pi - y;
    sign = -1.0f;
  } else if (y >= -0.5f * Pi) {
    sign = 1.0f;
  } else {
    y = -Pi - y;
    sign = -1.0f;
  }
  const float z = y * y;
  *sine = y * (1.0f + z * (kSin1 + z * (kSin2 + z * (kSin3 + z * (kSin4 + z * kSin5)))));
  *cosine = sign * (1.0f + z * (-0.5f + z * (kCos2 + z * (kCos3 + z * (kCos4 + z * kCos5)))));
}

// The same on four angles at once (the reduction rounds k to nearest, ties to even).
inline void SinCosApprox4(__m128 x, __m128* sine, __m128* cosine) {
  using namespace math_internal;
  const __m128 k = _mm_cvtepi32_ps(_mm_cvtps_epi32(_mm_mul_ps(x, _mm_set1_ps(1.0f / (2.0f * Pi)))));
  x = _mm_sub_ps(_mm_sub_ps(x, _mm_mul_ps(k, _mm_set1_ps(kTwoPiHigh))),
                 _mm_mul_ps(k, _mm_set1_ps(kTwoPiLow)));
  const __m128 signBit = _mm_set1_ps(-0.0f);
  const __m128 piWithSign = _mm_or_ps(_mm_and_ps(x, signBit), _mm_set1_ps(Pi));
  const __m128 folded = _mm_cmpgt_ps(_mm_andnot_ps(signBit, x), _mm_set1_ps(0.5f * Pi));
  x = _mm_or_ps(_mm_and_ps(folded, _mm_sub_ps(piWithSign, x)), _mm_andnot_ps(folded, x));
  const __m128 cosSign = _mm_or_ps(_mm_and_ps(folded, _mm_set1_ps(-1.0f)),
                                   _mm_andnot_ps(folded, _mm_set1_ps(1.0f)));
  const __m128 y = _mm_mul_ps(x, x);
  const __m128 one = _mm_set1_ps(1.0f);
  __m128 s = _mm_add_ps(_mm_set1_ps(kSin4), _mm_mul_ps(y, _mm_set1_ps(kSin5)));
  s = _mm_add_ps(_mm_set1_ps(kSin3), _mm_mul_ps(y, s));
  s = _mm_add_ps(_mm_set1_ps(kSin2), _mm_mul_ps(y, s));
  s = _mm_add_ps(_mm_set1_ps(kSin1), _mm_mul_ps(y, s));
  s = _mm_add_ps(one, _mm_mul_ps(y, s));
  *sine = _mm_mul_ps(x, s);
  __m128 c = _mm_add_ps(_mm_set1_ps(kCos4), _mm_mul_ps(y, _mm_set1_ps(kCos5)));
  c = _mm_add_ps(_mm_set1_ps(kCos3), _mm_mul_ps(y, c));
  c = _mm_add_ps(_mm_set1_ps(kCos2), _mm_mul_ps(y, c));
  c = _mm_add_ps(_mm_set1_ps(-0.5f), _mm_mul_ps(y, c));
  c = _mm_add_ps(one, _mm_mul_ps(y, c));
  *cosine = _mm_mul_ps(cosSign, c);
}

// Four angles in degrees reduced by whole turns: the exact remainder by 360 (FloatModulo's, the
// sign of the angle, but 0 rather than -0 for a whole turn), and with toHalfTurn moved into
// (-180, 180] as NormalizeAngle180 does.
__m128 ReduceAngles4(__m128 degrees, bool toHalfTurn);

// Sines and cosines of (pitch, yaw, roll) reduced by whole turns and scaled by
// radiansPerDegree (pi / 180, or pi / 360 for the half angles), in that order.
void SinCosOfAngles(const EulerAngles& a, float radiansPerDegree, float sines[4],
                    float cosines[4]);

}  // namespace keel
