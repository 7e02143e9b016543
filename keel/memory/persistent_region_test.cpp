#include "keel/memory/persistent_region.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "keel/base/check_testing.h"

namespace keel {
namespace {

// A region over a buffer of its own (the process's region is left to its solo test).
class PersistentRegionTest : public ::testing::Test {
 protected:
  static constexpr uint64 kCapacity = 1 << 20;

  void SetUp() override {
    region_.Initialize(memory_, kCapacity);
    region_.Enable();
  }
  uint64 Offset(const void* block) const { return static_cast<const uint8*>(block) - memory_; }

  alignas(64) uint8 memory_[kCapacity];
  PersistentRegion region_;
};

TEST_F(PersistentRegionTest, BumpsInSixteenByteSteps) {
  EXPECT_EQ(region_.TryBump(10, 0), memory_);
  EXPECT_EQ(region_.TryBump(10, 0), memory_ + 16);
  EXPECT_EQ(region_.BytesUsed(), 32u);
  EXPECT_EQ(region_.TryBump(17, 8), memory_ + 32);
  EXPECT_EQ(region_.BytesUsed(), 64u);
}

TEST_F(PersistentRegionTest, ZeroBytesStillTakeRoom) {
  void* first = region_.TryBump(0, 0);
  void* second = region_.TryBump(0, 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(region_.BytesUsed(), 32u);
}

TEST_F(PersistentRegionTest, OverAlignedBlocksStartAligned) {
  ASSERT_NE(region_.TryBump(10, 0), nullptr);  // the offset is now 16
  void* aligned = region_.TryBump(100, 256);
  ASSERT_NE(aligned, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 256, 0u);
  EXPECT_EQ(region_.BytesUsed(), Offset(aligned) + 256);
  // The address is aligned even when the base is not aligned that far.
  void* page = region_.TryBump(1, 4096);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(page) % 4096, 0u);
}

TEST_F(PersistentRegionTest, RefusesWhatDoesNotFitAndKeepsTheOffset) {
  ASSERT_NE(region_.TryBump(kCapacity - 32, 0), nullptr);
  EXPECT_EQ(region_.TryBump(33, 0), nullptr);
  EXPECT_EQ(region_.BytesUsed(), kCapacity - 32);
  // What the refused request did not take is still there for a smaller one.
  EXPECT_EQ(region_.TryBump(32, 0), memory_ + kCapacity - 32);
  EXPECT_EQ(region_.TryBump(1, 0), nullptr);
  EXPECT_EQ(region_.TryBump(~uint64{0} - 8, 0), nullptr);
  EXPECT_EQ(region_.BytesUsed(), kCapacity);
}

TEST_F(PersistentRegionTest, DisabledRegionServesNothing) {
  region_.Disable();
  EXPECT_FALSE(region_.IsActive());
  EXPECT_EQ(region_.TryBump(10, 0), nullptr);
  EXPECT_EQ(region_.BytesUsed(), 0u);
  region_.Enable();
  EXPECT_EQ(region_.TryBump(10, 0), memory_);
}

TEST_F(PersistentRegionTest, ContainsExactlyItsRange) {
  EXPECT_TRUE(region_.Contains(memory_));
  EXPECT_TRUE(region_.Contains(memory_ + kCapacity - 1));
  EXPECT_FALSE(region_.Contains(memory_ + kCapacity));
  EXPECT_FALSE(region_.Contains(memory_ - 1));
}

TEST_F(PersistentRegionTest, SecondInitializeIsACheckedError) {
  ScopedCheckThrows checks;
  EXPECT_THROW(region_.Initialize(memory_, 64), CheckFailedError);
}

TEST(PersistentRegionEmpty, NoRegionServesNothing) {
  PersistentRegion region;
  EXPECT_FALSE(region.IsActive());
  region.Enable();
  EXPECT_FALSE(region.IsActive());
  EXPECT_EQ(region.TryBump(10, 0), nullptr);
  EXPECT_FALSE(region.Contains(&region));
}

// Eight threads bump at once until the region is full: every block is its own, the offset is
// exactly what the blocks took, and the requests that came too late were refused.
TEST_F(PersistentRegionTest, ThreadsBumpingAtOnceGetDisjointBlocks) {
  constexpr int kThreads = 8;
  constexpr uint64 kBlock = 48;
  std::vector<std::vector<uint8*>> blocks(kThreads);
  std::atomic<int> refused{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) {
      }
      for (;;) {
        auto* block = static_cast<uint8*>(region_.TryBump(kBlock - t, 0));
        if (block == nullptr) break;
        blocks[t].push_back(block);
      }
      refused.fetch_add(1);
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();

  std::vector<uint8*> all;
  for (const auto& list : blocks) all.insert(all.end(), list.begin(), list.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all.size(), kCapacity / kBlock);
  for (size_t i = 1; i < all.size(); ++i) ASSERT_GE(all[i] - all[i - 1], int64_t{kBlock});
  EXPECT_EQ(region_.BytesUsed(), all.size() * kBlock);
  EXPECT_EQ(refused.load(), kThreads);
}

}  // namespace
}  // namespace keel
