/*
 * Checks size classes, chunk growth and release, misuse and thread sharing through the cache's
 * public calls, and drives the large-block list and the bitmap pool below it directly. The cache
 * tests pass no page source, so they run on real system memory. The list tests use a fake source
 * whose static counters they share, so each one starts by resetting it. Where misuse is expected,
 * a scoped guard makes a failed check arrive as an exception the test can catch.
 */
#include "keel/memory/os_allocation_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "keel/base/address_limit_testing.h"
#include "keel/base/check_testing.h"

namespace keel {
namespace {

constexpr uint64 kMiB = uint64{1} << 20;

// A page source that hands out addresses without memory behind them, records what comes back
// and refuses once more than a budget is out. The lists never touch their blocks.
struct FakePages {
  // Starts on a 64 KiB boundary and moves on in whole 64 KiB steps, so every address is aligned.
  // Reset leaves it alone, so no address is handed out twice, even across tests.
  static inline uint64 next = uint64{1} << 40;
  static inline uint64 outstanding = 0;
  static inline uint64 budget = ~uint64{0};
  static inline std::vector<std::pair<uint64, uint64>> freed;
  static inline int refusals = 0;

  static void* Allocate(uint64 size) {
    // A refusal changes neither outstanding nor next, so the same request can succeed once enough
    // has been freed.
    if (outstanding + size > budget) {
      ++refusals;
      return nullptr;
    }
    outstanding += size;
    const uint64 block = next;
    next += (size + 65535) / 65536 * 65536;
    return reinterpret_cast<void*>(block);
  }
  static void Free(void* block, uint64 size) {
    // The caller's size is taken as given; the budget stays right only if it equals the size
    // passed to Allocate.
    outstanding -= size;
    freed.emplace_back(reinterpret_cast<uint64>(block), size);
  }
  static void Reset() {
    outstanding = 0;
    budget = ~uint64{0};
    freed.clear();
    refusals = 0;
  }
};
const OsPageSource kFakeSource{&FakePages::Allocate, &FakePages::Free};

TEST(OsAllocationCacheTest, ClassOfSize) {
  struct Case {
    uint64 size;
    uint32 cls;
  };
  // Both sides of each boundary: 65536 gives 131071 / 65536 - 1 = 0, while 65537 gives 131072 /
  // 65536 - 1 = 1.
  const Case cases[] = {{0, 0},        {1, 0},        {65536, 0},
                        {65537, 1},    {4 * kMiB, 63}, {4 * kMiB + 1, OsAllocationCache::kClassCount}};
  for (const Case& c : cases) EXPECT_EQ(OsAllocationCache::ClassOfSize(c.size), c.cls) << c.size;
  EXPECT_EQ(OsAllocationCache::ClassBlockSize(63), 4 * kMiB);
}

TEST(OsAllocationCacheTest, ScalePoolCountGrowsShrinksAndSaturates) {
  static_assert(ChunkGrowthFactor == 2.0f, "the cases below assume a factor of 2");
  struct Case {
    int32 count;
    bool grow;
    int32 result;
  };
  constexpr int32 kMax = std::numeric_limits<int32>::max();
  // Halving 3 gives 1.5, which the floor lifts to 2; halving 5 gives 2.5, cut to 2. kMax / 2 + 1
  // is 1073741824, whose double is one more than an int32 holds, so it saturates.
  const Case cases[] = {{128, true, 256}, {256, false, 128}, {3, false, 2},
                        {2, false, 2},    {5, false, 2},     {kMax / 2 + 1, true, kMax},
                        {kMax, true, kMax}};
  for (const Case& c : cases) {
    // Slot 0 is a neighbour that must stay 0, which shows that only the indexed count is written.
    int32 counts[2] = {0, c.count};
    EXPECT_EQ(ScalePoolCount(counts, 1, c.grow), c.result) << c.count << " " << c.grow;
    EXPECT_EQ(counts[1], c.result);
    EXPECT_EQ(counts[0], 0);
  }
}

TEST(OsAllocationCacheTest, BlocksComeFromTheirClassAlignedAndZeroed) {
  OsAllocationCache cache;
  // The starting limits match 8 MiB divided by the block size: 128 of 64 KiB, 42 of 192 KiB (42.67
  // cut down) and 2 of 4 MiB.
  EXPECT_EQ(cache.ChunkCountLimit(0), 128);
  EXPECT_EQ(cache.ChunkCountLimit(2), 42);
  EXPECT_EQ(cache.ChunkCountLimit(63), 2);
  void* keep = cache.Allocate(1);
  uint8* a = static_cast<uint8*>(cache.Allocate(65536));
  uint8* b = static_cast<uint8*>(cache.Allocate(65537));
  uint8* zero = static_cast<uint8*>(cache.Allocate(0));
  for (void* p : {keep, static_cast<void*>(a), static_cast<void*>(b), static_cast<void*>(zero)}) {
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uint64>(p) % 65536, 0u);
  }
  uint64 counts[4];
  ASSERT_EQ(cache.ChunkBlockCounts(0, counts, 4), 1u);
  EXPECT_EQ(counts[0], 256u);
  ASSERT_EQ(cache.ChunkBlockCounts(1, counts, 4), 1u);
  EXPECT_EQ(counts[0], 128u);
  // Sizes 1, 65536 and 0 all landed in class 0, leaving 253 of its 256 blocks free; class 1 has
  // 127 of 128 free. Together that is 33,226,752 bytes.
  EXPECT_EQ(cache.FreeBytesInChunks(), (256 - 3) * 65536 + 127 * 131072u);
  // Dirties the block first, so that the zeros read after its reuse prove the old pages are gone.
  std::memset(a, 0xAB, 65536);
  std::memset(b, 0xCD, 65537);
  cache.Free(a, 65536);
  // The lowest free block comes back first, its pages given back to the system.
  uint8* again = static_cast<uint8*>(cache.Allocate(100));
  EXPECT_EQ(again, a);
  for (uint64 i = 0; i < 65536; i += 4096) ASSERT_EQ(again[i], 0) << i;
  // The size passed is the one from the latest request, 100, not the 65536 of the block's first
  // use; both map to class 0.
  cache.Free(again, 100);
  cache.Free(b, 65537);
  cache.Free(zero, 0);
  cache.Free(keep, 1);
  EXPECT_EQ(cache.ChunkBlockCounts(0, counts, 4), 0u);
  EXPECT_EQ(cache.FreeBytesInChunks(), 0u);
}

TEST(OsAllocationCacheTest, ChunkCountsGrowByTheFactorAndShrinkWhenAChunkEmpties) {
  OsAllocationCache cache;
  std::vector<void*> first;
  // The starting limit of 128 is doubled before the first chunk is made, so these 256 requests
  // fill that chunk exactly and the next one needs a second chunk.
  for (int i = 0; i < 256; ++i) first.push_back(cache.Allocate(65536));
  EXPECT_EQ(cache.ChunkCountLimit(0), 256);
  void* second = cache.Allocate(65536);
  uint64 counts[4];
  ASSERT_EQ(cache.ChunkBlockCounts(0, counts, 4), 2u);
  EXPECT_EQ(counts[0], 512u);
  EXPECT_EQ(counts[1], 256u);
  EXPECT_EQ(cache.ChunkCountLimit(0), 512);
  // Emptying the newer chunk releases it at once and divides the count.
  cache.Free(second, 65536);
  ASSERT_EQ(cache.ChunkBlockCounts(0, counts, 4), 1u);
  EXPECT_EQ(counts[0], 256u);
  EXPECT_EQ(cache.ChunkCountLimit(0), 256);
  // Only the last of these frees empties the chunk, and that halves the limit once, from 256 back
  // to its starting 128.
  for (void* p : first) cache.Free(p, 65536);
  EXPECT_EQ(cache.ChunkBlockCounts(0, counts, 4), 0u);
  EXPECT_EQ(cache.ChunkCountLimit(0), 128);

  // The largest class starts at 2: chunks of 4, and releasing one goes back to 2, no lower.
  void* big = cache.Allocate(4 * kMiB);
  ASSERT_EQ(cache.ChunkBlockCounts(63, counts, 4), 1u);
  EXPECT_EQ(counts[0], 4u);
  cache.Free(big, 4 * kMiB);
  EXPECT_EQ(cache.ChunkCountLimit(63), 2);
}

TEST(OsAllocationCacheTest, ChunkGrowthIsCapped) {
  // The chunks come to 1,020 blocks of 4 MiB.
  KEEL_SKIP_WITHOUT_ADDRESS_SPACE(uint64{1020} * 4 * kMiB);
  OsAllocationCache cache;
  const int32 cap = OsAllocationCache::MaxChunkBlocks(63);
  EXPECT_EQ(cap, 256);
  std::vector<void*> blocks;
  uint64 counts[16];
  // Chunks of 4, 8, ... 256 blocks, then two more at the cap: address space only, never touched.
  while (cache.ChunkBlockCounts(63, counts, 16) < 9) blocks.push_back(cache.Allocate(4 * kMiB));
  ASSERT_EQ(cache.ChunkBlockCounts(63, counts, 16), 9u);
  EXPECT_EQ(counts[0], 256u);
  EXPECT_EQ(counts[1], 256u);
  EXPECT_EQ(counts[2], 256u);
  EXPECT_EQ(counts[3], 128u);
  EXPECT_EQ(counts[8], 4u);
  // The stored limit stops at the cap as well; if it kept doubling, the later releases would halve
  // it from too high a value.
  EXPECT_EQ(cache.ChunkCountLimit(63), cap);
  for (void* p : blocks) cache.Free(p, 4 * kMiB);
  EXPECT_EQ(cache.ChunkBlockCounts(63, counts, 16), 0u);
}

TEST(OsAllocationCacheTest, MisuseIsACheckedError) {
  OsAllocationCache cache;
  // Keeps the class 0 chunk alive after the other block is freed. Without it that free would
  // release the chunk, and the second free would find no chunk of its class and be ignored instead
  // of failing a check.
  void* keep = cache.Allocate(65536);
  uint8* block = static_cast<uint8*>(cache.Allocate(65536));
  uint8* two = static_cast<uint8*>(cache.Allocate(2 * 65536));
  cache.Free(block, 65536);
  {
    ScopedCheckThrows checks;
    EXPECT_THROW(cache.Free(block, 65536), CheckFailedError);       // double free
    // This address is 64 KiB aligned but lies halfway through a 131072-byte block, so alignment
    // alone does not make it valid.
    EXPECT_THROW(cache.Free(two + 65536, 2 * 65536), CheckFailedError);  // inside a block
    EXPECT_THROW(cache.Free(two + 16, 2 * 65536), CheckFailedError);     // off a boundary
  }
  // A block no chunk of its class holds is ignored.
  int outside = 0;
  cache.Free(&outside, 65536);
  // Nothing changed: the chunk is still whole and its locks free.
  EXPECT_EQ(cache.Allocate(65536), block);
  cache.Free(block, 65536);
  cache.Free(two, 2 * 65536);
  cache.Free(keep, 65536);
}

TEST(OsAllocationCacheTest, LargeBlocksAreKeptForTheSameSize) {
  OsAllocationCache cache;
  uint8* block = static_cast<uint8*>(cache.Allocate(5 * kMiB));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<uint64>(block) % 65536, 0u);
  // Writing the last byte shows that the whole 5 MiB is usable.
  block[5 * kMiB - 1] = 1;
  cache.Free(block, 5 * kMiB);
  EXPECT_EQ(cache.CachedLargeBytes(), 5 * kMiB);
  // One byte more than the cached block holds, so it must come from elsewhere; the exact size then
  // gets the cached block back.
  void* larger = cache.Allocate(5 * kMiB + 1);
  EXPECT_NE(larger, block);
  EXPECT_EQ(cache.Allocate(5 * kMiB), block);
  EXPECT_EQ(cache.CachedLargeCount(), 0u);
  cache.Free(block, 5 * kMiB);
  cache.Free(larger, 5 * kMiB + 1);
  EXPECT_EQ(cache.CachedLargeCount(), 2u);
  // Above a quarter of the 64 MiB capacity a block goes straight back.
  void* huge = cache.Allocate(20 * kMiB);
  cache.Free(huge, 20 * kMiB);
  EXPECT_EQ(cache.CachedLargeCount(), 2u);
  cache.ReleaseCachedLargeBlocks();
  EXPECT_EQ(cache.CachedLargeCount(), 0u);
  EXPECT_EQ(cache.CachedLargeBytes(), 0u);
}

