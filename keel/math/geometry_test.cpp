/*
 * Checks the geometry queries against small cases whose answers can be worked out by hand, mostly
 * on unit axes and right-angled shapes. Tables of cases cover the regions of a shape, while single
 * calls cover degenerate input. Output arguments are often preset to a value no correct call would
 * produce, so a test can tell whether they were written. Where a reported condition is expected, a
 * ScopedCheckThrows is alive during the call and its count is compared afterwards.
 */
#include "keel/math/geometry.h"

#include <gtest/gtest.h>

#include <cmath>

#include "keel/base/check_testing.h"
#include "keel/math/math_testing.h"

namespace keel {
namespace {

TEST(DistanceTest, LinesSegmentsAndReflection) {
  Float3 closest;
  // The direction has length 2, so this fails if the distance along the line is not computed from
  // a unit vector.
  EXPECT_NEAR(PointLineClosest({5, 3, 0}, {2, 0, 0}, {0, 0, 0}, closest), 3, 1e-6f);
  EXPECT_TRUE(Near(closest, {5, 0, 0}));
  // A zero direction reduces the line to its origin, leaving the 3-4-5 distance to the point.
  EXPECT_NEAR(PointLineDistance({3, 4, 0}, {0, 0, 0}, {0, 0, 0}), 5, 1e-6f);
  // The nearest point is the end (1, 0, 0), offset by 4 and 3, whereas the infinite line would
  // give 3.
  EXPECT_NEAR(PointSegmentDistance({5, 3, 0}, {0, 0, 0}, {1, 0, 0}), 5, 1e-6f);
  EXPECT_NEAR(PointSegmentDistanceSquared({0.5f, 2, 0}, {0, 0, 0}, {1, 0, 0}), 4, 1e-6f);
  // The normal has length 2 and must be normalized first; otherwise y would come out as 7 instead
  // of 1.
  EXPECT_TRUE(Near(Float3{1, -1, 0}.ReflectAcrossNormal({0, 2, 0}), {1, 1, 0}));
  EXPECT_TRUE(Near(Float3{1, -1, 0}.ReflectAcrossNormal({0, 0, 0}), {1, -1, 0}));
  EXPECT_TRUE(Near(ProjectPointOnTrianglePlane({1, 2, 7}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}),
                   {1, 2, 1}));
  // Coinciding vertices define no plane, so the point comes back unmoved.
  EXPECT_TRUE(Near(ProjectPointOnTrianglePlane({1, 2, 7}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}),
                   {1, 2, 7}));
}

TEST(CoplanarityTest, ToleranceAndShortLists) {
  // The fourth point is 0.2 above the plane of the others, between the two tolerances used. With a
  // count of 3 it is not considered.
  const Float3 points[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0.2f}};
  EXPECT_TRUE(PointsAreCoplanar(points, 3, 0.1f));
  EXPECT_FALSE(PointsAreCoplanar(points, 4, 0.1f));
  EXPECT_TRUE(PointsAreCoplanar(points, 4, 0.3f));
}

TEST(PlaneBoxTest, Classification) {
  const Plane4 ground{0, 0, 1, 0};
  struct Case {
    float zMin, zMax;
    int32 expected;
  };
  // Above, below, straddling, and resting on the plane; the last counts as 0, not as in front.
  const Case cases[] = {{1, 2, 1}, {-2, -1, -1}, {-1, 1, 0}, {0, 1, 0}};
  for (const Case& c : cases) {
    const AxisBox box{{-1, -1, c.zMin}, {1, 1, c.zMax}, 1};
    EXPECT_EQ(ground.ClassifyBox(box), c.expected) << c.zMin;
    EXPECT_EQ(ground.IntersectsBox(box), c.expected == 0);
  }
  // A tilted plane tests the corner toward its normal.
  const Float3 n = NormalizeOrZero({1, 1, 0});
  const Plane4 tilted{n.x, n.y, n.z, 2.0f};
  // The farthest corner (1, 1) reaches only about 1.41 along the normal, short of 2. The next box
  // runs from 1.41 to 2.83 and so straddles the plane.
  EXPECT_EQ(tilted.ClassifyBox({{0, 0, 0}, {1, 1, 1}, 1}), -1);
  EXPECT_EQ(tilted.ClassifyBox({{1, 1, 0}, {2, 2, 1}, 1}), 0);
}

