#include "keel/io/read/block_read_scheduler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "keel/containers/counted_ref.h"
#include "keel/memory/block_buffer_pool.h"
#include "keel/memory/block_pool_settings.h"
#include "keel/memory/block_pool_settings_testing.h"
#include "keel/memory/recent_block_cache.h"

namespace keel {
namespace {

constexpr uint64 kMegabyte = 1048576;
constexpr uint64 kBlock = 262144;

int64 CountBuffers(const BlockBufferPool& pool) {
  int64 count = 0;
  for (const BlockBufferPool::Node* node = pool.freeBlocks; node != nullptr; node = node->next)
    ++count;
  return count;
}

// The free list runs from the last buffer of the storage down to the first.
void ExpectBuffersLastFirst(const BlockBufferPool& pool, int64 count, uint64 blockBytes) {
  ASSERT_EQ(CountBuffers(pool), count);
  int64 index = count - 1;
  for (const BlockBufferPool::Node* node = pool.freeBlocks; node != nullptr; node = node->next) {
    ASSERT_EQ(node->block, pool.storage + index * blockBytes) << index;
    --index;
  }
}

void ExpectEntriesInBlockOrder(const RecentBlockCache& cache, int64 count) {
  int64 index = 0;
  const RecentBlockCache::Entry* previous = &cache.head;
  for (const RecentBlockCache::Entry* entry = cache.head.next; entry != &cache.tail;
       entry = entry->next) {
    ASSERT_EQ(entry->prev, previous);
    ASSERT_EQ(entry->block, cache.storage + index * cache.blockBytes);
    ASSERT_EQ(entry->key, -1);
    ASSERT_EQ(entry->busy, 0);
    previous = entry;
    ++index;
  }
  EXPECT_EQ(cache.tail.prev, previous);
  EXPECT_EQ(index, count);
}

TEST(BlockBufferPoolTest, SixteenMegabytesGiveSixtyFourBuffersLastFirst) {
  BlockBufferPool pool;
  pool.Initialize(16 * kMegabyte, kBlock, 4096);
  ASSERT_NE(pool.storage, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(pool.storage) % 4096, 0u);
  ExpectBuffersLastFirst(pool, 64, kBlock);
  // Every buffer is usable memory of its own.
  for (BlockBufferPool::Node* node = pool.freeBlocks; node != nullptr; node = node->next) {
    std::memset(node->block, 0xA5, kBlock);
  }
}

TEST(BlockBufferPoolTest, PartialBufferIsLeftOutAndTooLittleStillGivesTwo) {
  BlockBufferPool partial;
  partial.Initialize(3 * 1024 + 1000, 1024, 0);
  ExpectBuffersLastFirst(partial, 3, 1024);

  // Fewer than two buffers would leave reads waiting for ever.
  for (uint64 total : {uint64(0), uint64(1023), uint64(1024)}) {
    BlockBufferPool small;
    small.Initialize(total, 1024, 16);
    ASSERT_NE(small.storage, nullptr) << total;
    EXPECT_EQ(small.bufferCount, 2u);
    ExpectBuffersLastFirst(small, 2, 1024);
  }
}

TEST(RecentBlockCacheTest, EntriesLieInBlockOrderBetweenTheEnds) {
  RecentBlockCache cache;
  cache.Initialize(kMegabyte, kBlock);
  EXPECT_FALSE(cache.IsOff());
  EXPECT_EQ(cache.blockBytes, kBlock);
  ExpectEntriesInBlockOrder(cache, 4);
}

TEST(RecentBlockCacheTest, NoEntryFittingLeavesTheCacheOff) {
  RecentBlockCache cache;
  cache.Initialize(0, kBlock);
  EXPECT_TRUE(cache.IsOff());
  EXPECT_EQ(cache.blockBytes, kBlock);
  EXPECT_EQ(cache.head.next, &cache.tail);
  EXPECT_EQ(cache.tail.prev, &cache.head);
}

// Entries are reused least recently used first; a short block is kept and served with its
// own length only.
TEST(RecentBlockCacheTest, StoredBlocksServeLaterReadsOfTheSameLength) {
  RecentBlockCache cache;
  cache.Initialize(4 * 1024, 1024);
  std::vector<uint8> block(1024), out(1024, 0);
  for (int i = 0; i < 1024; ++i) block[i] = uint8(i * 3);
  EXPECT_FALSE(cache.TryRead(1, out.data(), 1024));
  cache.Store(1, block.data(), 1024);
  EXPECT_TRUE(cache.TryRead(1, out.data(), 1024));
  EXPECT_EQ(out, block);
  cache.Store(2, block.data(), 500);  // a file's short last block
  std::fill(out.begin(), out.end(), uint8(0xEE));
  EXPECT_FALSE(cache.TryRead(2, out.data(), 1024));
  EXPECT_TRUE(cache.TryRead(2, out.data(), 500));
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 500, block.begin()));
  EXPECT_EQ(out[500], 0xEE);  // nothing past the stored length
  for (int64 key = 3; key <= 5; ++key) cache.Store(key, block.data(), 1024);
  EXPECT_EQ(cache.HeldCount(), 4);
  EXPECT_FALSE(cache.TryRead(1, out.data(), 1024));  // the least recently used went
  EXPECT_TRUE(cache.TryRead(2, out.data(), 500));
  RecentBlockCache off;
  off.Initialize(0, 1024);
  off.Store(1, block.data(), 1024);
  EXPECT_FALSE(off.TryRead(1, out.data(), 1024));
}