TEST(LargeBlockCacheTest, EvictsTheOldestFirstAndKeepsTheCapacity) {
  FakePages::Reset();
  LargeBlockCache list;
  list.source = &kFakeSource;
  std::vector<void*> blocks;
  // All seven are taken before any is freed, so none is a reused block and the addresses differ.
  for (int i = 0; i < 7; ++i) blocks.push_back(LargeBlockCacheAllocate(10 * kMiB, 64 * kMiB, list));
  for (int i = 0; i < 6; ++i) LargeBlockCacheFree(blocks[i], 10 * kMiB, 64, 64 * kMiB, list);
  EXPECT_EQ(list.cachedBytes, 60 * kMiB);
  EXPECT_TRUE(FakePages::freed.empty());
  // A seventh block would make 70 MiB against a capacity of 64, so the oldest is given back and
  // the list stays at 60.
  LargeBlockCacheFree(blocks[6], 10 * kMiB, 64, 64 * kMiB, list);
  ASSERT_EQ(FakePages::freed.size(), 1u);
  EXPECT_EQ(FakePages::freed[0].first, reinterpret_cast<uint64>(blocks[0]));
  EXPECT_EQ(list.count, 6u);
  EXPECT_EQ(list.entries[0].block, blocks[1]);
  EXPECT_EQ(list.entries[5].block, blocks[6]);
  // The entry count bounds the list too.
  LargeBlockCacheFree(LargeBlockCacheAllocate(kMiB, 64 * kMiB, list), kMiB, 3, 64 * kMiB, list);
  EXPECT_EQ(list.count, 3u);
  EXPECT_EQ(list.entries[0].block, blocks[5]);
  // Released in array order.
  FakePages::freed.clear();
  const uint64 before = list.cachedBytes;
  // Copied beforehand, because releasing empties the list.
  const void* order[3] = {list.entries[0].block, list.entries[1].block, list.entries[2].block};
  LargeBlockCacheReleaseAll(list);
  ASSERT_EQ(FakePages::freed.size(), 3u);
  uint64 freedBytes = 0;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(FakePages::freed[i].first, reinterpret_cast<uint64>(order[i]));
    freedBytes += FakePages::freed[i].second;
  }
  EXPECT_EQ(freedBytes, before);
  EXPECT_EQ(list.count, 0u);
  EXPECT_EQ(list.cachedBytes, 0u);
  {
    ScopedCheckThrows checks;
    EXPECT_THROW(LargeBlockCacheFree(nullptr, kMiB, 65, 64 * kMiB, list), CheckFailedError);
  }
}