TEST(ClosestPointTest, LineAndSegments) {
  EXPECT_TRUE(Near(ClosestPointOnLine({0, 0, 0}, {1, 0, 0}, {5, 3, 0}), {5, 0, 0}));
  EXPECT_TRUE(Near(ClosestPointOnLine({2, 2, 2}, {2, 2, 2}, {5, 3, 0}), {2, 2, 2}));
  struct Case {
    Float3 p, expected;
  };
  // Past the end, before the start, above the interior, and exactly at the end. The same points go
  // through all three segment functions, whose argument orders differ.
  const Case cases[] = {{{5, 3, 0}, {1, 0, 0}}, {{-2, 1, 0}, {0, 0, 0}},
                        {{0.25f, 9, 0}, {0.25f, 0, 0}}, {{1, 1, 0}, {1, 0, 0}}};
  for (const Case& c : cases) {
    EXPECT_TRUE(Near(ClosestPointOnSegment(c.p, {0, 0, 0}, {1, 0, 0}), c.expected));
    EXPECT_TRUE(Near(ClosestPointOnSegmentClamped({0, 0, 0}, {1, 0, 0}, c.p), c.expected));
    const Float2 in2{c.p.x, c.p.y};
    EXPECT_TRUE(Near(ClosestPointOnSegment2D(in2, {0, 0}, {1, 0}), {c.expected.x, 0}));
  }
  const Float3 a{3, 3, 3};
  // A segment of zero length must return its own point with no tolerance, so a NaN from dividing
  // by its length would show here.
  EXPECT_TRUE(Near(ClosestPointOnSegment({1, 2, 3}, a, a), a, 0));
  EXPECT_TRUE(Near(ClosestPointOnSegmentClamped(a, a, {1, 2, 3}), a, 0));
}

TEST(ClosestPointTest, TriangleRegions) {
  const Float3 a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0};
  struct Case {
    Float3 p, expected;
  };
  // The cases reach the face, each edge and the vertices a and c. For example (-0.5, 3, 0) is
  // outside both c-a and b-c, which gives code 6 and the vertex c, while (1, 1, 0) is outside b-c
  // alone and lands on its middle.
  const Case cases[] = {
      {{0.2f, 0.2f, 5}, {0.2f, 0.2f, 0}}, {{2, -1, 0}, {1, 0, 0}},    {{0.5f, -1, 0}, {0.5f, 0, 0}},
      {{-1, 0.5f, 3}, {0, 0.5f, 0}},      {{1, 1, 0}, {0.5f, 0.5f, 0}}, {{-1, -1, -1}, {0, 0, 0}},
      {{-0.5f, 3, 0}, {0, 1, 0}},
  };
  for (const Case& k : cases) {
    EXPECT_TRUE(Near(ClosestPointOnTriangle(k.p, a, b, c), k.expected)) << k.p.x << "," << k.p.y;
  }
  // A triangle whose vertices coincide answers the point itself.
  EXPECT_TRUE(Near(ClosestPointOnTriangle({4, 5, 6}, a, a, a), {4, 5, 6}));
}

TEST(ClosestPointTest, TetrahedronRegionsAndVertexOrder) {
  const Float3 a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0}, d{0, 0, 1};
  struct Case {
    Float3 p, expected;
  };
  const Case cases[] = {
      {{0.1f, 0.1f, 0.1f}, {0.1f, 0.1f, 0.1f}},  // inside
      {{0.2f, 0.2f, -3}, {0.2f, 0.2f, 0}},        // below the face a, b, c
      {{1, 1, 1}, {1.0f / 3, 1.0f / 3, 1.0f / 3}},  // beyond the slanted face
      {{-1, -1, 0.5f}, {0, 0, 0.5f}},             // nearest the edge a-d
      {{3, -1, -1}, {1, 0, 0}},                   // nearest the vertex b
  };
  for (const Case& k : cases) {
    EXPECT_TRUE(Near(ClosestPointOnTetrahedron(k.p, a, b, c, d), k.expected, 1e-5f));
    // Exchanging the last two vertices reverses the orientation, so this call takes the swapped
    // path and must give the same answer.
    EXPECT_TRUE(Near(ClosestPointOnTetrahedron(k.p, a, b, d, c), k.expected, 1e-5f));
  }
  ScopedCheckThrows checks;
  // The fourth vertex lies in the plane z = 0 with the others, so the volume is zero and the
  // answer comes from the four faces. The check must be reported exactly once.
  const Float3 flatD{1, 1, 0};
  EXPECT_TRUE(Near(ClosestPointOnTetrahedron({0.5f, 0.5f, 2}, a, b, c, flatD), {0.5f, 0.5f, 0},
                   1e-5f));
  EXPECT_EQ(ScopedCheckThrows::Ensures(), 1);
}

