#include "keel/math/blends.h"

#include <gtest/gtest.h>

#include <cmath>

namespace keel {
namespace {

TEST(BlendTest, TheWeightIsHeldToTheUnitRange) {
  struct Case {
    float weight;
    float expected;
  };
  for (const Case& c : {Case{0.0f, 2.0f}, Case{0.25f, 4.0f}, Case{1.0f, 10.0f},
                        Case{-3.0f, 2.0f}, Case{7.0f, 10.0f}, Case{std::nanf(""), 2.0f}}) {
    EXPECT_FLOAT_EQ(ClampedBlend(10.0f, 2.0f, c.weight), c.expected) << c.weight;
  }
}

TEST(BlendTest, TheDistanceMovesTheWeightTowardItsFarValue) {
  struct Case {
    float a, b, range, alpha, alphaFar, expected;
  };
  const Case cases[] = {
      {10.0f, 2.0f, 0.0f, 0.25f, 1.0f, 4.0f},    // no range: alpha as given
      {10.0f, 2.0f, 16.0f, 0.0f, 1.0f, 6.0f},    // half the range apart: half way to alphaFar
      {2.0f, 10.0f, 16.0f, 0.0f, 1.0f, 6.0f},    // the distance has no sign
      {10.0f, 2.0f, 4.0f, 0.0f, 1.0f, 10.0f},    // beyond the range: alphaFar
      {10.0f, 2.0f, 4.0f, 0.5f, 3.0f, 10.0f},    // then held to 1
      {10.0f, 2.0f, -4.0f, -2.0f, 1.0f, 2.0f},   // a negative range: alpha held to 0
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(DistanceBlend(c.a, c.b, c.range, c.alpha, c.alphaFar), c.expected)
        << c.a << " " << c.b << " " << c.range << " " << c.alpha;
  }
}

}  // namespace
}  // namespace keel
