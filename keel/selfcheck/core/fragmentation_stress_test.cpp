/*
 * Runs the fragmentation on an allocator that records its live blocks, then on the global one in a
 * child process. After each recorded run the live blocks must be exactly those in the kept array.
 */
#include "keel/selfcheck/core/fragmentation_stress.h"

#include <gtest/gtest.h>

#include <set>
#include <unistd.h>

#include "keel/memory/heap_allocators.h"

namespace keel {
namespace {

// Counts the blocks that are live through it.
class CountingAllocator final : public CrtHeapAllocator {
 public:
  void* Allocate(uint64 size, uint32 alignment) override {
    void* block = CrtHeapAllocator::Allocate(size, alignment);
    if (block != nullptr) {
      live.insert(block);
      largest = size > largest ? size : largest;
    }
    return block;
  }
  void Free(void* block) override {
    if (block == nullptr) return;
    // erase returns 0 for a block freed twice or never handed out, which fails the test at that
    // call.
    EXPECT_EQ(live.erase(block), 1u) << "freed a block that was not live";
    CrtHeapAllocator::Free(block);
  }

  std::set<void*> live;
  uint64 largest = 0;
};

std::set<void*> Blocks(const GrowableArray<void*>& array) {
  return std::set<void*>(array.Data(), array.Data() + array.Count());
}

TEST(FragmentationStressTest, EachRunLeavesExactlyItsHundredBlocks) {
  CountingAllocator allocator;
  GrowableArray<void*> kept;
  internal::FragmentHeap(allocator, kept);
  EXPECT_EQ(allocator.live.size(), 100u);
  EXPECT_EQ(Blocks(kept), allocator.live);

  // Starts with 100 blocks held; if this run did not free them, 200 would be live.
  internal::FragmentHeap(allocator, kept);
  EXPECT_EQ(allocator.live.size(), 100u);
  EXPECT_EQ(Blocks(kept), allocator.live);
  EXPECT_LE(allocator.largest, 131071u);
  EXPECT_GT(allocator.largest, 65536u);  // the sizes do spread

  for (void* block : kept) allocator.Free(block);
}

// The second call frees what the first kept, and code 7 is seen only if both return.
TEST(FragmentationStressTest, RunsOnTheGlobalAllocator) {
  // The kept blocks stay allocated for good, so this runs in a child that leaves at once.
  EXPECT_EXIT(
      {
        MemoryFragmentationStress();
        MemoryFragmentationStress();
        _exit(7);
      },
      ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace keel
