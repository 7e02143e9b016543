/*
 * Implements interpolation between rotations, stepping toward a target, and conversion to a
 * matrix. The spherical blends are the base: the squad curves nest three of them, and the step
 * methods turn time and speed into a blend weight for the shortest one. Exponential and logarithm
 * serve the squad tangents. A quaternion and its negative are the same rotation, so the methods
 * differ in whether they may flip a sign to take the shorter arc.
 */
#include "keel/math/math_types.h"

namespace keel {

namespace {

// Scales the summed logarithms of SquadTangent (negative: the logs of inv*previous and
// inv*next point away from each other's tangent).
constexpr float kSquadTangentFactor = -0.25f;

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Compares the difference and the sum, since b and -b are the same rotation.
bool NearlyEqualAsRotations(const Quaternion& a, const Quaternion& b) {
  const Quaternion d = a - b;
  const Quaternion s = a + b;
  const auto small = [](const Quaternion& q) {
    return std::fabs(q.x) <= NearlyEqualTolerance && std::fabs(q.y) <= NearlyEqualTolerance &&
           std::fabs(q.z) <= NearlyEqualTolerance && std::fabs(q.w) <= NearlyEqualTolerance;
  };
  return small(d) || small(s);
}

}  // namespace

Quaternion Quaternion::ExpMap() const {
  const float angle = std::sqrt(x * x + y * y + z * z);
  float s, c;
  sincosf(angle, &s, &c);
  // Near angle 0 the ratio s / angle tends to 1, so the vector part is copied below and 0 / 0 is
  // avoided.
  if (std::fabs(s) >= NormalizeEpsilon) {
    const float k = s / angle;
    return {x * k, y * k, z * k, c};
  }
  return {x, y, z, c};
}

// Gives the axis times half the rotation angle, with w = 0. For 90 degrees about Z, (0, 0, 0.7071,
// 0.7071), angle is 0.7854 and k 1.1107, giving z = 0.7854.
Quaternion Quaternion::LogMap() const {
  if (std::fabs(w) < 1.0f) {
    const float angle = std::acos(Clamp(w, -1.0f, 1.0f));
    const float s = std::sin(angle);
    if (std::fabs(s) >= NormalizeEpsilon) {
      const float k = angle / s;
      return {x * k, y * k, z * k, 0.0f};
    }
  }
  return {x, y, z, 0.0f};
}

Quaternion Quaternion::SlerpNoFlip(const Quaternion& q1, const Quaternion& q2, float t) {
  const float omega = std::acos(Clamp(q1.Dot(q2), -1.0f, 1.0f));
  // Written as a negated comparison so that a NaN omega also returns q1.
  if (!(std::fabs(omega) >= DegenerateEpsilon)) return q1;
  const float inverseSin = 1.0f / std::sin(omega);
  return q1 * (std::sin((1.0f - t) * omega) * inverseSin) +
         q2 * (std::sin(t * omega) * inverseSin);
}

Quaternion Quaternion::SlerpShortest(const Quaternion& q1, const Quaternion& q2, float t) {
  const float c = q1.Dot(q2);
  const float a = std::fabs(c);
  float w1, w2;
  // Nearly parallel inputs would divide by a sine close to 0, so they blend linearly. That result
  // can be slightly short of unit length, which is why the callers here normalize.
  if (a >= UnitDotThreshold) {
    w1 = 1.0f - t;
    w2 = t;
  } else {
    const float omega = std::acos(std::fmin(a, 1.0f));
    const float inverseSin = 1.0f / std::sin(omega);
    w1 = std::sin((1.0f - t) * omega) * inverseSin;
    w2 = std::sin(t * omega) * inverseSin;
  }
  // Negating the weight uses -q2, the same rotation on the near side: for c = -0.5 the arc is 60
  // degrees instead of 120.
  if (c < 0.0f) w2 = -w2;
  return q1 * w1 + q2 * w2;
}

Quaternion Quaternion::SquadShortest(const Quaternion& q1, const Quaternion& tangent1,
                                     const Quaternion& q2, const Quaternion& tangent2, float t) {
  const Quaternion a = SlerpShortest(q1, q2, t);
  const Quaternion b = SlerpNoFlip(tangent1, tangent2, t);
  // The weight is 0 at t = 0 and t = 1 and peaks at 0.5 midway, so the curve meets both keys and
  // the tangents bend it only in between.
  return SlerpNoFlip(a, b, 2.0f * t * (1.0f - t)).MakeUnit();
}

Quaternion Quaternion::SquadNoFlip(const Quaternion& q1, const Quaternion& tangent1,
                                   const Quaternion& q2, const Quaternion& tangent2, float t) {
  const Quaternion a = SlerpNoFlip(q1, q2, t);
  const Quaternion b = SlerpNoFlip(tangent1, tangent2, t);
  return SlerpNoFlip(a, b, 2.0f * t * (1.0f - t)).MakeUnit();
}

// Takes both neighbours relative to current, averages their logarithms and goes back. Inputs must
// be unit length, as the conjugate stands for the inverse. For turns of 0, 0.5 and 1.5 radians
// about one axis the logs are -0.25 and 0.5, so pre is -0.0625. The tension is ignored.
Quaternion Quaternion::SquadTangent(const Quaternion& previous, const Quaternion& current,
                                    const Quaternion& next, float /*tension*/) {
  const Quaternion inverse = current.Conjugate();
  const Quaternion part1 = Multiply(inverse, previous).LogMap();
  const Quaternion part2 = Multiply(inverse, next).LogMap();
  const Quaternion pre = (part1 + part2) * kSquadTangentFactor;
  return Multiply(current, pre.ExpMap());
}

Quaternion Quaternion::StepToward(const Quaternion& target, float deltaTime,
                                  float speed) const {
  if (speed <= 0.0f) return target;
  if (NearlyEqualAsRotations(*this, target)) return target;
  // A share of what remains, so repeated steps slow down as they near the target.
  const float alpha = Clamp(deltaTime * speed, 0.0f, 1.0f);
  return SlerpShortest(*this, target, alpha).MakeUnit();
}

Quaternion Quaternion::StepTowardConstant(const Quaternion& target, float deltaTime,
                                          float speed) const {
  if (speed <= 0.0f) return target;
  if (NearlyEqualAsRotations(*this, target)) return target;
  const float step = Clamp(deltaTime * speed, 0.0f, 1.0f);
  const float d = Dot(target);
  // The full angle between the rotations, from cos(2a) = 2cos²(a) - 1; squaring d makes its sign
  // irrelevant.
  const float theta = std::acos(Clamp(2.0f * d * d - 1.0f, -1.0f, 1.0f));
  // Turns a step in radians into a share of the arc: 0.25 out of 1 gives 0.25. The lower bound on
  // theta prevents division by zero.
  const float alpha = Clamp(step / std::fmax(theta, NormalizeEpsilon), 0.0f, 1.0f);
  return SlerpShortest(*this, target, alpha).MakeUnit();
}

Matrix44 Quaternion::RotationMatrix() const {
  KEEL_CHECK_MSG(IsUnit(), "rotation matrix of a quaternion that is not unit length");
  return QuatTransform{*this, {0, 0, 0, 0}, {1, 1, 1, 0}}.ScaledMatrix();
}

}  // namespace keel
