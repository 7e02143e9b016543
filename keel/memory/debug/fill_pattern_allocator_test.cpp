/*
 * Checks the fill bytes around each call by placing a FillPatternAllocator over a SpyAllocator.
 * Live blocks are read directly; a block given up is judged from the copy of its bytes in the
 * spy's seen, because its own memory may no longer be read. Switches on the spy make tries fail or
 * change the locking answer.
 */
#include "keel/memory/debug/fill_pattern_allocator.h"

#include <gtest/gtest.h>

#include "keel/memory/debug/debug_allocator_testing.h"

namespace keel {
namespace {

class FillPatternAllocatorTest : public ::testing::Test {
 protected:
  SpyAllocator inner_;
  FillPatternAllocator fill_{&inner_};
};

TEST_F(FillPatternAllocatorTest, NewBlocksReadCD) {
  void* block = fill_.Allocate(8, 0);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(AllBytesAre(block, 0, 8, 0xCD));
  void* tried = fill_.TryAllocate(24, 0);
  EXPECT_TRUE(AllBytesAre(tried, 0, 24, 0xCD));
  fill_.Free(block);
  fill_.Free(tried);
}

TEST_F(FillPatternAllocatorTest, ShrinkingFillsTheGivenUpBytesWithDDBeforeTheCall) {
  auto* block = static_cast<uint8*>(fill_.Allocate(16, 0));
  std::memset(block, 0x11, 16);
  block = static_cast<uint8*>(fill_.Reallocate(block, 4, 0));
  ASSERT_EQ(inner_.seen.size(), 16u);
  EXPECT_TRUE(AllBytesAre(inner_.seen.data(), 0, 4, 0x11));
  // The two numbers are a start and an end, so this covers the 12 bytes given up.
  EXPECT_TRUE(AllBytesAre(inner_.seen.data(), 4, 16, 0xDD));
  EXPECT_TRUE(AllBytesAre(block, 0, 4, 0x11));
  fill_.Free(block);
}

TEST_F(FillPatternAllocatorTest, GrowingFillsTheNewBytesWithCD) {
  auto* block = static_cast<uint8*>(fill_.Allocate(4, 0));
  std::memset(block, 0x22, 4);
  for (bool trying : {false, true}) {
    auto* grown = static_cast<uint8*>(trying ? fill_.TryReallocate(block, 16, 0)
                                             : fill_.Reallocate(block, 16, 0));
    ASSERT_NE(grown, nullptr);
    EXPECT_TRUE(AllBytesAre(grown, 0, 4, 0x22));
    EXPECT_TRUE(AllBytesAre(grown, 4, 16, 0xCD));
    // Back to 4 bytes, which still hold 0x22, so the second pass grows from the same size through
    // the other call.
    block = static_cast<uint8*>(fill_.Reallocate(grown, 4, 0));
  }
  // A null block is passed on and its new block not filled.
  void* fresh = fill_.Reallocate(nullptr, 8, 0);
  EXPECT_NE(fresh, nullptr);
  fill_.Free(fresh);
  fill_.Free(block);
}

TEST_F(FillPatternAllocatorTest, AFailedTryLeavesTheBlockAsItWas) {
  auto* block = static_cast<uint8*>(fill_.Allocate(16, 0));
  std::memset(block, 0x33, 16);
  inner_.refuseTries = true;
  // A shrink is the telling case: Reallocate would already have written 0xDD over bytes 4 to 15
  // before the inner allocator could refuse.
  EXPECT_EQ(fill_.TryReallocate(block, 4, 0), nullptr);
  EXPECT_TRUE(AllBytesAre(block, 0, 16, 0x33));
  inner_.refuseTries = false;
  fill_.Free(block);
}

TEST_F(FillPatternAllocatorTest, FreedBlocksReadDDWhenTheyGoBack) {
  auto* block = static_cast<uint8*>(fill_.Allocate(32, 0));
  std::memset(block, 0x44, 32);
  fill_.Free(block);
  ASSERT_EQ(inner_.seen.size(), 32u);
  EXPECT_TRUE(AllBytesAre(inner_.seen.data(), 0, 32, 0xDD));
  // The earlier free is already counted, so the null free is judged by the count not moving.
  const int frees = inner_.frees.load();
  fill_.Free(nullptr);
  EXPECT_EQ(inner_.frees.load(), frees);
}

TEST_F(FillPatternAllocatorTest, OtherOperationsReachTheInnerAllocator) {
  fill_.Update();
  fill_.OnThreadStart();
  EXPECT_TRUE(fill_.CheckHeap());
  EXPECT_EQ(inner_.updates.load(), 1);
  EXPECT_EQ(inner_.threadStarts.load(), 1);
  EXPECT_EQ(inner_.heapChecks.load(), 1);
  EXPECT_TRUE(fill_.HandlesOwnLocking());
  inner_.ownLocking = false;
  // The flag changed after the proxy was built, so the answer has to come from the inner allocator
  // at the time of the call.
  EXPECT_FALSE(fill_.HandlesOwnLocking());
  EXPECT_EQ(std::u16string(fill_.DisplayName()), u"CrtHeapAllocator");
}

}  // namespace
}  // namespace keel