TEST(LargeBlockCacheTest, RetriesOnceAfterEmptyingTheListWhenTheSystemRefuses) {
  FakePages::Reset();
  LargeBlockCache list;
  list.source = &kFakeSource;
  void* a = LargeBlockCacheAllocate(8 * kMiB, 64 * kMiB, list);
  void* b = LargeBlockCacheAllocate(6 * kMiB, 64 * kMiB, list);
  LargeBlockCacheFree(a, 8 * kMiB, 64, 64 * kMiB, list);
  LargeBlockCacheFree(b, 6 * kMiB, 64, 64 * kMiB, list);
  // The 8 and 6 MiB blocks on the list still count as outstanding. Asking for 7 more makes 21 and
  // is refused once; emptying the list brings the total to 0 and the retry fits.
  FakePages::budget = 16 * kMiB;
  void* c = LargeBlockCacheAllocate(7 * kMiB, 64 * kMiB, list);
  EXPECT_NE(c, nullptr);
  EXPECT_EQ(FakePages::refusals, 1);
  EXPECT_EQ(list.count, 0u);
  EXPECT_EQ(FakePages::freed.size(), 2u);
  // Refused again with the list empty: null.
  EXPECT_EQ(LargeBlockCacheAllocate(12 * kMiB, 64 * kMiB, list), nullptr);
  EXPECT_EQ(FakePages::refusals, 2);
  FakePages::Free(c, 7 * kMiB);
}