TEST(BarycentricTest, TriangleTetrahedronAndPlane) {
  const Float3 a{0, 0, 0}, b{2, 0, 0}, c{0, 2, 0};
  EXPECT_TRUE(Near(TriangleBarycentric(a, a, b, c), {1, 0, 0}));
  EXPECT_TRUE(Near(TriangleBarycentric({2.0f / 3, 2.0f / 3, 0}, a, b, c),
                   {1.0f / 3, 1.0f / 3, 1.0f / 3}));
  // The point is 4 above the plane; only its projection (1, 1, 0) counts, the middle of b-c.
  EXPECT_TRUE(Near(TriangleBarycentric({1, 1, 4}, a, b, c), {0, 0.5f, 0.5f}));
  EXPECT_TRUE(Near(TriangleBarycentric({1, 1, 1}, a, a, a), {0, 0, 0}, 0));

  const Float3 d{0, 0, 2};
  EXPECT_TRUE(Near(TetrahedronBarycentric(d, a, b, c, d), {0, 0, 0, 1}));
  const Float4 w = TetrahedronBarycentric({0.3f, 0.5f, 0.7f}, a, b, c, d);
  EXPECT_NEAR(w.x + w.y + w.z + w.w, 1, 1e-6f);
  // The edges from a have length 2 along the axes, so the weights of b, c and d are half the
  // coordinates and a gets the remaining 0.25.
  EXPECT_TRUE(Near(w, {1 - 0.75f, 0.15f, 0.25f, 0.35f}));
  {
    ScopedCheckThrows checks;
    EXPECT_TRUE(Near(TetrahedronBarycentric({1, 1, 1}, a, b, c, {1, 1, 0}), {0, 0, 0, 0}, 0));
    EXPECT_EQ(ScopedCheckThrows::Ensures(), 1);
  }

  EXPECT_TRUE(Near(TriangleBarycentric2D({0.5f, 0.5f}, {0, 0}, {1, 0}, {0, 1}), {0, 0.5f, 0.5f}));
  // The three points lie on one line, so the denominator is 0 and the weights are exactly zero.
  EXPECT_TRUE(Near(TriangleBarycentric2D({0.5f, 0.5f}, {0, 0}, {1, 1}, {2, 2}), {0, 0, 0}, 0));
}

