/*
 * Checks that discarding a bound callback returns 0 and leaves it unbound, and that discarding it
 * again also just returns 0.
 */
#include "gtest/gtest.h"
#include "keel/callbacks/callback.h"

namespace keel {
namespace {

int Twice(int value) { return 2 * value; }

TEST(CallbackDiscardTest, DiscardingUnbindsAndGivesHandleZero) {
  auto callback = Callback<int(int)>::BindFunction(&Twice);
  ASSERT_TRUE(callback.IsBound());
  EXPECT_NE(callback.GetHandle(), 0u);
  EXPECT_EQ(DiscardCallback(callback), 0u);
  EXPECT_FALSE(callback.IsBound());
  EXPECT_EQ(DiscardCallback(callback), 0u);
}

}  // namespace
}  // namespace keel
