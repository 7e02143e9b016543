/*
 * Compares the curve functions with results worked out by other means: Bezier samples with the
 * Bernstein polynomials, and cubic value ranges with dense sampling of the same Hermite segment.
 * Small cases with known answers cover the key tangents, the roots of the derivative and the
 * folding of channels into running ranges. The Bezier tests also depend on samples being appended,
 * so existing elements shift the indices.
 */
#include "keel/math/curves.h"

#include <gtest/gtest.h>

#include <cmath>

#include "keel/base/check_testing.h"
#include "keel/math/math_testing.h"

namespace keel {
namespace {

TEST(BezierTest, StraightLineSamplesAndAppending) {
  // Evenly spaced control points on a line make the position linear in t, so four samples at 0,
  // 1/3, 2/3 and 1 fall on the control points themselves. The element added beforehand must stay
  // at index 0.
  const Float3 control[4] = {{0, 0, 0}, {1, 2, 0}, {2, 4, 0}, {3, 6, 0}};
  GrowableArray<Float3> out;
  out.Add({9, 9, 9});
  const float length = EvaluateBezier3(control, 4, out);
  ASSERT_EQ(out.Count(), 5);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(Near(out[i + 1], control[i], 1e-5f));
  EXPECT_NEAR(length, std::sqrt(45.0f), 1e-5f);
  GrowableArray<Float3> two;
  // Two samples make a single step of h = 1, from the first control point straight to the last, so
  // the length is that of the chord.
  EXPECT_NEAR(EvaluateBezier3(control, 2, two), std::sqrt(45.0f), 1e-5f);
  ASSERT_EQ(two.Count(), 2);
  EXPECT_TRUE(Near(two[1], control[3], 1e-5f));
}

TEST(BezierTest, CurveSamplesMatchTheBernsteinForm) {
  const Float4 control[4] = {{0, 0, 0, 0}, {0, 4, 0, 1}, {4, 4, 0, 2}, {4, 0, 2, 3}};
  GrowableArray<Float4> out;
  const int n = 9;
  const float length = EvaluateBezier4(control, n, out);
  ASSERT_EQ(out.Count(), n);
  float expectedLength = 0;
  for (int i = 0; i < n; ++i) {
    const float t = i / float(n - 1), u = 1 - t;
    const Float4 p = control[0] * (u * u * u) + control[1] * (3 * u * u * t) +
                     control[2] * (3 * u * t * t) + control[3] * (t * t * t);
    // Forward differencing adds rounding errors from step to step, hence a tolerance and no exact
    // comparison.
    EXPECT_TRUE(Near(out[i], p, 1e-4f)) << i;
    if (i > 0) {
      const Float4 d = out[i] - out[i - 1];
      expectedLength += std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z + d.w * d.w);
    }
  }
  EXPECT_NEAR(length, expectedLength, 1e-4f);
  ScopedCheckThrows checks;
  // One sample would leave no interval to divide by, since the step is 1 / (count - 1).
  EXPECT_THROW(EvaluateBezier4(control, 1, out), CheckFailedError);
  EXPECT_THROW(EvaluateBezier4(nullptr, 4, out), CheckFailedError);
}

TEST(KeyTangentTest, FlatAtExtremesAverageInTheMiddleClampedNearNeighbours) {
  EXPECT_EQ(ClampedKeyTangent(0, 0, 2, 1, 1, 2), 0);
  // A middle key level with the previous one counts as flat, even though the curve rises
  // afterwards.
  EXPECT_EQ(ClampedKeyTangent(0, 0, 0, 1, 1, 2), 0);
  EXPECT_FLOAT_EQ(ClampedKeyTangent(0, 0, 0.5f, 1, 1, 2), 0.5f);
  EXPECT_FLOAT_EQ(ClampedKeyTangent(1, 0, 0.5f, 1, 0, 2), -0.5f);
  // The middle key close to the next value: the tangent flattens toward the next segment.
  const float nearNext = ClampedKeyTangent(0, 0, 0.95f, 1, 1, 2);
  // The middle key is at 0.95 of the rise, so the average slope 0.5 moves (0.95 - 2/3) * 3 = 0.85
  // of the way to the next slope 0.05, giving about 0.1175.
  EXPECT_LT(nearNext, 0.5f);
  EXPECT_GT(nearNext, 0.05f);
  const float nearNextFalling = ClampedKeyTangent(0, 0, -0.95f, 1, -1, 2);
  EXPECT_FLOAT_EQ(nearNextFalling, -nearNext);
  // Keys at one time do not divide by zero.
  EXPECT_TRUE(std::isfinite(ClampedKeyTangent(0, 1, 0.2f, 1, 1, 1)));
}

TEST(CurveRangeTest, SegmentRanges) {
  float lo, hi;
  CurveSegmentRange(lo, hi, 2, 5, 0, 2, -5, 1, false);
  EXPECT_EQ(lo, 2);
  EXPECT_EQ(hi, 2);
  CurveSegmentRange(lo, hi, 1, 9, 0, 3, 9, 1, false);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 3);
  // The derivative is 6s^2 - 6s + 1, with roots near 0.211 and 0.789. Both lie inside the segment,
  // and the curve leaves the end values by the same amount below and above.
  CurveSegmentRange(lo, hi, 0, 1, 0, 0, 1, 1, true);
  EXPECT_NEAR(lo, -std::sqrt(3.0f) / 18, 1e-6f);
  EXPECT_NEAR(hi, std::sqrt(3.0f) / 18, 1e-6f);
  CurveSegmentRange(lo, hi, 0, 1, 0, 0, -1, 1, true);  // a parabola: its top at s = 0.5
  EXPECT_EQ(lo, 0);
  EXPECT_FLOAT_EQ(hi, 0.25f);
  CurveSegmentRange(lo, hi, 0, 0, 0, 1, 0, 2, true);  // roots at the ends are ignored
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 1);
}

