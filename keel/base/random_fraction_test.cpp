#include "keel/base/random_fraction.h"

#include <gtest/gtest.h>

namespace keel {
namespace {

TEST(RandomFractionTest, FollowsItsSeedExactly) {
  SetRandomSeed(0);
  // The first seed is 907633515 = 0x3619636B; its low 23 bits are 0x19636B.
  EXPECT_EQ(RandomFraction(), static_cast<float>(0x19636B) / 8388608.0f);
  // The next seed is 907633515 * 196314165 + 907633515 mod 2^32 = 0x9D6F2492.
  EXPECT_EQ(RandomFraction(), static_cast<float>(0x6F2492) / 8388608.0f);
  SetRandomSeed(0);
  EXPECT_NEAR(RandomFraction(), 0.198, 0.001);
}

TEST(RandomFractionTest, StaysInTheUnitInterval) {
  SetRandomSeed(-12345);
  double sum = 0;
  for (int i = 0; i < 100000; ++i) {
    const float f = RandomFraction();
    ASSERT_GE(f, 0.0f);
    ASSERT_LT(f, 1.0f);
    sum += f;
  }
  EXPECT_NEAR(sum / 100000, 0.5, 0.01);
}

}  // namespace
}  // namespace keel
