/*
 * Holds the three rules for halves against one table, in double and in float, then tests the
 * tolerance around one half and values too large to have a fraction. Expected values are exact, so
 * most checks use plain equality.
 */
#include "keel/math/rounding.h"

#include <gtest/gtest.h>

namespace keel {
namespace {

TEST(RoundingTest, EveryRuleOnTheSameValues) {
  struct Case {
    double x, away, toward, even;
  };
  const Case cases[] = {
      {2.5, 3, 2, 2},    {-2.5, -3, -2, -2}, {3.5, 4, 3, 4},     {-3.5, -4, -3, -4},
      {2.4, 2, 2, 2},    {-2.6, -3, -3, -3}, {2.6, 3, 3, 3},     {0.5, 1, 0, 0},
      {-0.5, -1, 0, 0},  {7, 7, 7, 7},       {-7, -7, -7, -7},   {1e10, 1e10, 1e10, 1e10},
      {0, 0, 0, 0},      {1.5, 2, 1, 2},     {-1.5, -2, -1, -2},
  };
  // Equality treats -0 and 0 as the same, so the sign of a zero result is not tested here.
  for (const Case& c : cases) {
    EXPECT_EQ(RoundHalfAwayFromZeroDouble(c.x), c.away) << c.x;
    EXPECT_EQ(RoundHalfTowardZeroDouble(c.x), c.toward) << c.x;
    EXPECT_EQ(RoundHalfToEvenDouble(c.x), c.even) << c.x;
    // Halves convert to float exactly; 2.4 and 2.6 do not, but stay on the same side of the half.
    const float f = static_cast<float>(c.x);
    EXPECT_EQ(RoundHalfAwayFromZero(f), static_cast<float>(c.away)) << c.x;
    EXPECT_EQ(RoundHalfTowardZero(f), static_cast<float>(c.toward)) << c.x;
    EXPECT_EQ(RoundHalfToEven(f), static_cast<float>(c.even)) << c.x;
  }
}

TEST(RoundingTest, NearHalvesSnapAndHugeValuesStay) {
  EXPECT_EQ(RoundHalfToEvenDouble(2.4999999999), 2);
  EXPECT_EQ(RoundHalfToEvenDouble(3.4999999999), 4);  // snapped to 3.5 first
  // Floats just below 2.5 are about 2.4e-7 apart, so this literal is already 2.5f.
  EXPECT_EQ(RoundHalfToEven(2.4999999f), 2);
  EXPECT_EQ(RoundHalfToEvenDouble(1e300), 1e300);
  EXPECT_EQ(RoundHalfToEven(3e38f), 3e38f);
  EXPECT_EQ(RoundHalfToEvenDouble(-4.5e15), -4.5e15);
  // Doubles are 1 apart here, so the literal itself becomes the even neighbour, ending in 498.
  EXPECT_EQ(RoundHalfToEvenDouble(4503599627370497.5), 4503599627370498.0);
  // Odd whole values past 2^52 (2^23 for floats) stay: a half added to them would round.
  EXPECT_EQ(RoundHalfToEvenDouble(4503599627370497.0), 4503599627370497.0);
  // This is -(2^53 - 1); -(2^24 - 1) below is the float counterpart. Beyond these magnitudes every
  // value is even.
  EXPECT_EQ(RoundHalfToEvenDouble(-9007199254740991.0), -9007199254740991.0);
  EXPECT_EQ(RoundHalfToEven(8388609.0f), 8388609.0f);
  EXPECT_EQ(RoundHalfToEven(-16777215.0f), -16777215.0f);
}

TEST(SnapHalfFractionTest, WithinAndOutsideTheTolerance) {
  EXPECT_FLOAT_EQ(SnapHalfFraction(2.4999f, 0.001f), 2.5f);
  EXPECT_FLOAT_EQ(SnapHalfFraction(-2.4999f, 0.001f), -2.5f);
  EXPECT_FLOAT_EQ(SnapHalfFraction(2.3f, 0.001f), 2.3f);
  // The fraction is 0.01 from one half, ten times the tolerance, so it is kept.
  EXPECT_FLOAT_EQ(SnapHalfFraction(2.49f, 0.001f), 2.49f);
  EXPECT_EQ(SnapHalfFractionDouble(7.5000000001, RoundingTolerance), 7.5);
  EXPECT_EQ(SnapHalfFractionDouble(-7.49999999999, RoundingTolerance), -7.5);
}

}  // namespace
}  // namespace keel
