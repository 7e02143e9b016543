/*
 * Checks a DelayedFreeAllocator placed over a SpyAllocator, whose counters show which calls
 * reached the inner side. A freed block is filled with 0xDC and held back, so the tests compare
 * the inner free count with PendingKilobytes. Draining happens inside Free, not at the moment the
 * frame number changes, so a test that advances the frame must free another small block before it
 * looks.
 */
#include "keel/memory/debug/delayed_free_allocator.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "keel/memory/debug/debug_allocator_testing.h"
#include "keel/platform/frame_counter.h"

namespace keel {
namespace {

class DelayedFreeAllocatorTest : public ::testing::Test {
 protected:
  SpyAllocator inner_;
  DelayedFreeAllocator delayed_{&inner_};
};

TEST_F(DelayedFreeAllocatorTest, AFreedBlockWaitsAsDCUntilTheFrameChanges) {
  auto* block = static_cast<uint8*>(delayed_.Allocate(3000, 0));
  std::memset(block, 0x55, 3000);
  delayed_.Free(block);
  EXPECT_EQ(inner_.frees.load(), 0);
  EXPECT_TRUE(AllBytesAre(block, 0, 3000, 0xDC));
  // 3000 bytes are about 2.93 KiB and count as 3, so a block's size is rounded up.
  EXPECT_EQ(delayed_.PendingKilobytes(), 3);

  // More frees in the same frame release nothing.
  delayed_.Free(delayed_.Allocate(10, 0));
  EXPECT_EQ(inner_.frees.load(), 0);
  EXPECT_TRUE(AllBytesAre(block, 0, 3000, 0xDC));

  // The first free of the next frame drains the frame before.
  AdvanceFrameCount();
  delayed_.Free(delayed_.Allocate(10, 0));
  // The two are the 3000-byte block and the first 10-byte one. The block just freed belongs to the
  // new frame and still waits, counted as a whole kilobyte.
  EXPECT_EQ(inner_.frees.load(), 2);
  EXPECT_EQ(delayed_.PendingKilobytes(), 1);
  EXPECT_EQ(delayed_.Epoch(), 0u);
}

TEST_F(DelayedFreeAllocatorTest, NullAndZeroByteBlocksGoStraightThrough) {
  delayed_.Free(nullptr);
  delayed_.Free(delayed_.Allocate(0, 0));
  EXPECT_EQ(inner_.frees.load(), 1);
  EXPECT_EQ(delayed_.PendingKilobytes(), 0);
}

TEST_F(DelayedFreeAllocatorTest, OtherOperationsReachTheInnerAllocator) {
  delayed_.Update();
  delayed_.OnThreadStart();
  EXPECT_TRUE(delayed_.CheckHeap());
  EXPECT_EQ(inner_.updates.load(), 1);
  EXPECT_EQ(inner_.threadStarts.load(), 1);
  EXPECT_EQ(inner_.heapChecks.load(), 1);
  EXPECT_TRUE(delayed_.HandlesOwnLocking());
  inner_.ownLocking = false;
  EXPECT_FALSE(delayed_.HandlesOwnLocking());
}

// Threads freeing more than the threshold within one frame force drains, each of its own
// bucket; every block is either released or still counted.
TEST_F(DelayedFreeAllocatorTest, TheThresholdDrainsWhileTheFrameStands) {
  inner_.snapshots = false;
  constexpr int kThreads = 8;
  constexpr int kBlocksEach = 16;
  constexpr uint64 kBlockBytes = 1 << 20;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kBlocksEach; ++i) delayed_.Free(delayed_.Allocate(kBlockBytes, 0));
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_GE(delayed_.Epoch(), 1u);
  EXPECT_GT(inner_.frees.load(), 0);
  // Each block is 1024 KiB, so the total is 8 * 16 * 1024 = 131072; with 100 blocks released,
  // 28672 must still be pending.
  EXPECT_EQ(inner_.frees.load() * 1024 + delayed_.PendingKilobytes(),
            kThreads * kBlocksEach * 1024);
  // Drain the rest by passing frames.
  for (int frame = 0; frame < DelayedFreeAllocator::kBucketCount; ++frame) {
    AdvanceFrameCount();
    delayed_.Free(delayed_.Allocate(1, 0));
  }
  // The one-byte block of the last pass may still be waiting.
  EXPECT_LE(delayed_.PendingKilobytes(), 1);
}

using DelayedFreeAllocatorDeathTest = DelayedFreeAllocatorTest;

TEST_F(DelayedFreeAllocatorDeathTest, AWriteIntoAWaitingBlockIsFatalWithItsOffset) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The stray write itself goes unnoticed; the child dies when the next frame's free drains the
  // block and finds a byte that is no longer 0xDC.
  EXPECT_DEATH(
      {
        auto* block = static_cast<uint8*>(delayed_.Allocate(100, 0));
        delayed_.Free(block);
        block[37] = 0x77;
        AdvanceFrameCount();
        delayed_.Free(delayed_.Allocate(1, 0));
      },
      "Use after free: block .*, byte 37 is 0x77, expected 0xDC");
}

}  // namespace
}  // namespace keel
