#include "keel/tasks/per_thread_bundle_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "keel/base/check_testing.h"

namespace keel {
namespace {

// Pools live as long as the process, as the library's own do.
PerThreadBundlePool& Pool() {
  static PerThreadBundlePool pool(64);
  return pool;
}

std::vector<void*> TakeBlocks(int n) {
  std::vector<void*> blocks(n);
  for (void*& block : blocks) block = Pool().Take();
  return blocks;
}

TEST(PerThreadBundlePoolTest, BlocksAreDistinctAndComeBackAfterBeingGivenBack) {
  const std::vector<void*> first = TakeBlocks(100);
  const std::set<void*> distinct(first.begin(), first.end());
  EXPECT_EQ(distinct.size(), first.size());
  for (void* block : first) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    std::memset(block, 0xab, 64);  // the whole block is the caller's
  }
  for (void* block : first) Pool().GiveBack(block);
  const std::vector<void*> second = TakeBlocks(100);
  for (void* block : second) EXPECT_EQ(distinct.count(block), 1u);
  for (void* block : second) Pool().GiveBack(block);
}

TEST(PerThreadBundlePoolTest, AThreadThatEndsHandsBackItsPartUsedBundle) {
  ScopedCheckThrows throws;  // a wrong bundle count would fail a check in Take
  std::vector<void*> given, kept;
  std::thread owner([&] {
    std::vector<void*> blocks = TakeBlocks(40);
    // Giving back 20 of 40 leaves a full spare bundle and a current one of 12.
    given.assign(blocks.begin(), blocks.begin() + 20);
    kept.assign(blocks.begin() + 20, blocks.end());
    for (void* block : given) Pool().GiveBack(block);
  });
  owner.join();
  std::set<void*> returned(given.begin(), given.end());
  std::thread other([&] {
    // Everything the ended thread cached is handed out again, part-used bundle included.
    std::vector<void*> blocks = TakeBlocks(200);
    for (void* block : blocks) returned.erase(block);
    for (void* block : blocks) Pool().GiveBack(block);
  });
  other.join();
  EXPECT_TRUE(returned.empty());
  for (void* block : kept) Pool().GiveBack(block);
}

TEST(PerThreadBundlePoolTest, TooSmallBlocksAreACheckedError) {
  ScopedCheckThrows throws;
  EXPECT_THROW(PerThreadBundlePool(8), CheckFailedError);
}

}  // namespace
}  // namespace keel
