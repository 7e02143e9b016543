#include "keel/math/bounds.h"

#include <gtest/gtest.h>

#include <cmath>

#include "keel/base/check_testing.h"
#include "keel/math/math_testing.h"

namespace keel {
namespace {

TEST(BoxTransformTest, MatrixTransformAndInvalidBoxes) {
  const AxisBox box{{-1, -2, -3}, {1, 2, 3}, 1};
  const AxisBox same = box.TransformByMatrix(Matrix44::Identity());
  EXPECT_TRUE(Near(same.min, box.min));
  EXPECT_TRUE(Near(same.max, box.max));
  const AxisBox turned = box.TransformByMatrix(Matrix44::FromEulerAngles({0, 90, 0}));
  EXPECT_TRUE(Near(turned.min, {-2, -1, -3}, 1e-5f));
  EXPECT_TRUE(Near(turned.max, {2, 1, 3}, 1e-5f));
  const AxisBox invalid = AxisBox{{5, 5, 5}, {6, 6, 6}, 0}.TransformByMatrix(Matrix44::Identity());
  EXPECT_EQ(invalid.valid, 0);
  EXPECT_TRUE(Near(invalid.max, {0, 0, 0}, 0));
  ScopedCheckThrows checks;
  const QuatTransform notUnit{{0, 0, 0, 3}, {0, 0, 0, 0}, {1, 1, 1, 0}};
  EXPECT_THROW(AxisBox::Invalid().TransformByTransform(notUnit), CheckFailedError);
}

// The transformed box holds every transformed corner; the inverse carries it back.
TEST(BoxTransformTest, TransformAndInverseAreConservativeAndInverse) {
  const AxisBox box{{0, 1, 2}, {1, 3, 5}, 1};
  const QuatTransform t{AboutAxis({1, 1, 0}, 0.7f), {4, -1, 2, 0}, {2, 2, 2, 0}};
  const AxisBox out = box.TransformByTransform(t);
  for (int i = 0; i < 8; ++i) {
    const Float3 corner{(i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                        (i & 4) ? box.max.z : box.min.z};
    const Float3 p = t.ApplyToPoint(corner);
    EXPECT_GE(p.x, out.min.x - 1e-4f);
    EXPECT_LE(p.y, out.max.y + 1e-4f);
    EXPECT_GE(p.z, out.min.z - 1e-4f);
  }
  const QuatTransform axisOnly{Quaternion::Identity(), {4, -1, 2, 0}, {2, 4, 0.5f, 0}};
  const AxisBox back = box.TransformByTransform(axisOnly).InverseTransformBy(axisOnly);
  EXPECT_TRUE(Near(back.min, box.min, 1e-5f));
  EXPECT_TRUE(Near(back.max, box.max, 1e-5f));
  const AxisBox invalidIn{{0, 0, 0}, {1, 1, 1}, 0};
  EXPECT_EQ(invalidIn.InverseTransformBy(axisOnly).valid, 1);
}

TEST(BoxTransformTest, Projection) {
  Matrix44 perspective = Matrix44::Identity();
  perspective.m[2][3] = 1;  // w = z
  perspective.m[3][3] = 0;
  const AxisBox box{{-1, -1, 2}, {1, 1, 4}, 1};
  const AxisBox out = box.TransformByProjection(perspective);
  EXPECT_TRUE(Near(out.min, {-0.5f, -0.5f, 1}));
  EXPECT_TRUE(Near(out.max, {0.5f, 0.5f, 1}));
}

TEST(SphereTransformTest, RowsForSpheresColumnsForCombinedBounds) {
  Matrix44 uniform = Matrix44::Identity();
  for (int i = 0; i < 3; ++i) uniform.m[i][i] = 2;
  const BoxAndSphere b{{1, 0, 0}, {1, 1, 1}, 1};
  const BoxAndSphere doubled = b.TransformByMatrix(uniform);
  EXPECT_TRUE(Near(doubled.origin, {2, 0, 0}));
  EXPECT_TRUE(Near(doubled.boxExtent, {2, 2, 2}));
  EXPECT_FLOAT_EQ(doubled.sphereRadius, 2);
  // The radius never exceeds the length of the new extent.
  const BoxAndSphere loose{{0, 0, 0}, {1, 0, 0}, 5};
  EXPECT_FLOAT_EQ(loose.TransformByMatrix(uniform).sphereRadius, 2);

  // The skew's largest stretch is sqrt(10) (z goes to 3x): the bound may exceed it a little.
  Matrix44 skew = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {3, 0, 0, 0}, {0, 0, 0, 1}}};
  const float skewRadius = SphereBounds{{0, 0, 0}, 1}.TransformByMatrix(skew).radius;
  EXPECT_GE(skewRadius, std::sqrt(10.0f));
  EXPECT_LE(skewRadius, std::sqrt(11.0f) * 1.0001f);

