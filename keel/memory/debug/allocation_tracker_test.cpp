#include "keel/memory/debug/allocation_tracker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "keel/memory/debug/debug_allocator_testing.h"

namespace keel {
namespace {

constexpr TrackingTableSizes kSmallTables{64, 256, 256, 0};

// A heap allocator whose reallocation stays in place while the block has room and moves it
// otherwise (whatever the C runtime heap could do), and can be made to fail once.
class ReallocatingHeap : public SpyAllocator {
 public:
  void* Reallocate(void* block, uint64 newSize, uint32 alignment) override {
    if (failNext) {
      failNext = false;
      return nullptr;
    }
    uint64 size = 0;
    if (block != nullptr && newSize != 0 && BlockSizeOf(block, &size)) {
      if (newSize <= size) return block;
      void* moved = Allocate(newSize, alignment);
      std::memcpy(moved, block, size);
      Free(block);
      return moved;
    }
    return SpyAllocator::Reallocate(block, newSize, alignment);
  }
  bool failNext = false;
};

class AllocationTrackerTest : public ::testing::Test {
 protected:
  AllocationTrackerTest() { tracker_.Initialize(); }
  ReallocatingHeap heap_;
  AllocationTracker tracker_{&heap_, kSmallTables};
};

TEST_F(AllocationTrackerTest, RecordsLiveBlocksAndForgetsFreedOnes) {
  void* block = tracker_.Allocate(40, 0);
  TrackedBlock record{};
  ASSERT_TRUE(tracker_.LiveRecord(block, &record));
  EXPECT_EQ(record.size, 40u);
  EXPECT_GE(record.callStackId, 0);
  tracker_.Free(block);
  EXPECT_FALSE(tracker_.IsLive(block));
  // Null goes straight through and records nothing.
  const int frees = heap_.frees.load();
  tracker_.Free(nullptr);
  EXPECT_EQ(heap_.frees.load(), frees);
  EXPECT_EQ(tracker_.LiveCount(), 0);
}

TEST_F(AllocationTrackerTest, ReallocationRecordsWhatHappenedToTheBlock) {
  void* block = tracker_.Allocate(100, 0);
  TrackedBlock before{};
  ASSERT_TRUE(tracker_.LiveRecord(block, &before));

  // In place: the record made at the allocation stays, with the size a free will measure.
  EXPECT_EQ(tracker_.Reallocate(block, 60, 0), block);
  TrackedBlock after{};
  ASSERT_TRUE(tracker_.LiveRecord(block, &after));
  EXPECT_EQ(after.callStackId, before.callStackId);
  uint64 measured = 0;
  ASSERT_TRUE(heap_.BlockSizeOf(block, &measured));
  EXPECT_EQ(after.size, measured);

  // Failed: nothing recorded, the block is still live.
  heap_.failNext = true;
  EXPECT_EQ(tracker_.Reallocate(block, 5000, 0), nullptr);
  EXPECT_TRUE(tracker_.IsLive(block));

  // Moved: a free of the old address and an allocation of the new one.
  void* moved = tracker_.Reallocate(block, 5000, 0);
  ASSERT_NE(moved, block);
  EXPECT_FALSE(tracker_.IsLive(block));
  ASSERT_TRUE(tracker_.LiveRecord(moved, &after));
  EXPECT_EQ(after.size, 5000u);

  // To size 0: only the free.
  EXPECT_EQ(tracker_.Reallocate(moved, 0, 0), nullptr);
  EXPECT_FALSE(tracker_.IsLive(moved));
  EXPECT_EQ(tracker_.LiveCount(), 0);
}

__attribute__((noinline)) int32 CaptureAtDepth(AllocationTracker& tracker, int depth) {
  if (depth > 0) {
    const int32 id = CaptureAtDepth(tracker, depth - 1);
    // Keeps the recursion from becoming a loop.
    asm volatile("" ::: "memory");
    return id;
  }
  return tracker.CaptureCallStack();
}

TEST_F(AllocationTrackerTest, DeepStacksAreCutToTheInnermostFramesAndShared) {
  const int32 first = CaptureAtDepth(tracker_, 200);
  const int32 second = CaptureAtDepth(tracker_, 200);
  EXPECT_EQ(tracker_.CallStack(first).depth, kTrackedFrames);
  EXPECT_EQ(first, second);
  const int32 shallow = CaptureAtDepth(tracker_, 1);
  EXPECT_NE(shallow, first);
  EXPECT_LT(tracker_.CallStack(shallow).depth, kTrackedFrames);
}

TEST_F(AllocationTrackerTest, ThreadsAllocatingAtOnceGiveNoFalseReport) {
  heap_.snapshots = false;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      std::vector<void*> blocks;
      for (int i = 0; i < 500; ++i) {
        blocks.push_back(tracker_.Allocate(16 + i % 200, 0));
        if (i % 4 == 3) {
          blocks.back() = tracker_.Reallocate(blocks.back(), 300, 0);
          tracker_.Free(blocks.front());
          blocks.erase(blocks.begin());
        }
      }
      for (void* block : blocks) tracker_.Free(block);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(tracker_.LiveCount(), 0);
}

using AllocationTrackerDeathTest = AllocationTrackerTest;

TEST_F(AllocationTrackerDeathTest, ADoubleFreeLogsTheFirstFreeAndStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        void* block = tracker_.Allocate(128, 0);
        tracker_.Free(block);
        // The heap really freed it; the tracker stops before the heap sees it again.
        tracker_.Free(block);
      },
      "Allocation call stack:(.|\n)*is freed that is not live");
}

TEST_F(AllocationTrackerDeathTest, ASizeMismatchStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  class Shrinking : public ReallocatingHeap {
   public:
    bool BlockSizeOf(void* block, uint64* out) override {
      const bool known = ReallocatingHeap::BlockSizeOf(block, out);
      if (lie) *out += 16;
      return known;
    }
    bool lie = false;
  };
  EXPECT_DEATH(
      {
        Shrinking heap;
        heap.snapshots = false;  // the lie would read past the block
        AllocationTracker tracker(&heap, kSmallTables);
        tracker.Initialize();
        void* block = tracker.Allocate(64, 0);
        heap.lie = true;
        tracker.Free(block);
      },
      "size differs");
}

}  // namespace
}  // namespace keel
