/*
 * Reduces, steps and limits angles in degrees, and turns angle triples into quaternions and
 * directions. The vector code keeps pitch, yaw and roll in lanes 0 to 2, reduces them together in
 * ReduceAngles4, and stores them back in the same order. Both step methods first let SettledStep
 * deal with the cases that need no step, then move along the shorter way round. The conversions to
 * a quaternion and to a direction test their result, and on a non-finite one report it and return
 * a fixed fallback.
 */
#include <atomic>

#include "keel/math/angles.h"
#include "keel/math/internal/non_finite_report.h"
#include "keel/math/math_types.h"
#include "keel/math/vector_constants.h"

namespace keel {

namespace {

// Each kind of report has its own flag, handed by address to ReportNonFinite, so the three kinds
// do not share state.
std::atomic<uint8> HugeAnglesReported{0};
std::atomic<uint8> InvalidDirectionReported{0};
std::atomic<uint8> InvalidQuaternionReported{0};

// A direction for an angle triple whose direction is not finite.
constexpr Float3 kFallbackDirection{1.0f, 0.0f, 0.0f};

// A NaN fails both comparisons and is returned unchanged.
float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// _mm_set_ps takes the highest lane first, so pitch lands in lane 0, yaw in 1, roll in 2 and the
// zero in 3.
__m128 LoadAngles(const EulerAngles& a) { return _mm_set_ps(0.0f, a.roll, a.yaw, a.pitch); }

EulerAngles StoreAngles(__m128 v) {
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, v);
  return {lanes[0], lanes[1], lanes[2]};
}

// The first step of both angle steps: current for no time or no change, target for no speed;
// null when a step is to be taken.
const EulerAngles* SettledStep(const EulerAngles& current, const EulerAngles& target,
                               float deltaTime, float speed) {
  // Time is tested before speed, so no time together with no speed keeps current and does not jump
  // to target. The pointer returned refers to one of the arguments and must not outlive them.
  if (deltaTime == 0.0f || deltaTime != deltaTime) return &current;
  if (current.pitch == target.pitch && current.yaw == target.yaw && current.roll == target.roll) {
    return &current;
  }
  if (speed <= 0.0f) return &target;
  return nullptr;
}

}  // namespace

// Below this magnitude the four lanes find the exact remainder themselves: the truncated
// quotient is then within one turn of the true one and its product with 360 is exact, so the
// difference is exact and one turn either way gives the remainder with the sign of the angle
// (each step lands on that remainder, which is a float). Larger angles, and those that are no
// number, take the scalar remainder, its negative zero made 0 as the lanes' own is.
constexpr float kExactTurnsBound = 16777216.0f;

// Returns remainders between -360 and 360 that keep the sign of the angle, or with toHalfTurn the
// equivalent angle above -180 and up to 180. For example, -725 has -2 whole turns and leaves -5.
__m128 ReduceAngles4(__m128 degrees, bool toHalfTurn) {
  const __m128 turn = Vector360.Load();
  const __m128 zero = _mm_setzero_ps();
  const __m128 whole = _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_mul_ps(degrees, _mm_set1_ps(1.0f / 360.0f))));
  __m128 r = _mm_sub_ps(degrees, _mm_mul_ps(whole, turn));
  const __m128 negative = _mm_cmplt_ps(degrees, zero);
  // The rounded factor 1 / 360 can put the truncated quotient one turn off. If 720 were counted as
  // one turn, r would be 360 and the down mask would take it to 0; the up mask does the same for
  // negative angles.
  const __m128 up = _mm_or_ps(_mm_andnot_ps(negative, _mm_cmplt_ps(r, zero)),
                              _mm_and_ps(negative, _mm_cmple_ps(r, _mm_set1_ps(-360.0f))));
  const __m128 down = _mm_or_ps(_mm_andnot_ps(negative, _mm_cmpge_ps(r, turn)),
                                _mm_and_ps(negative, _mm_cmpgt_ps(r, zero)));
  r = _mm_sub_ps(_mm_add_ps(r, _mm_and_ps(up, turn)), _mm_and_ps(down, turn));
  const __m128 exact =
      _mm_cmplt_ps(_mm_andnot_ps(VectorSignBits.Load(), degrees), _mm_set1_ps(kExactTurnsBound));
  const int32 exactLanes = _mm_movemask_ps(exact);
  // Lanes not marked exact are replaced one by one, including those whose quotient did not fit a
  // 32-bit integer. A NaN fails the comparison above and so comes here too.
  if (exactLanes != 0xF) {
    alignas(16) float in[4];
    alignas(16) float out[4];
    _mm_store_ps(in, degrees);
    _mm_store_ps(out, r);
    for (int32 k = 0; k < 4; ++k) {
      if ((exactLanes >> k & 1) == 0) out[k] = FloatModulo(in[k], 360.0f) + 0.0f;
    }
    r = _mm_load_ps(out);
  }
  // Adding a turn first and then taking one off above 180 sends 270 to -90, -270 to 90, and -180
  // to 180.
  if (toHalfTurn) {
    r = _mm_add_ps(r, _mm_and_ps(_mm_cmplt_ps(r, zero), turn));
    r = _mm_sub_ps(r, _mm_and_ps(_mm_cmpgt_ps(r, Vector180.Load()), turn));
  }
  return r;
}