TEST(BitmapBlockPoolTest, NineBlocksUseTwoMapBytesAllFree) {
  BitmapBlockPoolHeader* header = CreateBitmapBlockPool(4096, 9);
  ASSERT_NE(header, nullptr);
  BitmapBlockPool& pool = *header->pool;
  EXPECT_EQ(pool.bitmapBytes, 2u);
  EXPECT_EQ(pool.bitmap[0], 0xFF);
  EXPECT_EQ(pool.bitmap[1], 0xFF);
  EXPECT_EQ(pool.freeCount, 9u);
  EXPECT_EQ(reinterpret_cast<uint64>(pool.blocksBase) % 65536, 0u);
  EXPECT_EQ(pool.blocksEnd, pool.blocksBase + 9 * 4096);
  EXPECT_EQ(header->regionBytes % 65536, 0u);
  EXPECT_GE(reinterpret_cast<uint8*>(header) + header->regionBytes, pool.blocksEnd);
  // Lowest first; the bits past the ninth block never count.
  for (uint64 i = 0; i < 9; ++i) EXPECT_EQ(pool.TakeLowestFree(), i);
  // Seven bits of the second map byte have no block behind them, and a tenth take must not hand
  // one out.
  EXPECT_EQ(pool.TakeLowestFree(), BitmapBlockPool::kNone);
  // Returned in the order 8, 3 but taken as 3, 8: position decides, not the order of return.
  pool.ReturnBlock(8);
  pool.ReturnBlock(3);
  EXPECT_EQ(pool.TakeLowestFree(), 3u);
  EXPECT_EQ(pool.TakeLowestFree(), 8u);
  {
    ScopedCheckThrows checks;
    // Block 5 is still taken, so this return is valid and only the repeat fails.
    pool.ReturnBlock(5);
    EXPECT_THROW(pool.ReturnBlock(5), CheckFailedError);
    EXPECT_THROW(pool.ReturnBlock(9), CheckFailedError);
  }
  std::memset(pool.blocksBase, 0x5A, 9 * 4096);
  ReleaseBitmapBlockPool(header);

  EXPECT_EQ(CreateBitmapBlockPool(0, 4), nullptr);
  EXPECT_EQ(CreateBitmapBlockPool(4096, 0), nullptr);
  EXPECT_EQ(CreateBitmapBlockPool(4096, -1), nullptr);
  // This asks for 2^60 bytes, far more than can be reserved, and must give null.
  EXPECT_EQ(CreateBitmapBlockPool(uint64{1} << 40, 1 << 20), nullptr);
}

