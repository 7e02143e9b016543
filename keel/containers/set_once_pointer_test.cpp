/*
 * Walks one pointer through storing, two rejected calls, clearing and storing again.
 */
#include "keel/containers/set_once_pointer.h"

#include <gtest/gtest.h>

#include "keel/base/check_testing.h"

namespace keel {
namespace {

TEST(SetOncePointerTest, StoresOnceAndClearsOnlyWithFlagZero) {
  ScopedCheckThrows checks;
  int first = 1;
  int second = 2;
  SetOncePointer<int> pointer;
  pointer.Set(0, &first);
  EXPECT_EQ(pointer.Get(), &first);
  EXPECT_THROW(pointer.Set(0, &second), CheckFailedError);
  EXPECT_THROW(pointer.Set(1, nullptr), CheckFailedError);
  // Both rejected calls fail their check before Set assigns, so the first pointer is still stored.
  EXPECT_EQ(pointer.Get(), &first);
  pointer.Set(0, nullptr);
  EXPECT_EQ(pointer.Get(), nullptr);
  pointer.Set(7, &second);  // the flag only guards clearing
  EXPECT_EQ(pointer.Get(), &second);
}

}  // namespace
}  // namespace keel