TEST(SegmentPairTest, CrossingParallelAndPointSegments) {
  Float3 p1, p2;
  SegmentClosestPoints({-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, p1, p2);
  EXPECT_TRUE(Near(p1, {0, 0, 0}));
  EXPECT_TRUE(Near(p2, {0, 0, 0}));
  // The second line comes closest before its start, so t is held at 0 and s is solved again,
  // giving the middle of the first segment.
  SegmentClosestPoints({0, 0, 0}, {2, 0, 0}, {1, 1, 1}, {1, 3, 1}, p1, p2);
  EXPECT_TRUE(Near(p1, {1, 0, 0}));
  EXPECT_TRUE(Near(p2, {1, 1, 1}));
  // Parallel: start1 projects inside the second segment.
  SegmentClosestPointsChecked({1, 1, 0}, {3, 1, 0}, {0, 0, 0}, {4, 0, 0}, p1, p2);
  EXPECT_TRUE(Near(p1, {1, 1, 0}));
  EXPECT_TRUE(Near(p2, {1, 0, 0}));
  // The first segment is a point, then the second is. Each call takes its own early return, and
  // the outputs must not be exchanged.
  SegmentClosestPointsChecked({2, 5, 0}, {2, 5, 0}, {0, 0, 0}, {4, 0, 0}, p1, p2);
  EXPECT_TRUE(Near(p1, {2, 5, 0}));
  EXPECT_TRUE(Near(p2, {2, 0, 0}));
  SegmentClosestPointsChecked({0, 0, 0}, {4, 0, 0}, {1, 3, 0}, {1, 3, 0}, p1, p2);
  EXPECT_TRUE(Near(p1, {1, 0, 0}));
  EXPECT_TRUE(Near(p2, {1, 3, 0}));
}

TEST(PlaneIntersectionTest, SegmentsAgainstPlaneAndTriangle) {
  Float3 hit{9, 9, 9};
  EXPECT_TRUE(SegmentPlaneIntersection({0, 0, -1}, {0, 0, 1}, {0, 0, 1, 0}, hit));
  EXPECT_TRUE(Near(hit, {0, 0, 0}));
  hit = {9, 9, 9};
  // The segment lies in the plane, so t is 0 / 0; the next one would cross at t = -1. Neither may
  // write hit.
  EXPECT_FALSE(SegmentPlaneIntersection({0, 0, 0}, {1, 0, 0}, {0, 0, 1, 0}, hit));
  EXPECT_FALSE(SegmentPlaneIntersection({0, 0, 1}, {0, 0, 2}, {0, 0, 1, 0}, hit));
  EXPECT_TRUE(Near(hit, {9, 9, 9}, 0));
  EXPECT_NEAR(LinePlaneParameter({0, 0, 1}, {0, 0, 2}, {0, 0, 1, 0}), -1, 1e-6f);

  const Float3 a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0};
  Float3 normal{9, 9, 9};
  EXPECT_TRUE(SegmentTriangleIntersection({0.2f, 0.2f, 1}, {0.2f, 0.2f, -1}, a, b, c, hit,
                                          normal));
  EXPECT_TRUE(Near(hit, {0.2f, 0.2f, 0}));
  // The expected normal uses the reversed edge order, which for this triangle is (0, 0, -1).
  EXPECT_TRUE(Near(normal, NormalizeOrZero(Cross(c - a, b - a))));
  normal = {9, 9, 9};
  // The crossing is on the edge a-b, where the weight of c is 0 and fails the strict test.
  EXPECT_FALSE(SegmentTriangleIntersection({0.5f, 0, 1}, {0.5f, 0, -1}, a, b, c, hit, normal));
  EXPECT_TRUE(Near(hit, {0.5f, 0, 0}));  // on the edge: no hit, but the crossing is written
  EXPECT_TRUE(Near(normal, {9, 9, 9}, 0));
}

TEST(CrossingTest, GroundCrossingAndTaperedCylinder) {
  Float3 hit;
  // The paths cross at t = 0.5 in x and y, and z follows the first segment from 0 to 4, giving 2.
  EXPECT_TRUE(SegmentCrossingXY({0, 0, 0}, {2, 2, 4}, {0, 2}, {2, 0}, hit));
  EXPECT_TRUE(Near(hit, {1, 1, 2}));
  EXPECT_FALSE(SegmentCrossingXY({0, 0, 0}, {2, 0, 0}, {0, 1}, {2, 1}, hit));  // parallel
  // The lines meet at (1, 1), which is t = 2 on a segment that ends at (0.5, 0.5).
  EXPECT_FALSE(SegmentCrossingXY({0, 0, 0}, {0.5f, 0.5f, 0}, {0, 2}, {2, 0}, hit));

  float falloff = -1;
  const Float3 start{0, 0, 0}, axis{0, 0, 10};
  EXPECT_TRUE(TaperedCylinderFalloff({0, 0, 5}, start, axis, 2, 2, falloff));
  EXPECT_FLOAT_EQ(falloff, 1);
  EXPECT_TRUE(TaperedCylinderFalloff({2, 0, 5}, start, axis, 2, 2, falloff));
  EXPECT_NEAR(falloff, 0, 1e-6f);
  EXPECT_TRUE(TaperedCylinderFalloff({1, 0, 5}, start, axis, 4, 0, falloff));  // radius 2
  EXPECT_NEAR(falloff, 0.5f, 1e-5f);
  EXPECT_TRUE(TaperedCylinderFalloff({0, 0, 10}, start, axis, 3, 0, falloff));
  EXPECT_FLOAT_EQ(falloff, 1);  // radius 0 on the axis
  // The foot is 11 from the start of an axis of length 10; in the next call it is 11 from the end.
  EXPECT_FALSE(TaperedCylinderFalloff({0, 0, 11}, start, axis, 2, 2, falloff));
  EXPECT_FALSE(TaperedCylinderFalloff({0, 0, -1}, start, axis, 2, 2, falloff));
  ScopedCheckThrows checks;
  EXPECT_FALSE(TaperedCylinderFalloff({0, 0, 1}, start, {0, 0, 0}, 2, 2, falloff));
  EXPECT_FALSE(TaperedCylinderFalloff({0, 0, 1}, start, axis, -1, 2, falloff));
  // One report for the zero axis and one for the negative radius.
  EXPECT_EQ(ScopedCheckThrows::Ensures(), 2);
}

