/*
 * Checks scalar and vector steps toward a target against results worked out by hand. The scalar
 * table runs the proportional and the constant-speed form on the same inputs, so their opposite
 * answers to a speed of zero or less stand side by side. The last test turns a normal by a bounded
 * angle in degrees.
 */
#include "keel/math/steps.h"

#include <gtest/gtest.h>

#include <cmath>

#include "keel/math/math_testing.h"

namespace keel {
namespace {

TEST(ScalarStepTest, ProportionalAndConstant) {
  struct Case {
    float current, target, dt, speed, proportional, constant;
  };
  // With dt 0.1 and speed 5 the fraction is 0.5, giving 5 of 10, while the constant form moves
  // 0.5. Speed 20 makes the fraction 2, which is limited to 1.
  const Case cases[] = {
      {0, 10, 0.1f, 5, 5, 0.5f},   {0, 10, 0.1f, 20, 10, 2},  {0, 10, 0.1f, 0, 10, 0},
      {3, 3, 0.1f, 5, 3, 3},       {10, 0, 0.5f, 1, 5, 9.5f}, {0, 10, 0.1f, -1, 10, 0},
      {10, 0, 0.5f, -4, 0, 10},
      {0, 1e-5f, 0.1f, 1, 1e-5f, 1e-5f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(StepTowardFloat(c.current, c.target, c.dt, c.speed), c.proportional)
        << c.current << " " << c.speed;
    EXPECT_FLOAT_EQ(StepTowardConstantFloat(c.current, c.target, c.dt, c.speed), c.constant)
        << c.current << " " << c.speed;
  }
}

TEST(VectorStepTest, ProportionalAndConstant) {
  const Float3 from{0, 0, 0}, to{3, 4, 0};
  EXPECT_TRUE(Near(from.StepToward(to, 0.5f, 1), {1.5f, 2, 0}));
  EXPECT_TRUE(Near(from.StepToward(to, 0.5f, -1), to));
  // The target is 5 away, so a step of 1 gives 3/5 and 4/5.
  EXPECT_TRUE(Near(from.StepTowardConstant(to, 1, 1), {0.6f, 0.8f, 0}));
  EXPECT_TRUE(Near(from.StepTowardConstant(to, 1, 10), to));
  EXPECT_TRUE(Near(from.StepTowardConstant(to, 1, 0), from));
  EXPECT_TRUE(Near(to.StepTowardConstant(to, 1, 0), to));
  const Float2 f2{0, 0}, t2{0, 2};
  EXPECT_TRUE(Near(f2.StepToward(t2, 0.1f, -3), t2));
  EXPECT_TRUE(Near(f2.StepToward(t2, 0.25f, 1), {0, 0.5f}));
  EXPECT_TRUE(Near(f2.StepTowardConstant(t2, 0.5f, 1), {0, 0.5f}));
  EXPECT_TRUE(Near(f2.StepTowardConstant(t2, 0.5f, 0), f2));
  const Float4 f4{0, 0, 0, 0}, t4{2, 2, 2, 2};
  EXPECT_TRUE(Near(f4.StepToward(t4, 0.5f, 1), {1, 1, 1, 1}));
  EXPECT_TRUE(Near(f4.StepToward(t4, 0.5f, 0), t4));
}

TEST(VectorStepTest, RotateNormalTowardByBoundedAngle) {
  const float h = std::sqrt(0.5f);
  const Float3 x{1, 0, 0}, y{0, 1, 0};
  EXPECT_TRUE(Near(x.RotateNormalToward(y, 1, 45), {h, h, 0}, 1e-5f));
  EXPECT_TRUE(Near(x.RotateNormalToward(y, 1, 90), y, 1e-6f));
  EXPECT_TRUE(Near(x.RotateNormalToward(y, 1, 200), y, 0));
  // A time of 0.5 at speed 60 turns by 30 degrees, or Pi / 6.
  const Float3 turned = x.RotateNormalToward({0, 0, -1}, 0.5f, 60);
  EXPECT_TRUE(Near(turned, {std::cos(Pi / 6), 0, -std::sin(Pi / 6)}, 1e-5f));
}

}  // namespace
}  // namespace keel
