/*
 * Checks random samples by their bounds, since single values depend on the generator's state.
 * Loops assert that samples stay inside the shape, and extremes collected on the way show that
 * they also spread towards its edges. Degenerate inputs with one possible answer are compared
 * exactly.
 */
#include "keel/math/random_points.h"

#include <gtest/gtest.h>

#include <cmath>

#include "keel/math/math_testing.h"

namespace keel {
namespace {

TEST(RandomPointsTest, BoxAndDisk) {
  const AxisBox point{{1, 2, 3}, {1, 2, 3}, 0};
  EXPECT_TRUE(Near(RandomPointInBox(point), {1, 2, 3}, 0));
  const AxisBox box{{-1, 0, 10}, {1, 5, 11}, 1};
  Float3 lo{9, 9, 99}, hi{-9, -9, -99};
  for (int i = 0; i < 2000; ++i) {
    const Float3 p = RandomPointInBox(box);
    ASSERT_GE(p.x, -1);
    ASSERT_LE(p.y, 5);
    ASSERT_GE(p.z, 10);
    lo = {std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
    hi = {std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
    const Float2 d = RandomPointInDisk(3);
    ASSERT_LE(Dot(d, d), 9.0001f);
  }
  // Without the extremes a constant point would pass; x falls below -0.9 in about 5% of draws, so
  // 2000 draws are ample.
  EXPECT_LT(lo.x, -0.9f);
  EXPECT_GT(hi.y, 4.9f);
  EXPECT_TRUE(Near(RandomPointInDisk(0), {0, 0}, 0));
}

TEST(RandomPointsTest, ConesStayWithinTheirAngles) {
  const Float3 d = NormalizeOrZero({1, 2, -0.5f});
  EXPECT_TRUE(Near(RandomDirectionInCone({0, 0, 5}, 0), {0, 0, 1}, 0));
  // A zero axis has no direction to turn, and the result stays zero.
  EXPECT_TRUE(Near(RandomDirectionInCone({0, 0, 0}, 0.3f), {0, 0, 0}, 0));
  EXPECT_TRUE(Near(RandomDirectionInEllipticCone({0, 3, 0}, 0.2f, 0), {0, 1, 0}, 0));
  float widest = 0;
  for (int i = 0; i < 2000; ++i) {
    const Float3 v = RandomDirectionInCone(d, 0.3f);
    ASSERT_NEAR(v.LengthSquared(), 1, 1e-4f);
    // Rounding can lift the dot product just above 1, where acos gives NaN.
    const float angle = std::acos(std::fmin(Dot(v, d), 1.0f));
    ASSERT_LE(angle, 0.3f + 1e-3f);
    widest = std::fmax(widest, angle);
    const Float3 e = RandomDirectionInEllipticCone(d, 0.1f, 0.4f);
    // The wider of the two half angles bounds the whole ellipse.
    ASSERT_LE(std::acos(std::fmin(Dot(e, d), 1.0f)), 0.4f + 1e-3f);
  }
  EXPECT_GT(widest, 0.25f);
}

TEST(RandomPointsTest, HueColoursAreSaturated) {
  for (int i = 0; i < 200; ++i) {
    const LinearRgba c = RandomHueColor();
    const float hi = std::fmax(c.r, std::fmax(c.g, c.b));
    const float lo = std::fmin(c.r, std::fmin(c.g, c.b));
    ASSERT_FLOAT_EQ(hi, 1);
    ASSERT_NEAR(lo, 0, 1e-5f);
    EXPECT_EQ(RandomHueColorBgra8().a, 255);
  }
}

}  // namespace
}  // namespace keel