TEST(BoxOverlapTest, FaceContactAndDisjointBoxes) {
  const AxisBox a{{0, 0, 0}, {1, 1, 1}, 1};
  // The boxes share only the face x = 1, so the overlap has no thickness in x but is still valid.
  const AxisBox face = a.Overlap({{1, 0, 0}, {2, 1, 1}, 1});
  EXPECT_EQ(face.valid, 1);
  EXPECT_TRUE(Near(face.min, {1, 0, 0}));
  EXPECT_TRUE(Near(face.max, {1, 1, 1}));
  const AxisBox none = a.Overlap({{3, 0, 0}, {4, 1, 1}, 1});
  EXPECT_EQ(none.valid, 0);
  EXPECT_TRUE(Near(none.min, {0, 0, 0}, 0));
  EXPECT_TRUE(Near(none.max, {0, 0, 0}, 0));
}

TEST(SweptBoxTest, EntryTimesNormalsAndMisses) {
  const AxisBox box{{-1, -1, -1}, {1, 1, 1}, 1};
  Float3 location, normal;
  float time = -1;
  // Starting inside gives time 0 and the fixed upward normal, whatever the direction of travel.
  EXPECT_TRUE(box.SegmentWithExtentHit({0, 0, 0.5f}, {5, 0, 0}, {0, 0, 0}, location, normal,
                                       time));
  EXPECT_EQ(time, 0);
  EXPECT_TRUE(Near(normal, {0, 0, 1}, 0));
  // The extent of 1 moves the face from -1 to -2, so the hit comes after 3 of the 10 units.
  EXPECT_TRUE(box.SegmentWithExtentHit({-5, 0, 0}, {5, 0, 0}, {1, 1, 1}, location, normal, time));
  EXPECT_NEAR(time, 0.3f, 1e-6f);  // the box grown to x = -2
  EXPECT_TRUE(Near(location, {-2, 0, 0}));
  EXPECT_TRUE(Near(normal, {-1, 0, 0}, 0));
  EXPECT_TRUE(box.SegmentWithExtentHit({0, 5, 0}, {0, -5, 0}, {0, 0, 0}, location, normal, time));
  EXPECT_TRUE(Near(normal, {0, 1, 0}, 0));
  // The face would be reached at time 2, past the end of the segment.
  EXPECT_FALSE(box.SegmentWithExtentHit({-5, 0, 0}, {-3, 0, 0}, {0, 0, 0}, location, normal,
                                        time));  // stops short
  EXPECT_FALSE(box.SegmentWithExtentHit({-5, 3, 0}, {5, 3, 0}, {0, 0, 0}, location, normal,
                                        time));  // passes above
  EXPECT_FALSE(box.SegmentWithExtentHit({-5, 0, 0}, {-6, 0, 0}, {0, 0, 0}, location, normal,
                                        time));  // moves away
}

TEST(SphereTest, ConeOverlapAndNearestPointOfALine) {
  const Float3 axis{1, 0, 0};
  const float s = std::sin(0.5f), c = std::cos(0.5f);
  EXPECT_TRUE(SphereIntersectsCone({5, 0, 0}, 1, axis, s, c));
  // The center is outside the cone itself. Moving the apex back by 1 / sin(0.5), about 2.09, is
  // what brings it inside, while (5, 5, 0) remains outside.
  EXPECT_TRUE(SphereIntersectsCone({5, 3, 0}, 1, axis, s, c));  // touches the side
  EXPECT_FALSE(SphereIntersectsCone({5, 5, 0}, 1, axis, s, c));
  EXPECT_FALSE(SphereIntersectsCone({-3, 0, 0}, 1, axis, s, c));  // behind the apex
  // The center is behind the apex but only 0.5 from it, within the radius of 1.
  EXPECT_TRUE(SphereIntersectsCone({-0.5f, 0, 0}, 1, axis, s, c));  // holds the apex
  EXPECT_TRUE(SphereIntersectsCone({5, 0.5f, 0}, 1, axis, 0, 1));   // a cone without width
  EXPECT_FALSE(SphereIntersectsCone({5, 2, 0}, 1, axis, 0, 1));

  // A line through the center: the surface point nearer the line origin.
  EXPECT_TRUE(Near(SphereLineNearestPoint({0, 0, 0}, 2, {-5, 0, 0}, {1, 0, 0}), {-2, 0, 0}));
  EXPECT_TRUE(Near(SphereLineNearestPoint({0, 0, 0}, 2, {5, 0, 0}, {1, 0, 0}), {2, 0, 0}));
  // A line that misses: the sphere point toward the line's closest point.
  EXPECT_TRUE(Near(SphereLineNearestPoint({0, 0, 0}, 2, {-5, 3, 0}, {1, 0, 0}), {0, 2, 0}));
}