int32 CountScratch(const BlockReadScheduler& scheduler) {
  int32 count = 0;
  for (const ChunkScratchBuffer* s = scheduler.freeScratch; s != nullptr; s = s->next) {
    EXPECT_EQ(s->capacity, 0u);
    EXPECT_EQ(s->data, nullptr);
    ++count;
  }
  return count;
}

TEST(BlockReadSchedulerTest, StartCarvesThePoolsFromTheSettings) {
  internal::ScopedBlockPoolSettings keep;
  const struct {
    int32 blockKilobytes;
    int32 poolMegabytes;
    int32 alignment;
    int32 cacheMegabytes;
    int32 scratch;
    int64 blockBytes;
    int64 buffers;
    uint32 storageAlignment;
    int64 cacheEntries;
    int32 scratchRecords;
  } cases[] = {
      {0, 16, 4096, 0, -1, 262144, 64, 4096, 0, 4},  // the examples: 256 KiB, 64, none, 4
      {-3, -1, 0, -2, 0, 262144, 64, 4096, 0, 4},    // non-positive values take defaults
      {64, 1, 3, 1, 2, 65536, 16, 4096, 16, 2},      // alignment 3 is refused
      {1024, 3, 65536, 2, 1, 1048576, 3, 65536, 2, 1},
      {4096, 1, 16, 1, 1, 4194304, 2, 16, 0, 1},  // blocks larger than the pool: two kept
  };
  for (const auto& c : cases) {
    readBlockKilobytes = c.blockKilobytes;
    blockBufferPoolMegabytes = c.poolMegabytes;
    blockBufferPoolAlignment = c.alignment;
    recentBlockCacheMegabytes = c.cacheMegabytes;
    chunkScratchBufferCount = c.scratch;
    BlockReadScheduler scheduler(nullptr, nullptr, nullptr, nullptr, false);
    scheduler.Start();
    SCOPED_TRACE(c.blockKilobytes);
    EXPECT_EQ(scheduler.readBlockSize, c.blockBytes);
    ExpectBuffersLastFirst(scheduler.blockBuffers, c.buffers, uint64(c.blockBytes));
    if (c.storageAlignment != 0) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(scheduler.blockBuffers.storage) % c.storageAlignment,
                0u);
    }
    EXPECT_EQ(scheduler.recentBlocks.blockBytes, uint64(c.blockBytes));
    EXPECT_EQ(scheduler.recentBlocks.IsOff(), c.cacheEntries == 0);
    ExpectEntriesInBlockOrder(scheduler.recentBlocks, c.cacheEntries);
    EXPECT_EQ(CountScratch(scheduler), c.scratchRecords);
  }
}

// A listener bound weakly to an object, which counts what it is told.
struct WeakMismatchListener : WeakSelfReference<WeakMismatchListener, RefMode::kThreadSafe> {
  bool Heard(const DigestMismatchReport*) {
    heard.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  std::atomic<int> heard{0};
};

// Mismatches are told on task workers while the objects of weak listeners go on other threads:
// a listener whose object has gone is dropped, never called without it. Each round drops the
// object while another thread broadcasts.
TEST(DigestMismatchListenersTest, AWeakListenerWhoseObjectGoesDuringABroadcastIsDropped) {
  const DigestMismatchReport report{};
  for (int round = 0; round < 2000; ++round) {
    DigestMismatchListeners listeners;
    CountedRef<WeakMismatchListener, RefMode::kThreadSafe> owner =
        MakeCounted<WeakMismatchListener, RefMode::kThreadSafe>();
    listeners.Add(DigestMismatchListeners::Listener::BindWeakObjectMethod(owner.Get(), &WeakMismatchListener::Heard));
    std::atomic<int> broadcasts{0};
    std::thread broadcaster([&] {
      while (listeners.Count() > 0) {
        listeners.Broadcast(&report);
        broadcasts.fetch_add(1, std::memory_order_relaxed);
      }
    });
    // Dropped after a varying number of broadcasts, so that it meets each step of one.
    while (broadcasts.load(std::memory_order_relaxed) < 1 + round % 50) {
    }
    EXPECT_GE(owner->heard.load(), 1 + round % 50);
    owner.Release();
    broadcaster.join();
    EXPECT_EQ(listeners.Count(), 0);
  }
}

}  // namespace
}  // namespace keel