  const QuatTransform t{AboutAxis({0, 0, 1}, 1), {1, 2, 3, 0}, {1, -3, 2, 0}};
  const SphereBounds s = SphereBounds{{1, 0, 0}, 2}.TransformByTransform(t);
  EXPECT_FLOAT_EQ(s.radius, 6);
  EXPECT_TRUE(Near(s.center, t.ApplyToPoint({1, 0, 0})));
  const BoxAndSphere viaTransform = b.TransformByTransform(t);
  const BoxAndSphere viaMatrix = b.TransformByMatrix(t.ScaledMatrix());
  EXPECT_TRUE(Near(viaTransform.boxExtent, viaMatrix.boxExtent, 0));
}

// Every point of a sphere's surface, carried through the matrix, must lie in the carried
// bounds; for a scaled rotation the radius is the largest scale, no more.
TEST(SphereTransformTest, CarriedSpheresEncloseEveryCarriedPoint) {
  QuatTransform yawed{AboutAxis({0, 0, 1}, 3.14159265f / 4), {0, 0, 0, 0}, {2, 1, 1, 0}};
  QuatTransform tilted{AboutAxis({1, 2, 3}, 0.7f), {4, -1, 2, 0}, {0.5f, -3, 1.5f, 0}};
  struct Case {
    Matrix44 m;
    float tightRadius;  // 0: the matrix is no scaled rotation
  };
  const Case cases[] = {
      {yawed.ScaledMatrix(), 2},
      {tilted.ScaledMatrix(), 3},
      {{{{1, 0, 0, 0}, {0, 1, 0, 0}, {3, 0, 0, 0}, {0, 0, 0, 1}}}, 0},
      {{{{1, 2, 0, 0}, {0, 1, -1, 0}, {0.5f, 0, 2, 0}, {1, 2, 3, 1}}}, 0},
      {{{{0.1f, 0, 0, 0}, {0, 5, 0, 0}, {0, 4.9f, 0.2f, 0}, {0, 0, 0, 1}}}, 0},
  };
  const Float3 center{1, -2, 0.5f};
  const float radius = 1.5f;
  for (const Case& c : cases) {
    const SphereBounds sphere = SphereBounds{center, radius}.TransformByMatrix(c.m);
    const BoxAndSphere both =
        BoxAndSphere{center, {radius, radius, radius}, radius}.TransformByMatrix(c.m);
    EXPECT_TRUE(Near(sphere.center, c.m.ApplyToPoint(center)));
    if (c.tightRadius > 0) {
      EXPECT_NEAR(sphere.radius, c.tightRadius * radius, 1e-4f);
      EXPECT_NEAR(both.sphereRadius, c.tightRadius * radius, 1e-4f);
    }
    // A spiral of points over the sphere's surface.
    constexpr int kPoints = 4000;
    for (int i = 0; i < kPoints; ++i) {
      const float z = 1.0f - (2.0f * i + 1.0f) / kPoints;
      const float ring = std::sqrt(1.0f - z * z);
      const float angle = 2.39996323f * static_cast<float>(i);
      const Float3 p = center + Float3{ring * std::cos(angle), ring * std::sin(angle), z} * radius;
      const float distance = (c.m.ApplyToPoint(p) - sphere.center).Length();
      ASSERT_LE(distance, sphere.radius * 1.0001f) << &c - cases << " point " << i;
      ASSERT_LE(distance, both.sphereRadius * 1.0001f) << &c - cases << " point " << i;
    }
  }
  const SphereBounds viaTransform = SphereBounds{center, radius}.TransformByTransform(yawed);
  EXPECT_NEAR(viaTransform.radius, 2 * radius, 1e-5f);
  const BoxAndSphere bothViaTransform =
      BoxAndSphere{center, {radius, radius, radius}, radius}.TransformByTransform(yawed);
  EXPECT_NEAR(bothViaTransform.sphereRadius, 2 * radius, 1e-4f);
}

TEST(BoundsFromPointsTest, BoxesOfEveryCount) {
  EXPECT_EQ(AxisBox::FromPoints(nullptr, 0).valid, 0);
  const Float3 one{1, 2, 3};
  const AxisBox single = AxisBox::FromPoints(&one, 1);
  EXPECT_EQ(single.valid, 1);
  EXPECT_TRUE(Near(single.min, one, 0));
  EXPECT_TRUE(Near(single.max, one, 0));
  // Counts around the four-point step give the same box as one point at a time.
  Float3 points[9];
  for (int i = 0; i < 9; ++i) points[i] = {float(i % 3) - 5, float(i * i) - 10, float(7 - i)};
  for (int n = 1; n <= 9; ++n) {
    AxisBox expected = AxisBox::Invalid();
    for (int i = 0; i < n; ++i) expected.Add(points[i]);
    const AxisBox got = AxisBox::FromPoints(points, n);
    EXPECT_TRUE(Near(got.min, expected.min, 0)) << n;
    EXPECT_TRUE(Near(got.max, expected.max, 0)) << n;
    GrowableArray<Float3> array(points, points + n);
    const AxisBox fromArray = AxisBox::FromArray(array);
    EXPECT_TRUE(Near(fromArray.max, expected.max, 0));
  }
  const Float2 flat[] = {{1, -1}, {-2, 5}, {0, 0}, {3, 1}, {2, 2}};
  const AxisBox2D box2 = AxisBox2D::FromPoints(flat, 5);
  EXPECT_EQ(box2.valid, 1);
  EXPECT_TRUE(Near(box2.min, {-2, -1}, 0));
  EXPECT_TRUE(Near(box2.max, {3, 5}, 0));
  GrowableArray<Float2> flatArray(flat, flat + 5);
  EXPECT_TRUE(Near(AxisBox2D::FromArray(flatArray).max, {3, 5}, 0));
  EXPECT_EQ(AxisBox2D::FromPoints(flat, 0).valid, 0);
}

TEST(SphereVolumeTest, FourThirdsPiRadiusCubed) {
  EXPECT_EQ((SphereBounds{{1, 2, 3}, 0}).Volume(), 0.0f);
  EXPECT_NEAR((SphereBounds{{0, 0, 0}, 1}).Volume(), 4.18879f, 1e-5f);
  EXPECT_NEAR((SphereBounds{{9, 9, 9}, 3}).Volume(), 113.0973f, 1e-3f);
}

TEST(BoundsFromPointsTest, SphereOfPointsAndMerging) {
  const Float3 pair[] = {{-1, 0, 0}, {1, 0, 0}};
  const SphereBounds s = SphereBounds::FromPoints(pair, 2);
  EXPECT_TRUE(Near(s.center, {0, 0, 0}));
  EXPECT_GE(s.radius, 1.0f);
  EXPECT_LT(s.radius, 1.01f);
  const SphereBounds none = SphereBounds::FromPoints(pair, 0);
  EXPECT_EQ(none.radius, 0);

  SphereBounds empty{{0, 0, 0}, 0};
  empty.Merge({{5, 5, 5}, 2});
  EXPECT_TRUE(Near(empty.center, {5, 5, 5}, 0));
  SphereBounds big{{0, 0, 0}, 10};
  big.Merge({{1, 1, 1}, 1});
  EXPECT_EQ(big.radius, 10);
  SphereBounds small{{1, 1, 1}, 1};
  small.Merge({{0, 0, 0}, 10});
  EXPECT_EQ(small.radius, 10);
  SphereBounds left{{0, 0, 0}, 1};
  left.Merge({{4, 0, 0}, 1});
  EXPECT_TRUE(Near(left.center, {2, 0, 0}, 1e-5f));
  EXPECT_NEAR(left.radius, 3, 1e-5f);
}

TEST(ClusterPointsTest, MeansOverIterationsAndRemovalOfSmallClusters) {
  GrowableArray<Float3> centers;
  centers.Add({0, 0, 0});
  centers.Add({100, 0, 0});  // never nearest
  centers.Add({10, 0, 0});
  GrowableArray<Float3> points;
  for (const Float3& p : {Float3{-1, 0, 0}, Float3{1, 0, 0}, Float3{9, 0, 0}, Float3{13, 0, 0}}) {
    points.Add(p);
  }
  ClusterPoints(centers, points, 1, 1);
  ASSERT_EQ(centers.Count(), 2);
  EXPECT_TRUE(Near(centers[0], {0, 0, 0}));
  EXPECT_TRUE(Near(centers[1], {11, 0, 0}));

  // Two iterations: the second adds to the sums of the first.
  GrowableArray<Float3> moving;
  moving.Add({0, 0, 0});
  moving.Add({3, 0, 0});
  GrowableArray<Float3> line;
  for (float x : {0.0f, 1.0f, 2.0f, 4.0f}) line.Add({x, 0, 0});
  ClusterPoints(moving, line, 2, 3);
  // First pass: {0, 1} -> 0.5 and {2, 4} -> 3. Second: {0, 1} and {2, 4} again, so the counts
  // reach 4 each and the means stay; with minClusterSize 3 both stay.
  ASSERT_EQ(moving.Count(), 2);
  EXPECT_TRUE(Near(moving[0], {0.5f, 0, 0}));
  EXPECT_TRUE(Near(moving[1], {3, 0, 0}));

  GrowableArray<Float3> untouched;
  untouched.Add({1, 2, 3});
  ClusterPoints(untouched, GrowableArray<Float3>(), 5, 1);
  EXPECT_EQ(untouched.Count(), 1);
}

}  // namespace
}  // namespace keel
