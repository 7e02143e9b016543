/*
 * Checks HasAllFlags and HasAnyFlags against one table of flags and masks, then once at compile
 * time.
 */
#include "keel/base/flag_tests.h"

#include <gtest/gtest.h>

namespace keel {
namespace {

TEST(FlagTestsTest, AllAndAnyOfAMask) {
  const struct {
    int32 flags;
    int32 mask;
    // With mask 0 this is true and any is false: no bit is missing, and none is shared.
    bool all;
    bool any;
  } cases[] = {
      {0b1010, 0b1010, true, true},   {0b1010, 0b0010, true, true},
      {0b1010, 0b0011, false, true},  {0b1010, 0b0101, false, false},
      {0b1010, 0, true, false},       {0, 0b1, false, false},
      {-1, int32(0x80000001), true, true}, {int32(0x80000000), int32(0x80000001), false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HasAllFlags(c.flags, c.mask), c.all) << c.flags << " " << c.mask;
    EXPECT_EQ(HasAnyFlags(c.flags, c.mask), c.any) << c.flags << " " << c.mask;
  }
  static_assert(HasAllFlags(6, 4) && !HasAnyFlags(6, 1));
}

}  // namespace
}  // namespace keel
