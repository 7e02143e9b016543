/*
 * Checks the vector, quaternion, matrix and transform types against values worked out by hand and
 * against one another. The rotation tests build up: the product formula alone, then the order of a
 * product, then a quaternion against its matrix, and last whole transforms against theirs.
 * Together they pin the conventions callers depend on: quaternion products apply right to left,
 * while matrix products act on row vectors and apply left to right.
 */
#include "keel/math/math_types.h"

#include <gtest/gtest.h>

#include "keel/base/check_testing.h"
#include "keel/math/math_testing.h"

namespace keel {
namespace {

TEST(NormalizeOrZeroTest, UnitZeroAndScaledVectors) {
  struct Case {
    Float3 in, expected;
  };
  const Case cases[] = {
      {{0, 0, 1}, {0, 0, 1}},
      {{0, 0, 0}, {0, 0, 0}},
      {{3, 0, 4}, {0.6f, 0, 0.8f}},
      {{1e-5f, 0, 0}, {0, 0, 0}},  // squared length below the epsilon
      {{-2, 2, 1}, {-2.0f / 3, 2.0f / 3, 1.0f / 3}},
  };
  for (const Case& c : cases) EXPECT_TRUE(Near(NormalizeOrZero(c.in), c.expected, 1e-6f));
  // A NaN input has to stay visible in the result and not be turned into the zero vector like a
  // too short one.
  const Float3 nan = NormalizeOrZero({NAN, 1, 0});
  EXPECT_TRUE(std::isnan(nan.x));
}

TEST(QuaternionTest, MakeUnitAndIsUnit) {
  // The zero quaternion has no direction to keep, so normalizing it must give the identity.
  EXPECT_TRUE(Near(Quaternion{0, 0, 0, 0}.MakeUnit(), Quaternion::Identity()));
  EXPECT_TRUE(Near(Quaternion{0, 0, 0, 2}.MakeUnit(), Quaternion::Identity()));
  const Quaternion q = Quaternion{1, 2, 3, 4}.MakeUnit();
  EXPECT_NEAR(q.SizeSquared(), 1.0f, 1e-6f);
  EXPECT_TRUE(q.IsUnit());
  EXPECT_FALSE((Quaternion{0, 0, 0, 2}).IsUnit());
  // The squared length is 1.0201, so an error of one percent in length is already outside the
  // tolerance.
  EXPECT_FALSE((Quaternion{0, 0, 0, 1.01f}).IsUnit());
}

// Hamilton product against the component formula on several pairs.
TEST(QuaternionTest, MultiplyMatchesHamiltonFormula) {
  const Quaternion pairs[][2] = {
      {{1, 2, 3, 4}, {5, 6, 7, 8}},
      {{-0.5f, 0.25f, 2, -1}, {0.1f, -3, 0.7f, 0.2f}},
      {{0, 0, 0, 1}, {0.3f, 0.4f, 0.5f, 0.6f}},
  };
  for (const auto& p : pairs) {
    const Quaternion& a = p[0];
    const Quaternion& b = p[1];
    // For the first pair this gives (24, 48, 48, -6); x, for example, is 4*5 + 1*8 + 2*7 - 3*6 =
    // 24.
    const Quaternion expected{a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                              a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                              a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
                              a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
    EXPECT_TRUE(Near(Quaternion::Multiply(a, b), expected, 1e-5f));
  }
}

// In a*b the rotation b applies first.
TEST(QuaternionTest, ProductAppliesRightOperandFirst) {
  // The sine and cosine of 45 degrees, the half angle of a 90 degree turn.
  const float s = std::sqrt(0.5f);
  const Quaternion yaw90{0, 0, s, s};     // +X toward +Y
  const Quaternion roll90{-s, 0, 0, s};   // +Y toward -Z
  const Float3 v{1, 0, 0};
  // +X tells the two orders apart: yaw then roll gives +Y and then -Z, while roll first would
  // leave +X alone and yaw would end at +Y.
  const Float3 byProduct = (roll90 * yaw90).Rotate(v);
  const Float3 inTurn = roll90.Rotate(yaw90.Rotate(v));
  EXPECT_TRUE(Near(byProduct, inTurn));
  EXPECT_TRUE(Near(inTurn, {0, 0, -1}));
}

TEST(QuaternionTest, RotateAndMatrixAgree) {
  const float s = std::sqrt(0.5f);
  const Quaternion yaw90{0, 0, s, s};
  EXPECT_TRUE(Near(yaw90.Rotate({1, 0, 0}), {0, 1, 0}));
  const Matrix44 m = yaw90.RotationMatrix();
  // With row vectors, row 0 is the image of the X axis; a transposed matrix would give (0, -1, 0)
  // here.
  EXPECT_TRUE(Near(m.Row3(0), {0, 1, 0}));
  const Quaternion q = Quaternion{0.3f, -0.2f, 0.6f, 0.5f}.MakeUnit();
  const Matrix44 qm = q.RotationMatrix();
  for (const Float3& v : {Float3{1, 2, 3}, Float3{-4, 0.5f, 2}}) {
    EXPECT_TRUE(Near(qm.ApplyToVector(v), q.Rotate(v), 1e-5f));
    EXPECT_TRUE(Near(q.Unrotate(q.Rotate(v)), v, 1e-5f));
  }
}

TEST(QuaternionTest, RotationMatrixOfNonUnitIsCheckedError) {
  // Has to be alive before the failing call, so that the failed check arrives as an exception
  // EXPECT_THROW can catch.
  ScopedCheckThrows checks;
  EXPECT_THROW(Quaternion({0, 0, 0, 2}).RotationMatrix(), CheckFailedError);
}

TEST(ReciprocalScaleOrZeroTest, ZeroLanesAndClearedW) {
  // A zero lane yields 0 instead of infinity, and w yields 0 whatever it held, here 7.
  EXPECT_TRUE(Near(ReciprocalScaleOrZero({2, 0, -4, 7}, NormalizeEpsilon), {0.5f, 0, -0.25f, 0},
                   1e-7f));
  // Lanes of either sign that are merely close to zero count as zero too; dividing would give
  // about 1e9.
  EXPECT_TRUE(Near(ReciprocalScaleOrZero({3, 1e-9f, -1e-9f, 1}, NormalizeEpsilon),
                   {1.0f / 3, 0, 0, 0}, 1e-7f));
}

TEST(QuatTransformTest, AppliesScaleThenRotationThenTranslation) {
  const float s = std::sqrt(0.5f);
  const QuatTransform t{{0, 0, s, s}, {10, 0, 0, 0}, {2, 3, 1, 0}};
  // (1, 1, 0) scaled to (2, 3, 0), turned by 90 degrees of yaw to (-3, 2, 0), moved by 10.
  EXPECT_TRUE(Near(t.ApplyToPoint({1, 1, 0}), {7, 2, 0}));
  // A vector takes the scale and rotation but not the translation, hence no 10 in x.
  EXPECT_TRUE(Near(t.ApplyToVector({1, 1, 0}), {-3, 2, 0}));
  const Matrix44 m = t.ScaledMatrix();
  for (const Float3& p : {Float3{1, 1, 0}, Float3{-2, 5, 3}}) {
    EXPECT_TRUE(Near(m.ApplyToPoint(p), t.ApplyToPoint(p), 1e-5f));
  }
}

TEST(QuatTransformTest, ScaledMatrixOfNonUnitRotationIsCheckedError) {
  ScopedCheckThrows checks;
  // The squared length is 0.25, so building the matrix must fail although scale and translation
  // are plain.
  const QuatTransform t{{0, 0, 0, 0.5f}, {0, 0, 0, 0}, {1, 1, 1, 0}};
  EXPECT_THROW(t.ScaledMatrix(), CheckFailedError);
}

TEST(Matrix44Test, MultiplyInRowVectorOrder) {
  const float s = std::sqrt(0.5f);
  const Matrix44 rotate = Quaternion{0, 0, s, s}.RotationMatrix();
  Matrix44 move = Matrix44::Identity();
  // Translation sits in the last row, with 1 in its w, as row vectors require.
  move.SetRow(3, {5, 0, 0}, 1);
  // rotate applies first, then move.
  const Matrix44 both = Matrix44::Multiply(rotate, move);
  // (1, 0, 0) turns to (0, 1, 0) and moves to (5, 1, 0). The opposite order would move to (6, 0,
  // 0) and turn to (0, 6, 0).
  EXPECT_TRUE(Near(both.ApplyToPoint({1, 0, 0}), {5, 1, 0}));
  const Float4 h = both.Apply({1, 0, 0, 1});
  EXPECT_TRUE(Near(h, {5, 1, 0, 1}));
}

}  // namespace
}  // namespace keel