// Writes four floats to each array, the last belonging to the unused zero lane. The factor lets a
// caller ask for half angles directly; the reduction is done on the full angle in degrees
// beforehand.
void SinCosOfAngles(const EulerAngles& a, float radiansPerDegree, float sines[4],
                    float cosines[4]) {
  const __m128 radians =
      _mm_mul_ps(ReduceAngles4(LoadAngles(a), false), _mm_set1_ps(radiansPerDegree));
  __m128 s, c;
  SinCosApprox4(radians, &s, &c);
  _mm_storeu_ps(sines, s);
  _mm_storeu_ps(cosines, c);
}

void WindAngleToward(float reference, float* angle) {
  const float d = reference - *angle;
  if (std::fabs(d) <= 180.0f) return;
  const float step = d > 0.0f ? 360.0f : (d == 0.0f ? 0.0f : -360.0f);
  // Rounds to the nearest number of turns: for a reference of 725 and an angle of 10 the gap is
  // 715, n is 2, and the angle becomes 730.
  const float n = std::floor(std::fabs(d) * (1.0f / 360.0f) + 0.5f);
  *angle += n * step;
}

// deltaRate is the largest step in degrees, and below 360 only its magnitude counts. Zero or NaN
// leaves the angle where it is, apart from wrapping.
float TurnTowardAngle(float current, float desired, float deltaRate) {
  if (deltaRate == 0.0f || deltaRate != deltaRate) return ClampAngle360(current);
  if (deltaRate >= 360.0f) return ClampAngle360(desired);
  const float c = ClampAngle360(current);
  const float d = ClampAngle360(desired);
  const float s = std::fabs(deltaRate);
  float result;
  // Each branch compares the direct gap with 180 to find the shorter way. From 350 to 10 with a
  // step of 5, the gap of 340 is too long, so the angle goes up by min(20, 5) to 355. The fmin
  // stops it at the target.
  if (c > d) {
    result = c - d < 180.0f ? c - std::fmin(c - d, s) : c + std::fmin(d + 360.0f - c, s);
  } else {
    result = d - c >= 180.0f ? c - std::fmin(c + 360.0f - d, s) : c + std::fmin(d - c, s);
  }
  return ClampAngle360(result);
}

// The arc runs upward from minAngle to maxAngle and may cross 0: from 350 to 10 it has a half
// width of 10 around 0. An angle of 30 is then held at 10, and one of 200, which is 160 below the
// centre, at -10.
float ClampAngleToArc(float angle, float minAngle, float maxAngle) {
  const float half = ClampAngle360(maxAngle - minAngle) * 0.5f;
  const float center = ClampAngle360(minAngle + half);
  const float offset = NormalizeAngle180(angle - center);
  if (offset > half) return NormalizeAngle180(center + half);
  if (offset < -half) return NormalizeAngle180(center - half);
  return NormalizeAngle180(angle);
}

// The two parts add up to the original angles: 725 splits into a winding of 720 and a remainder of
// 5.
void EulerAngles::SplitWinding(EulerAngles& winding, EulerAngles& remainder) const {
  remainder = {NormalizeAngle180(pitch), NormalizeAngle180(yaw), NormalizeAngle180(roll)};
  winding = {pitch - remainder.pitch, yaw - remainder.yaw, roll - remainder.roll};
}

// Both 180 and -180 are left as they are, unlike in ReduceAngles4, which turns -180 into 180.
void EulerAngles::WrapInPlace() {
  for (float* a : {&pitch, &yaw, &roll}) {
    // Whole turns first for large values, so the loops below run at most twice (an infinite
    // angle becomes NaN here and leaves them at once).
    if (std::fabs(*a) > 540.0f || *a != *a) *a = FloatModulo(*a, 360.0f);
    while (*a > 180.0f) *a -= 360.0f;
    while (*a < -180.0f) *a += 360.0f;
  }
}

