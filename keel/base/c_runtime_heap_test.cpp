#include "keel/base/c_runtime_heap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

#include "keel/base/check_testing.h"

namespace keel {
namespace {

TEST(CrtBlockOwnerTest, MovesHandTheBlockOnAndFreeWhatTheDestinationHeld) {
  void* first = std::malloc(16);
  void* second = std::malloc(32);
  CrtBlockOwner a(first);
  CrtBlockOwner b(second);
  b = std::move(a);  // second is freed (the leak checker of the asan build would see it kept)
  EXPECT_EQ(b.Get(), first);
  EXPECT_EQ(a.Get(), nullptr);

  CrtBlockOwner c(std::move(b));
  EXPECT_EQ(c.Get(), first);
  EXPECT_EQ(b.Get(), nullptr);

  CrtBlockOwner empty;
  c = std::move(empty);  // an empty source empties the destination
  EXPECT_EQ(c.Get(), nullptr);

  CrtBlockOwner d(std::malloc(8));
  void* released = d.Release();
  EXPECT_EQ(d.Get(), nullptr);
  std::free(released);
}

TEST(CrtBlockOwnerTest, MovingIntoItselfIsACheckedErrorAndKeepsTheBlock) {
  ScopedCheckThrows throws;
  CrtBlockOwner owner(std::malloc(8));
  void* block = owner.Get();
  CrtBlockOwner& same = owner;
  EXPECT_THROW(owner = std::move(same), CheckFailedError);
  EXPECT_EQ(owner.Get(), block);
}

}  // namespace
}  // namespace keel
