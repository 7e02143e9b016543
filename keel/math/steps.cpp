/*
 * Moves floats, vectors and normals towards a target by one time step. The proportional steps
 * cover a fraction of the remaining distance and so slow down near the target, while the constant
 * ones cover a fixed length and stop on it. A zero speed makes the proportional steps jump to the
 * target, but leaves the constant ones where they are unless they have already arrived. Nothing is
 * kept between calls; the caller passes the last result back in.
 */
#include "keel/math/steps.h"

#include "keel/math/angles.h"
#include "keel/math/math_types.h"

namespace keel {

namespace {

// Below this squared length the turn of RotateNormalToward has no axis of its own.
constexpr float kTurnAxisTolerance = 1e-12f;
// Used when the rotation is so small that its vector part cannot be normalized reliably.
constexpr Float3 kFallbackTurnAxis{0.0f, 0.0f, 1.0f};

// Capping at 1 prevents overshoot: 0.1 at speed 5 covers half the distance, and at speed 20 all of
// it instead of twice.
float Alpha(float deltaTime, float speed) {
  const float a = deltaTime * speed;
  return a < 0.0f ? 0.0f : (a > 1.0f ? 1.0f : a);
}

}  // namespace

float StepTowardFloat(float current, float target, float deltaTime, float speed) {
  // The negated comparison sends a NaN speed to the target as well.
  if (!(speed > 0.0f)) return target;
  const float d = target - current;
  // Ends an approach that would otherwise only creep closer. The difference is squared, so the
  // snap distance is the square root of the epsilon.
  if (d * d < NormalizeEpsilon) return target;
  return current + d * Alpha(deltaTime, speed);
}

float StepTowardConstantFloat(float current, float target, float deltaTime, float speed) {
  const float d = target - current;
  if (d * d < NormalizeEpsilon) return target;
  // A negative (or not-a-number) step would turn the clamp around and move away from target.
  const float product = deltaTime * speed;
  const float step = product > 0.0f ? product : 0.0f;
  return current + std::fmax(-step, std::fmin(d, step));
}

Float2 Float2::StepToward(const Float2& target, float deltaTime, float speed) const {
  if (!(speed > 0.0f)) return target;
  const Float2 d = target - *this;
  if (Dot(d, d) < DegenerateEpsilon) return target;
  return *this + d * Alpha(deltaTime, speed);
}

Float2 Float2::StepTowardConstant(const Float2& target, float deltaTime, float speed) const {
  const Float2 d = target - *this;
  const float dist = std::sqrt(Dot(d, d));
  const float step = deltaTime * speed;
  if (dist <= step) return target;
  // The return above leaves dist larger than step, so the divisor is not zero: with dist 10 and
  // step 2, a fifth of d is added.
  if (step > 0.0f) return *this + d * (step / dist);
  return *this;
}

Float3 Float3::StepToward(const Float3& target, float deltaTime, float speed) const {
  if (!(speed > 0.0f)) return target;
  const Float3 d = target - *this;
  if (d.LengthSquared() < DegenerateEpsilon) return target;
  return *this + d * Alpha(deltaTime, speed);
}

Float3 Float3::StepTowardConstant(const Float3& target, float deltaTime, float speed) const {
  const Float3 d = target - *this;
  const float dist = d.Length();
  const float step = deltaTime * speed;
  if (dist <= step) return target;
  if (step > 0.0f) return *this + d * (step / dist);
  return *this;
}

Float4 Float4::StepToward(const Float4& target, float deltaTime, float speed) const {
  if (!(speed > 0.0f)) return target;
  const Float4 d = target - *this;
  // Compares the length itself, where the two- and three-component versions compare its square, so
  // this one snaps at a different distance.
  if (std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z + d.w * d.w) < DegenerateEpsilon) {
    return target;
  }
  return *this + d * Alpha(deltaTime, speed);
}

Float3 Float3::RotateNormalToward(const Float3& target, float deltaTime, float speed) const {
  const Quaternion q = Quaternion::FromVectors(*this, target);
  // w is the cosine of half the turn; the clamp keeps rounding from pushing it outside the domain
  // of acos.
  const float angle = 2.0f * std::acos(q.w < -1.0f ? -1.0f : (q.w > 1.0f ? 1.0f : q.w));
  const Float3 v{q.x, q.y, q.z};
  const float s = v.LengthSquared();
  const Float3 axis = s >= kTurnAxisTolerance ? v * ReciprocalSqrtRefined(s) : kFallbackTurnAxis;
  // Speed is in degrees per unit of time: 90 over 0.1 allows a turn of 9 degrees.
  const float maxStep = speed * (Pi / 180.0f) * deltaTime;
  if (std::fabs(angle) <= maxStep) return target;
  const float minStep = speed * (-Pi / 180.0f) * deltaTime;
  const float clamped = std::fmax(minStep, std::fmin(angle, maxStep));
  float sine, cosine;
  // A quaternion holds half its angle, so a 9 degree turn uses the sine and cosine of 4.5 degrees.
  FastSinCos(clamped * 0.5f, &sine, &cosine);
  const Quaternion turn{axis.x * sine, axis.y * sine, axis.z * sine, cosine};
  return turn.Rotate(*this);
}

}  // namespace keel