TEST(DirectionMeasureTest, DotDistancesAzimuthElevationAndTwist) {
  const Float3 X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};
  Float2 out;
  EXPECT_TRUE(DirectionDotDistances(out, {1, 1, 0}, X, Y, Z));
  EXPECT_TRUE(Near(out, {std::sqrt(0.5f), 0}));
  // The direction points away from both axisX and axisY, so the result is false and out.x is
  // negative. out.y is its full cosine to axisZ.
  EXPECT_FALSE(DirectionDotDistances(out, {-1, -1, 1}, X, Y, Z));
  EXPECT_TRUE(Near(out, {-std::sqrt(0.5f), 1 / std::sqrt(3.0f)}));
  // A direction along -axisY is 90 degrees from axisX, and the sign of its axisY part makes the
  // azimuth negative.
  EXPECT_TRUE(Near(DirectionAzimuthElevation({0, -2, 0}, X, Y, Z), {-Pi / 2, 0}));
  EXPECT_TRUE(Near(DirectionAzimuthElevation({1, 0, 1}, X, Y, Z), {0, Pi / 4}));
}

TEST(DirectionMeasureTest, AccumulateSignedLengthCountsDownwardMotionAgainst) {
  // The cases cover the floor at 0, a mixed vector that counts up because one component is
  // positive, and a negative scale.
  const struct {
    float start;
    Float3 v;
    float scale, result;
  } cases[] = {
      {1, {0, 0, -2}, 1, 0},     // 1 - 2, held at 0
      {5, {0, 0, -2}, 1, 3},
      {1, {0, 3, -4}, 2, 11},    // one positive component: counts up, 1 + 5 * 2
      {1, {-3, 0, -4}, 0.5f, 0}, // 1 - 2.5
      {2, {0, 0, 0}, 1, 2},      // no motion
      {0, {1, 0, 0}, -1, 0},     // a negative scale counts down itself
  };
  for (const auto& c : cases) {
    float accumulator = c.start;
    AccumulateSignedLength(&accumulator, c.v, c.scale);
    EXPECT_FLOAT_EQ(accumulator, c.result) << c.start << " " << c.v.x << "," << c.v.y << "," << c.v.z;
  }
}

TEST(SphereScreenRectTest, ViewOriginInsideAndNarrowing) {
  int32 rect[4] = {0, 0, 100, 100};
  const Matrix44 view = Matrix44::Identity();
  Matrix44 projection = Matrix44::Identity();
  // Depth along z; clip w = z, so ndc = x / z.
  projection.m[2][3] = 1;
  projection.m[3][3] = 0;
  // The view origin is 1 from the center of a sphere of radius 2, so the result is 2 and the
  // rectangle keeps its values.
  EXPECT_EQ(SphereScreenRect(rect, {0, 0, 1}, 2, {0, 0, 0}, view, projection), 2);
  EXPECT_EQ(rect[2], 100);
  EXPECT_EQ(SphereScreenRect(rect, {0, 0, 10}, 1, {0, 0, 0}, view, projection), 1);
  // A small sphere straight ahead covers a few pixels about the middle.
  EXPECT_GT(rect[0], 40);
  // The sphere's edges project to about 0.1 on either side of the middle, giving 44 to 56 on both
  // axes.
  EXPECT_LT(rect[2], 60);
  EXPECT_GT(rect[1], 40);
  EXPECT_LT(rect[3], 60);
  EXPECT_LT(rect[0], 50);
  EXPECT_GT(rect[2], 50);
  // Lower limits round down and upper limits round up, so a centered sphere stays symmetric about
  // 50.
  EXPECT_EQ((rect[0] + rect[2]), 100);
  int32 offScreen[4] = {0, 0, 100, 100};
  // Its nearer edge falls at about pixel 231, so the lower limit passes the upper limit of 100 and
  // no rectangle remains.
  EXPECT_EQ(SphereScreenRect(offScreen, {40, 0, 10}, 1, {0, 0, 0}, view, projection), 0);
}

}  // namespace
}  // namespace keel
