/*
 * Checks the quaternion maps, blends, squad curves and steps mostly on rotations about a single
 * axis, where the expected result is simply another angle about that axis. Near compares
 * components and so sees the sign, while SameRotation is used where a quaternion and its negative
 * both count as right. Expected rotations are built from an axis and an angle in radians.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "keel/math/math_testing.h"
#include "keel/math/math_types.h"

namespace keel {
namespace {

// The dot product of unit quaternions is the cosine of half the angle, hence the factor 2. fabs
// makes q and -q equal, and fmin keeps rounding above 1 out of acos.
float AngleBetween(const Quaternion& a, const Quaternion& b) {
  const float d = std::fabs(a.Dot(b));
  return 2 * std::acos(std::fmin(d, 1.0f));
}

TEST(QuaternionMapsTest, ExpAndLogAreInverse) {
  EXPECT_TRUE(Near(Quaternion::Identity().LogMap(), {0, 0, 0, 0}));
  // The exponential ignores w, so 5 has no effect and a zero vector part gives the identity.
  EXPECT_TRUE(Near(Quaternion{0, 0, 0, 5}.ExpMap(), {0, 0, 0, 1}));
  const Quaternion qs[] = {AboutAxis({1, 2, 3}, 0.7f), AboutAxis({0, -1, 0}, 2.5f),
                           AboutAxis({1, 0, 0}, 1e-3f)};
  for (const Quaternion& q : qs) {
    const Quaternion log = q.LogMap();
    EXPECT_EQ(log.w, 0.0f);
    EXPECT_TRUE(Near(log.ExpMap(), q, 1e-5f));
  }
  // |w| slightly above 1 must not reach acos: the vector part is copied.
  EXPECT_TRUE(Near(Quaternion{1e-4f, 0, 0, 1.0000001f}.LogMap(), {1e-4f, 0, 0, 0}));
}

TEST(QuaternionSlerpTest, EndsHalfwayAndShortestArc) {
  const Quaternion a = AboutAxis({0, 0, 1}, 0.2f);
  const Quaternion b = AboutAxis({0, 0, 1}, 1.4f);
  for (auto slerp : {&Quaternion::SlerpShortest, &Quaternion::SlerpNoFlip}) {
    EXPECT_TRUE(Near(slerp(a, b, 0), a, 1e-6f));
    EXPECT_TRUE(Near(slerp(a, b, 1), b, 1e-6f));
    // Midway between 0.2 and 1.4 radians is 0.8.
    EXPECT_TRUE(Near(slerp(a, b, 0.5f), AboutAxis({0, 0, 1}, 0.8f), 1e-5f));
  }
  // b and -b are the same rotation: only the shortest form keeps the short way.
  const Quaternion shortWay = Quaternion::SlerpShortest(a, -b, 0.5f);
  EXPECT_TRUE(SameRotation(shortWay.MakeUnit(), AboutAxis({0, 0, 1}, 0.8f), 1e-5f));
  const Quaternion longWay = Quaternion::SlerpNoFlip(a, -b, 0.5f).MakeUnit();
  // Without the flip the blend goes round the other side, and its midpoint is about pi away from
  // the short one.
  EXPECT_GT(AngleBetween(longWay, AboutAxis({0, 0, 1}, 0.8f)), 3.0f);
}

TEST(QuaternionSlerpTest, DegenerateInputs) {
  const Quaternion q = AboutAxis({1, 1, 0}, 0.9f);
  // q and -q: |c| = 1 blends linearly with the second weight negated, giving q.
  EXPECT_TRUE(Near(Quaternion::SlerpShortest(q, -q, 0.5f), q, 1e-6f));
  // Identical inputs leave no arc to divide by, so the first one is returned.
  EXPECT_TRUE(Near(Quaternion::SlerpNoFlip(q, q, 0.3f), q));
  // A dot product a rounding step above 1 must not give NaN.
  const Quaternion nearly{q.x * 1.0000001f, q.y, q.z, q.w};
  const Quaternion r = Quaternion::SlerpNoFlip(q, nearly, 0.5f);
  EXPECT_FALSE(std::isnan(r.x + r.y + r.z + r.w));
}

TEST(QuaternionSquadTest, PassesThroughKeysAndTangentOfEvenSpacingIsKey) {
  const Quaternion q0 = AboutAxis({0, 0, 1}, 0.0f);
  const Quaternion q1 = AboutAxis({0, 0, 1}, 0.5f);
  const Quaternion q2 = AboutAxis({0, 0, 1}, 1.0f);
  // Evenly spaced keys about one axis: the tangent is the key itself.
  const Quaternion t1 = Quaternion::SquadTangent(q0, q1, q2, 0.3f);
  // The neighbours' logarithms are -0.25 and 0.25 about Z and cancel.
  EXPECT_TRUE(SameRotation(t1, q1, 1e-5f));
  // The first key has no predecessor and is passed as its own, which makes that logarithm zero.
  const Quaternion t0 = Quaternion::SquadTangent(q0, q0, q1, 0);
  for (auto squad : {&Quaternion::SquadShortest, &Quaternion::SquadNoFlip}) {
    // At both ends the weight of the tangents is 0, so the keys must come back whatever the
    // tangents are.
    EXPECT_TRUE(SameRotation(squad(q0, t0, q1, t1, 0), q0, 1e-5f));
    EXPECT_TRUE(SameRotation(squad(q0, t0, q1, t1, 1), q1, 1e-5f));
    EXPECT_NEAR(squad(q0, t0, q1, t1, 0.4f).SizeSquared(), 1.0f, 1e-5f);
  }
}

TEST(QuaternionStepTest, ProportionalAndConstantSteps) {
  const Quaternion from = Quaternion::Identity();
  const Quaternion to = AboutAxis({0, 1, 0}, 1.0f);
  EXPECT_TRUE(Near(from.StepToward(to, 0.1f, 0), to));
  // The two are the same rotation, so the target is returned at once, with its own sign.
  EXPECT_TRUE(Near(from.StepToward(-from, 0.1f, 1), -from));
  // 0.25 * 2 gives a weight of 0.5, half of the 1 radian.
  EXPECT_TRUE(SameRotation(from.StepToward(to, 0.25f, 2), AboutAxis({0, 1, 0}, 0.5f), 1e-5f));
  // The product 5 is limited to 1, so the step lands on the target and does not overshoot.
  EXPECT_TRUE(Near(from.StepToward(to, 1, 5), to, 1e-6f));
  // 0.25 radians per step out of 1.
  EXPECT_TRUE(SameRotation(from.StepTowardConstant(to, 0.5f, 0.5f), AboutAxis({0, 1, 0}, 0.25f),
                           1e-4f));
  // The step is 1 * 0.9 = 0.9 radians, still short of the target.
  EXPECT_TRUE(SameRotation(from.StepTowardConstant(to, 1, 0.9f), AboutAxis({0, 1, 0}, 0.9f),
                           1e-4f));
  // The step of 3 is first limited to 1 radian, which here is the whole remaining angle.
  EXPECT_TRUE(Near(from.StepTowardConstant(to, 1, 3), to, 1e-6f));  // more than remains
  // A negative speed, like zero, jumps straight to the target.
  EXPECT_TRUE(Near(from.StepTowardConstant(to, 1, -3), to));
}

TEST(QuaternionStepTest, RotationMatrixRowsAreAxisImages) {
  const Quaternion q = AboutAxis({1, -2, 0.5f}, 2.1f);
  const Matrix44 m = q.RotationMatrix();
  // With row vectors each of the first three rows is a rotated axis, so this would catch a
  // transposed matrix; the last row shows that no translation creeps in.
  EXPECT_TRUE(Near(m.Row3(0), q.Rotate({1, 0, 0}), 1e-6f));
  EXPECT_TRUE(Near(m.Row3(1), q.Rotate({0, 1, 0}), 1e-6f));
  EXPECT_TRUE(Near(m.Row3(2), q.Rotate({0, 0, 1}), 1e-6f));
  EXPECT_TRUE(Near(m.Row(3), {0, 0, 0, 1}));
}

}  // namespace
}  // namespace keel
