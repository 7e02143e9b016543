/*
 * Checks the relative-transform routes, the matrix inverse and determinant, pivot rotation and
 * decomposition. Most cases verify a defining property, such as composing back to the start or
 * multiplying to the identity, so they do not depend on how the result is computed.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "keel/base/check_testing.h"
#include "keel/math/math_testing.h"
#include "keel/math/math_types.h"

namespace keel {
namespace {

QuatTransform Make(const Quaternion& r, Float3 t, Float3 s) {
  return {r, Float4::FromFloat3(t), Float4::FromFloat3(s)};
}

void ExpectSameTransform(const QuatTransform& a, const QuatTransform& b, float tol = 1e-4f) {
  EXPECT_TRUE(SameRotation(a.rotation, b.rotation, tol));
  EXPECT_TRUE(Near(a.translation, b.translation, tol));
  EXPECT_TRUE(Near(a.scale, b.scale, tol));
}

// Applying B after the relative transform gives A back, on points.
TEST(RelativeTransformTest, RelativeToComposesBackToThis) {
  // Each transform scales all its axes equally, so scaling and rotation can swap order and the
  // composition holds on points. Unequal scales under a rotation can produce shear, which one
  // rotation, translation and scale cannot express.
  const QuatTransform a = Make(AboutAxis({1, 2, 3}, 0.8f), {1, -2, 3}, {2, 2, 2});
  const QuatTransform b = Make(AboutAxis({0, 1, 0}, -1.1f), {4, 0.5f, -1}, {0.5f, 0.5f, 0.5f});
  const QuatTransform x = a.RelativeTo(b);
  for (const Float3& p : {Float3{1, 0, 0}, Float3{-2, 3, 0.5f}}) {
    EXPECT_TRUE(Near(b.ApplyToPoint(x.ApplyToPoint(p)), a.ApplyToPoint(p), 1e-4f));
  }
  // The in-place form must agree with the returned one; the inputs are unit rotations with
  // positive scales, so RelativeTo stays on its quaternion route.
  QuatTransform inPlace = a;
  inPlace.MakeRelativeTo(b);
  ExpectSameTransform(inPlace, x, 1e-6f);

  // Here the relative transform applies after a, the reverse of the order checked above.
  const QuatTransform y = a.ReverseRelativeTo(b);
  for (const Float3& p : {Float3{1, 0, 0}, Float3{-2, 3, 0.5f}}) {
    EXPECT_TRUE(Near(y.ApplyToPoint(a.ApplyToPoint(p)), b.ApplyToPoint(p), 1e-4f));
  }
}

TEST(RelativeTransformTest, SelfNonUnitAndMirroredCases) {
  const QuatTransform a = Make(AboutAxis({1, 0, 1}, 0.3f), {5, 6, 7}, {2, 3, 4});
  ExpectSameTransform(a.RelativeTo(a), QuatTransform::Identity());
  // This quaternion has length 2, so the early return answers; tolerance 0 demands the identity
  // itself.
  const QuatTransform notUnit = Make({0, 0, 0, 2}, {1, 1, 1}, {1, 1, 1});
  ExpectSameTransform(a.RelativeTo(notUnit), QuatTransform::Identity(), 0);
  // The negative x scale sends this call through the matrix route, which must keep the sign in the
  // scale and leave the rotation alone.
  const QuatTransform mirror = Make(Quaternion::Identity(), {0, 0, 0}, {-1, 1, 1});
  ExpectSameTransform(mirror.RelativeTo(QuatTransform::Identity()), mirror, 1e-6f);
  // The matrix path reaches the same answer as the quaternion path for positive scales.
  const QuatTransform b = Make(AboutAxis({0, 0, 1}, 1.0f), {1, 2, 3}, {1, 1, 1});
  ExpectSameTransform(a.RelativeToViaMatrix(b), a.RelativeTo(b), 1e-4f);
}

TEST(RelativeTransformTest, ZeroScaleGivesZeroNotInfinity) {
  const QuatTransform a = Make(Quaternion::Identity(), {1, 2, 3}, {1, 1, 1});
  const QuatTransform flat = Make(Quaternion::Identity(), {0, 0, 0}, {1, 0, 1});
  // The zero y scale of flat has reciprocal 0, so y gives scale 1 * 0 and translation 2 * 0, while
  // x and z pass unchanged.
  const QuatTransform x = a.RelativeTo(flat);
  EXPECT_TRUE(Near(x.scale, {1, 0, 1, 0}));
  EXPECT_TRUE(Near(x.translation, {1, 0, 3, 0}));
}

TEST(Matrix44InverseTest, InverseDeterminantAndSingularMatrices) {
  const QuatTransform t = Make(AboutAxis({2, -1, 0.5f}, 1.3f), {3, -4, 5}, {2, 0.5f, 3});
  const Matrix44 m = t.ScaledMatrix();
  EXPECT_TRUE(Near(Matrix44::Multiply(m, m.Inverse()), Matrix44::Identity(), 1e-5f));
  EXPECT_NEAR(m.Determinant(), 3.0f, 1e-4f);  // the product of the scales
  // The fourth column is not (0, 0, 0, 1), so this exercises the full 4 x 4 inverse and not just
  // the affine case. Its determinant is 24.
  Matrix44 general = {{{1, 2, 0, 1}, {0, 1, 3, -1}, {2, 0, 1, 0}, {1, 1, 1, 2}}};
  EXPECT_TRUE(Near(Matrix44::Multiply(general.Inverse(), general), Matrix44::Identity(), 1e-5f));

  Matrix44 zero{};
  EXPECT_TRUE(Near(zero.Inverse(), Matrix44::Identity(), 0));
  // The rows are not small, so the fallback comes from the determinant test. Small whole numbers
  // keep the float arithmetic exact, which lets the terms cancel to exactly 0.
  Matrix44 twoEqualRows = general;
  twoEqualRows.SetRow(2, general.Row3(1), general.m[1][3]);
  EXPECT_EQ(twoEqualRows.Determinant(), 0.0f);
  EXPECT_TRUE(Near(twoEqualRows.Inverse(), Matrix44::Identity(), 0));
  EXPECT_EQ(Matrix44::Identity().Determinant(), 1.0f);
}

TEST(Matrix44PivotTest, RotatesAboutTheOriginPoint) {
  const Quaternion q = AboutAxis({0, 0, 1}, Pi / 2);
  const Float3 origin{1, 1, 0};
  const Matrix44 m = Matrix44::PivotRotation(q, origin);
  EXPECT_TRUE(Near(m.ApplyToPoint(origin), origin, 1e-5f));
  // One unit to the right of the pivot ends up one unit above it.
  EXPECT_TRUE(Near(m.ApplyToPoint({2, 1, 0}), {1, 2, 0}, 1e-5f));
}

TEST(Matrix44DecomposeTest, ToQuatTransformRecoversScaleMirrorAndRotation) {
  const QuatTransform t = Make(AboutAxis({1, 1, 1}, 2.0f), {7, 8, 9}, {2, 3, 4});
  ExpectSameTransform(t.ScaledMatrix().ToQuatTransform(), t);
  Matrix44 scaled = Matrix44::Identity();
  scaled.m[0][0] = 2;
  scaled.m[1][1] = 3;
  scaled.m[2][2] = 4;
  ExpectSameTransform(scaled.ToQuatTransform(), Make(Quaternion::Identity(), {}, {2, 3, 4}));
  Matrix44 mirror = Matrix44::Identity();
  // Mirroring x is the case where the sign returns on its own axis, since decomposition puts a
  // reflection on x.
  mirror.m[0][0] = -1;
  ExpectSameTransform(mirror.ToQuatTransform(), Make(Quaternion::Identity(), {}, {-1, 1, 1}));

  Matrix44 rows = scaled;
  // The squared length is about 1e-10, and that is what RemoveScaling compares with its tolerance.
  rows.m[1][1] = 1e-5f;  // too short to rescale
  rows.RemoveScaling(NormalizeEpsilon);
  EXPECT_TRUE(Near(rows.Row(0), {1, 0, 0, 0}, 1e-6f));
  EXPECT_TRUE(Near(rows.Row(1), {0, 1e-5f, 0, 0}, 1e-9f));
}

}  // namespace
}  // namespace keel
