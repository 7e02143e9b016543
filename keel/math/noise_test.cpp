/*
 * Checks the noise functions by their properties and not by stored values: zero on lattice points,
 * a period of 256, bounds, and small changes between close positions.
 */
#include "keel/math/noise.h"

#include <gtest/gtest.h>

#include <cmath>

namespace keel {
namespace {

TEST(NoiseTest, ZeroOnTheLatticeAndPeriodic) {
  for (float x : {0.0f, 1.0f, -3.0f, 17.0f, 255.0f, -256.0f}) {
    EXPECT_EQ(PerlinNoise1D(x), 0.0f) << x;
    EXPECT_EQ(PerlinNoise2D({x, 2 * x}), 0.0f) << x;
    EXPECT_EQ(PerlinNoise3D({x, -x, 5}), 0.0f) << x;
  }
  // Fractions of few bits, so that x + 256 keeps them exactly.
  for (float x : {0.375f, -0.25f, 12.75f, -100.125f}) {
    EXPECT_FLOAT_EQ(PerlinNoise1D(x), PerlinNoise1D(x + 256)) << x;
    // The y shift of 512 is two whole periods.
    EXPECT_FLOAT_EQ(PerlinNoise2D({x, 0.5f}), PerlinNoise2D({x + 256, 0.5f + 512})) << x;
    EXPECT_FLOAT_EQ(PerlinNoise3D({x, 0.5f, 0.25f}), PerlinNoise3D({x + 256, 0.5f, 0.25f}));
  }
  // -0.25 lies in cell 255 with fraction 0.75, the same as 255.75.
  EXPECT_FLOAT_EQ(PerlinNoise1D(-0.25f), PerlinNoise1D(255.75f));
  // NaN and infinity fall back to lattice point 0, and 1e30 has no fractional part, so all three
  // axes sit on the lattice.
  EXPECT_EQ(PerlinNoise3D({NAN, 1e30f, -INFINITY}), 0.0f);
}

TEST(NoiseTest, SmoothBoundedAndNotFlat) {
  float lo = 0, hi = 0, worstJump = 0;
  float previous = PerlinNoise3D({0, 0.37f, 0.71f});
  for (int i = 1; i < 20000; ++i) {
    const float x = i * 0.005f;
    // Walks a slanted line to x near 100 in steps of about 0.0053, crossing cells on all three
    // axes.
    const float n = PerlinNoise3D({x, 0.37f + x * 0.3f, 0.71f - x * 0.2f});
    lo = std::fmin(lo, n);
    hi = std::fmax(hi, n);
    worstJump = std::fmax(worstJump, std::fabs(n - previous));
    previous = n;
    const float n2 = PerlinNoise2D({x, 0.37f});
    const float n1 = PerlinNoise1D(x);
    EXPECT_LE(std::fabs(n2), 2.0f);
    EXPECT_LE(std::fabs(n1), 2.0f);
  }
  EXPECT_GE(lo, -1.0f);
  EXPECT_LE(hi, 1.0f);
  // A constant zero would pass the bounds above, so real swings both ways are required.
  EXPECT_LT(lo, -0.3f);
  EXPECT_GT(hi, 0.3f);
  EXPECT_LT(worstJump, 0.05f);
}

}  // namespace
}  // namespace keel
