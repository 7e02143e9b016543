#include "keel/memory/lock_free_link_pool.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "keel/memory/internal/link_pool_inspection.h"

namespace keel {
namespace {

using lock_free_internal::CachedLinkCount;
using lock_free_internal::CountSharedBundles;
using lock_free_internal::NextNewLinkIndex;
using lock_free_internal::SharedBundleCounts;

TEST(LockFreeLinkPoolTest, LinksAreDistinctNonZeroAndCleared) {
  std::set<uint32> seen;
  std::vector<uint32> links;
  for (int i = 0; i < 300; ++i) {
    const uint32 index = LockFreeLinkPool::AllocateLink();
    EXPECT_GE(index, 1u);
    EXPECT_TRUE(seen.insert(index).second) << index;
    EXPECT_EQ(LockFreeLinkPool::Link(index)->Payload(), nullptr);
    LockFreeLinkPool::Link(index)->SetPayload(&seen);
    links.push_back(index);
  }
  for (uint32 index : links) LockFreeLinkPool::FreeLink(index);
  // Freed links come back from the cache without the old payload.
  for (int i = 0; i < 300; ++i) {
    const uint32 index = LockFreeLinkPool::AllocateLink();
    EXPECT_EQ(seen.count(index), 1u);
    EXPECT_EQ(LockFreeLinkPool::Link(index)->Payload(), nullptr);
    links[i] = index;
  }
  for (uint32 index : links) LockFreeLinkPool::FreeLink(index);
}

TEST(LockFreeLinkPoolTest, AThreadKeepsAtMostTwoBundlesAndHandsBackTheRestWhenItEnds) {
  std::vector<uint32> links(200);
  for (uint32& index : links) index = LockFreeLinkPool::AllocateLink();
  const SharedBundleCounts before = CountSharedBundles();
  SharedBundleCounts whileRunning{};
  int32 cached = 0;
  std::thread freer([&] {
    for (uint32 index : links) LockFreeLinkPool::FreeLink(index);
    cached = CachedLinkCount();
    whileRunning = CountSharedBundles();
  });
  freer.join();
  // 200 frees: two whole bundles of 64 went to the shared list, 64 + 8 stayed in the cache.
  EXPECT_EQ(cached, 72);
  EXPECT_EQ(whileRunning.bundles - before.bundles, 2);
  EXPECT_EQ(whileRunning.links - before.links, 128);
  // When the thread ended, its cache went back too: all 200 links are shared again.
  const SharedBundleCounts after = CountSharedBundles();
  EXPECT_EQ(after.bundles - before.bundles, 4);
  EXPECT_EQ(after.links - before.links, 200);
}

TEST(LockFreeLinkPoolTest, ThreadsThatComeAndGoReuseTheSameLinks) {
  const uint32 start = NextNewLinkIndex();
  for (int round = 0; round < 50; ++round) {
    std::thread worker([] {
      std::vector<uint32> links(150);
      for (uint32& index : links) index = LockFreeLinkPool::AllocateLink();
      for (uint32 index : links) LockFreeLinkPool::FreeLink(index);
    });
    worker.join();
  }
  // Stranded caches would need 50 × 128 new links; returned ones need at most a few bundles.
  EXPECT_LE(NextNewLinkIndex() - start, 4u * LockFreeLinkPool::kBundleSize);
}

TEST(LockFreeLinkPoolDeathTest, RunningPastTheLastLinkIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        // Make the end reachable: one new bundle fits below the limit, the next does not.
        lock_free_internal::SetNextNewLinkIndex(LockFreeLinkPool::kMaxLinks -
                                                LockFreeLinkPool::kBundleSize);
        for (int i = 0; i < (1 << 24); ++i) LockFreeLinkPool::AllocateLink();
      },
      "link pool exhausted: more than 67108864 links");
}

}  // namespace
}  // namespace keel