// The range must hold every value of the segment and be reached by it: compared with dense
// sampling of the same Hermite segment.
TEST(CurveRangeTest, CubicRangesMatchDenseSampling) {
  struct Case {
    float y0, leave0, t0, y1, arrive1, t1;
  };
  const Case cases[] = {
      {0, 1, 0, 0, -1, 1},     {0, 1, 0, 0, 1, 1},     {2, -8, 1, 3, -8, 3},
      {5, 0, 0, 5, 0, 1},      {-1, 30, 0, 1, 30, 0.5f}, {0, 1e-4f, 0, 1e-3f, -2, 1},
      {1, -3, 2, -1, 4, 2.5f}, {0, 6, 0, 1, 0, 1},
  };
  for (const Case& c : cases) {
    float lo, hi;
    CurveSegmentRange(lo, hi, c.y0, c.leave0, c.t0, c.y1, c.arrive1, c.t1, true);
    // Tangents are slopes per unit of time, while s runs from 0 to 1, so they are scaled by the
    // duration: -8 over 2 units becomes -16.
    const float delta = c.t1 - c.t0;
    const float m0 = c.leave0 * delta, m1 = c.arrive1 * delta;
    float sampledLo = c.y0, sampledHi = c.y0;
    constexpr int kSamples = 20000;
    for (int i = 0; i <= kSamples; ++i) {
      const float s = static_cast<float>(i) / kSamples;
      const float s2 = s * s, s3 = s2 * s;
      const float h = (2 * s3 - 3 * s2 + 1) * c.y0 + (s3 - 2 * s2 + s) * m0 +
                      (3 * s2 - 2 * s3) * c.y1 + (s3 - s2) * m1;
      sampledLo = std::fmin(sampledLo, h);
      sampledHi = std::fmax(sampledHi, h);
    }
    // The tolerance grows with the size of the values, as float rounding does.
    const float tolerance = 1e-4f * (1.0f + std::fabs(sampledHi) + std::fabs(sampledLo));
    EXPECT_NEAR(lo, sampledLo, tolerance) << &c - cases;
    EXPECT_NEAR(hi, sampledHi, tolerance) << &c - cases;
  }
}

TEST(CurveRangeTest, KeysFoldIntoRunningRanges) {
  // Only the first key's mode selects the cubic form, so the 0 in k1 has no effect on this
  // segment.
  CurveKeyFloat3 k0{0, {0, 1, 5}, {0, 0, 0}, {1, 0, 0}, 3};
  CurveKeyFloat3 k1{1, {0, 3, 5}, {1, 0, 0}, {0, 0, 0}, 0};
  // Starting outside the values lets the first fold replace the limits; the last maximum starts at
  // 4 and must be raised to 5.
  float mins[3] = {10, 10, 10}, maxs[3] = {-10, -10, 4};
  CurveKeySegmentRange(k0, k1, mins, maxs);
  EXPECT_NEAR(mins[0], -std::sqrt(3.0f) / 18, 1e-6f);
  EXPECT_NEAR(maxs[0], std::sqrt(3.0f) / 18, 1e-6f);
  EXPECT_EQ(mins[1], 1);
  EXPECT_EQ(maxs[1], 3);
  EXPECT_EQ(maxs[2], 5);
  k0.interpMode = 2;  // not cubic: the end values only
  // Folding only widens a range, so the earlier arrays would keep the cubic overshoot.
  float m2[3] = {10, 10, 10}, x2[3] = {-10, -10, -10};
  CurveKeySegmentRange(k0, k1, m2, x2);
  EXPECT_EQ(m2[0], 0);
  EXPECT_EQ(x2[0], 0);
  CurveKeyFloat6 six{};
  float m6[6] = {}, x6[6] = {};
  CurveKeySegmentRange(six, six, m6, x6);
  EXPECT_EQ(x6[5], 0);
}

}  // namespace
}  // namespace keel