Quaternion EulerAngles::ToQuaternion() const {
  alignas(16) float s[4];
  alignas(16) float c[4];
  // Pi / 360 gives half angles in radians. Removing a full turn from an angle negates its
  // half-angle sine and cosine, and so the whole quaternion, which is still the same rotation.
  SinCosOfAngles(*this, Pi / 360.0f, s, c);
  const float SP = s[0], SY = s[1], SR = s[2];
  const float CP = c[0], CY = c[1], CR = c[2];
  const Quaternion q{CR * SP * SY - SR * CP * CY, -CR * SP * CY - SR * CP * SY,
                     CR * CP * SY - SR * SP * CY, CR * CP * CY + SR * SP * SY};
  if (math_internal::AllFinite(&q.x, 4)) return q;
  math_internal::ReportNonFinite(&InvalidQuaternionReported,
                                 u"Angles gave a non-finite quaternion", &q.x, 4, &pitch, 3);
  return Quaternion::Identity();
}

Quaternion Quaternion::FromEulerVector(const Float3& v) {
  return EulerAngles{v.y, v.z, v.x}.ToQuaternion();
}

EulerAngles EulerAngles::FromEulerVector(const Float3& v) { return {v.y, v.z, v.x}; }

Float3 EulerAngles::Direction() const {
  // Huge angles are only reported here and the calculation goes on. A NaN fails these comparisons
  // and is left to the test of the result; roll is examined though it does not enter the
  // direction.
  if (std::fabs(pitch) > LargeMagnitude || std::fabs(yaw) > LargeMagnitude ||
      std::fabs(roll) > LargeMagnitude) {
    math_internal::ReportNonFinite(&HugeAnglesReported, u"Huge angles given for a direction",
                                   &pitch, 3, &pitch, 3);
  }
  float SP, CP, SY, CY;
  FastSinCos(FloatModulo(pitch, 360.0f) * (Pi / 180.0f), &SP, &CP);
  FastSinCos(FloatModulo(yaw, 360.0f) * (Pi / 180.0f), &SY, &CY);
  const Float3 d{CP * CY, CP * SY, SP};
  if (math_internal::AllFinite(&d.x, 3)) return d;
  math_internal::ReportNonFinite(&InvalidDirectionReported,
                                 u"Angles gave a non-finite direction", &d.x, 3, &pitch, 3);
  return kFallbackDirection;
}

EulerAngles EulerAngles::StepTowardConstant(const EulerAngles& target, float deltaTime,
                                            float speed) const {
  const EulerAngles* settled = SettledStep(*this, target, deltaTime, speed);
  if (settled != nullptr) return *settled;
  const __m128 current = LoadAngles(*this);
  // The difference is reduced to the shorter way round: from 170 to -170 it is -340, which becomes
  // 20.
  const __m128 delta = ReduceAngles4(_mm_sub_ps(LoadAngles(target), current), true);
  const float step = speed * deltaTime;
  // Each angle is limited to the step on its own, so the three may arrive at different times.
  const __m128 clamped =
      _mm_min_ps(_mm_max_ps(delta, _mm_set1_ps(-step)), _mm_set1_ps(step));
  return StoreAngles(ReduceAngles4(_mm_add_ps(current, clamped), true));
}

EulerAngles EulerAngles::StepToward(const EulerAngles& target, float deltaTime,
                                    float speed) const {
  const EulerAngles* settled = SettledStep(*this, target, deltaTime, speed);
  if (settled != nullptr) return *settled;
  const __m128 current = LoadAngles(*this);
  const __m128 delta = ReduceAngles4(_mm_sub_ps(LoadAngles(target), current), true);
  const __m128 magnitude = _mm_andnot_ps(VectorSignBits.Load(), delta);
  // Once no angle differs by more than the tolerance, target is returned exactly as given, not
  // wrapped; proportional steps alone would keep closing only part of the gap.
  if (_mm_movemask_ps(_mm_cmpgt_ps(magnitude, VectorNearlyEqualTolerance.Load())) == 0) {
    return target;
  }
  // The share of the gap to cover is capped at 1 so that a long frame cannot overshoot. A time of
  // 0.1 at speed 5 covers half: from 0 toward 90 gives 45.
  const float alpha = Clamp(deltaTime * speed, 0.0f, 1.0f);
  return StoreAngles(
      ReduceAngles4(_mm_add_ps(current, _mm_mul_ps(delta, _mm_set1_ps(alpha))), true));
}

}  // namespace keel