TEST(BitmapBlockPoolTest, ScansWholeWordsThenBytes) {
  BitmapBlockPoolHeader* header = CreateBitmapBlockPool(65536, 100);
  ASSERT_NE(header, nullptr);
  BitmapBlockPool& pool = *header->pool;
  // 100 bits need 13 bytes: one 8-byte word and five left over. Blocks 70 and 99 have their bits
  // in bytes 8 and 12, past that word.
  EXPECT_EQ(pool.bitmapBytes, 13u);
  for (uint64 i = 0; i < 100; ++i) ASSERT_EQ(pool.TakeLowestFree(), i);
  pool.ReturnBlock(99);
  pool.ReturnBlock(70);
  EXPECT_EQ(pool.TakeLowestFree(), 70u);
  EXPECT_EQ(pool.TakeLowestFree(), 99u);
  EXPECT_EQ(pool.freeCount, 0u);
  ReleaseBitmapBlockPool(header);
}

TEST(OsAllocationCacheTest, ThreadsShareTheClasses) {
  OsAllocationCache cache;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&cache, t] {
      std::vector<std::pair<uint8*, uint64>> live;
      for (int i = 0; i < 300; ++i) {
        // Nine sizes from 40000 to 360000 bytes, spread over classes 0 to 5, so the threads keep
        // meeting on the same class locks.
        const uint64 size = (static_cast<uint64>(t * 7 + i) % 9 + 1) * 40000;
        uint8* p = static_cast<uint8*>(cache.Allocate(size));
        ASSERT_NE(p, nullptr);
        // The first and last bytes carry the thread's number; a block given to two threads at once
        // could show the wrong one when checked before its free.
        p[0] = static_cast<uint8>(t);
        p[size - 1] = static_cast<uint8>(t);
        live.emplace_back(p, size);
        // Every third round frees a block from the middle of the list, so frees mix with
        // allocations and 200 blocks remain per thread at the end.
        if (i % 3 == 2) {
          auto [q, s] = live[live.size() / 2];
          ASSERT_EQ(q[0], static_cast<uint8>(t));
          ASSERT_EQ(q[s - 1], static_cast<uint8>(t));
          cache.Free(q, s);
          live.erase(live.begin() + static_cast<std::ptrdiff_t>(live.size() / 2));
        }
      }
      for (auto [q, s] : live) cache.Free(q, s);
    });
  }
  // The threads hold the cache by reference, so they must finish before it is read and destroyed.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(cache.FreeBytesInChunks(), 0u);
}

}  // namespace
}  // namespace keel
