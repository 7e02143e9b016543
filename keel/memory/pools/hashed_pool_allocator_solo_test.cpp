// One HashedPoolAllocator serves every test of this program: a process may hold only one.
#include "keel/memory/pools/hashed_pool_allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "keel/base/virtual_memory.h"
#include "keel/base/wide_format.h"
#include "keel/diagnostics/log_device.h"
#include "keel/memory/allocator_statistics.h"
#include "keel/memory/pools/pool_fork_testing.h"

namespace keel {
namespace {

using Pool = HashedPoolAllocator;

// The static is set up once, on the first call from any thread, and is never deleted, so the pool
// outlives every thread that still hands a cache back. What one test leaves in it is there for the
// next, which is why the tests compare figures before and after.
Pool& Shared() {
  static Pool* allocator = new Pool();
  return *allocator;
}

// Clearing the low address bits gives the start of the page around a block, which works only
// because kPageBytes is a power of two.
uint8* PageOf(const void* block) {
  return reinterpret_cast<uint8*>(reinterpret_cast<uint64>(block) & ~(Pool::kPageBytes - 1));
}

// Runs body on a thread of its own that never sets a cache up: every call takes the locked paths.
template <typename Body>
void OnUncachedThread(Body body) {
  std::thread thread(body);
  // The join lets a body capture locals by reference. An ASSERT that fails inside the body leaves
  // the body alone; the test that called goes on after this line.
  thread.join();
}

TEST(HashedPoolAllocatorTest, ClassesAndTheSmallLargeBoundary) {
  Pool& pool = Shared();
  EXPECT_TRUE(pool.HandlesOwnLocking());
  for (uint32 k = 0; k < Pool::kClassCount; ++k) {
    // Sizes in steps of 16 keep blocks 16-byte aligned, and strictly rising sizes give each
    // request one smallest class that fits.
    EXPECT_EQ(pool.ClassBlockSize(k) % 16, 0u);
    if (k > 0) {
      EXPECT_GT(pool.ClassBlockSize(k), pool.ClassBlockSize(k - 1));
    }
  }
  EXPECT_EQ(pool.ClassBlockSize(0), 16u);
  EXPECT_EQ(pool.ClassBlockSize(44), 32752u);
  // The byte limit rounds up: 262,144 / 32,752 is just over 8, so the largest class gets 9.
  EXPECT_EQ(pool.CacheListLimitOf(0), 64u);
  EXPECT_EQ(pool.CacheListLimitOf(44), 9u);  // a list is full at 64 blocks or 256 KiB
  struct Case {
    uint64 size;
    uint32 alignment;
    bool small;
    uint64 rounded;
  };
  // Both sides of each boundary: size 0 still gets a 16-byte block, and 32,752 bytes are pooled at
  // alignment 16 but become a large block at alignment 32. Large sizes round up to 65,536-byte
  // steps, so 200,000 needs four of them, 262,144.
  const Case cases[] = {{0, 0, true, 16},          {17, 16, true, 32},
                        {1025, 0, true, 1248},      {32752, 16, true, 32752},
                        {32752, 32, false, 65536},  {32753, 0, false, 65536},
                        {0, 64, false, 65536},      {200000, 0, false, 262144}};
  for (const Case& c : cases) {
    EXPECT_EQ(pool.RoundedBlockSize(c.size, c.alignment), c.rounded) << c.size;
    uint8* block = static_cast<uint8*>(pool.Allocate(c.size, c.alignment));
    ASSERT_NE(block, nullptr);
    // Only a large block may start on a page boundary. Free can tell the two kinds apart by
    // address only while no pooled block lies there.
    EXPECT_EQ(reinterpret_cast<uint64>(block) % Pool::kPageBytes == 0, !c.small) << c.size;
    if (c.alignment != 0) {
      EXPECT_EQ(reinterpret_cast<uint64>(block) % c.alignment, 0u);
    }
    uint64 size = 0;
    ASSERT_TRUE(pool.BlockSizeOf(block, &size));
    EXPECT_EQ(size, c.rounded) << c.size;
    // Writing all requested bytes before the page state is read shows that the block does not
    // overlap the pool's own records.
    if (c.size != 0) std::memset(block, 0x11, c.size);
    EXPECT_EQ(pool.PageState(block), c.small ? Pool::kPageRecordPooled : Pool::kPageRecordLarge);
    pool.Free(block);
  }
  pool.Free(nullptr);
  uint64 size = 0;
  EXPECT_FALSE(pool.BlockSizeOf(nullptr, &size));
}

// The same reallocations through the cache paths and through the locked paths.
void CheckReallocations(Pool& pool) {
  // The next smaller class is 896, so this block stays in place for new sizes from 897 to 1,024.
  uint8* block = static_cast<uint8*>(pool.Allocate(1000, 0));  // the 1,024 class
  std::memset(block, 0x42, 1000);
  EXPECT_EQ(pool.Reallocate(block, 1024, 0), block);
  EXPECT_EQ(pool.Reallocate(block, 897, 0), block);
  // At or below the next smaller class (896) it moves, keeping its bytes.
  uint8* smaller = static_cast<uint8*>(pool.Reallocate(block, 896, 0));
  ASSERT_NE(smaller, block);
  uint64 size = 0;
  ASSERT_TRUE(pool.BlockSizeOf(smaller, &size));
  EXPECT_EQ(size, 896u);
  for (int i = 0; i < 896; ++i) ASSERT_EQ(smaller[i], 0x42) << i;
  // Only the first 896 bytes are compared from here on, because the shrink above cut the contents
  // to that length.
  uint8* grown = static_cast<uint8*>(pool.Reallocate(smaller, 5000, 0));
  for (int i = 0; i < 896; ++i) ASSERT_EQ(grown[i], 0x42) << i;

  // Large: the same granularity-rounded size keeps the block, another moves it.
  uint8* large = static_cast<uint8*>(pool.Reallocate(grown, 100000, 0));
  // 100,000 bytes round up to two steps of 65,536, so any size from 65,537 to 131,072 keeps this
  // block, and 131,073 needs a third step.
  ASSERT_TRUE(pool.BlockSizeOf(large, &size));
  EXPECT_EQ(size, 131072u);
  for (int i = 0; i < 896; ++i) ASSERT_EQ(large[i], 0x42) << i;
  EXPECT_EQ(pool.Reallocate(large, 131072, 0), large);
  EXPECT_EQ(pool.Reallocate(large, 65537, 0), large);
  uint8* larger = static_cast<uint8*>(pool.Reallocate(large, 131073, 0));
  ASSERT_NE(larger, large);
  EXPECT_EQ(larger[0], 0x42);
  // Going from large to small copies only the 100 bytes that fit. An address off the page boundary
  // shows that the result is a pooled block.
  uint8* back = static_cast<uint8*>(pool.Reallocate(larger, 100, 0));
  ASSERT_FALSE(reinterpret_cast<uint64>(back) % Pool::kPageBytes == 0);
  EXPECT_EQ(back[0], 0x42);
  EXPECT_EQ(back[99], 0x42);
  // Size 0 frees the block and returns null. If it were not freed, the callers' comparison of
  // BytesInUse would show the difference.
  EXPECT_EQ(pool.Reallocate(back, 0, 0), nullptr);
  EXPECT_EQ(pool.Reallocate(nullptr, 0, 0), nullptr);
  // A null block makes this a plain allocation: 40 bytes land in the 48-byte class.
  void* fresh = pool.Reallocate(nullptr, 40, 0);
  ASSERT_TRUE(pool.BlockSizeOf(fresh, &size));
  EXPECT_EQ(size, 48u);
  pool.Free(fresh);
}

TEST(HashedPoolAllocatorTest, ReallocationThroughTheCache) {
  Pool& pool = Shared();
  // The cache stays attached to the main thread after this test, so later tests that need the
  // locked paths must use OnUncachedThread.
  pool.OnThreadStart();
  ASSERT_NE(pool.CurrentCache(), nullptr);
  const int64 before = pool.BytesInUse();
  CheckReallocations(pool);
  // Freed blocks may still sit in this thread's lists. The figures match because BytesInUse counts
  // blocks held by callers, not cached ones.
  EXPECT_EQ(pool.BytesInUse(), before);
}

TEST(HashedPoolAllocatorTest, ReallocationThroughTheLock) {
  Pool& pool = Shared();
  const int64 before = pool.BytesInUse();
  OnUncachedThread([&] {
    ASSERT_EQ(pool.CurrentCache(), nullptr);
    CheckReallocations(pool);
  });
  EXPECT_EQ(pool.BytesInUse(), before);
}

TEST(HashedPoolAllocatorTest, TheLastBlockOfAPageReturnsThePage) {
  Pool& pool = Shared();
  const uint32 cls = pool.ClassOfSize(21840);  // three blocks a page; no other test uses it
  // A cache would keep the freed blocks in its list, and the page would never become empty at the
  // last Free.
  OnUncachedThread([&] {
    // The counts below are absolute, so they hold only if the class owns no page at the start.
    ASSERT_EQ(pool.PartialPageCount(cls) + pool.FullPageCount(cls), 0u);
    void* blocks[3];
    // 21,000 rounds up to 21,840, and three of these make 65,520 bytes, so the third block fills
    // the page.
    for (void*& b : blocks) b = pool.Allocate(21000, 0);
    uint8* page = PageOf(blocks[0]);
    for (void* b : blocks) EXPECT_EQ(PageOf(b), page);
    EXPECT_EQ(pool.FullPageCount(cls), 1u);
    EXPECT_EQ(pool.PageState(page), Pool::kPageRecordPooled);
    // The first free moves the page from the full pages of its class to the partial ones, where
    // allocation can find it again.
    pool.Free(blocks[1]);
    EXPECT_EQ(pool.PartialPageCount(cls), 1u);
    pool.Free(blocks[0]);
    EXPECT_EQ(pool.PageState(page), Pool::kPageRecordPooled);
    // Read just before the last free, so that the growth checked below comes from this one page.
    const int64 reserved = pool.GetFigures().reservedPageBytes;
    pool.Free(blocks[2]);
    EXPECT_EQ(pool.PageState(page), Pool::kPageRecordUnassigned);
    EXPECT_EQ(pool.PartialPageCount(cls) + pool.FullPageCount(cls), 0u);
    EXPECT_TRUE(pool.CheckHeap());
    // The next block starts a page again, on the page freed, which waited in the reserve.
    EXPECT_EQ(pool.GetFigures().reservedPageBytes, reserved + int64{Pool::kPageBytes});
    void* next = pool.Allocate(21840, 0);
    EXPECT_EQ(PageOf(next), page);
    EXPECT_EQ(pool.PageState(PageOf(next)), Pool::kPageRecordPooled);
    EXPECT_EQ(pool.PartialPageCount(cls), 1u);
    EXPECT_EQ(pool.GetFigures().reservedPageBytes, reserved);
    // This empties the page again and leaves the class without pages, as the check at the start
    // expects if the test is repeated.
    pool.Free(next);
  });
}

// With no reserve an emptied page goes to the large-block list at once, as the next page of any
// class or a large block may take it from there. A process of its own: one pool per process.
TEST(HashedPoolAllocatorTest, WithoutAReserveAnEmptiedPageGoesToTheLargeBlockList) {
  // The threadsafe style starts the program afresh for the child and runs just this test there, so
  // the pool below is the first of its process. A plain fork would inherit the shared pool, and a
  // second one is fatal.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Failed expectations in the child would not reach the parent, so the result travels as the exit
  // code: 3 if the page was listed, 4 if not.
  EXPECT_EXIT(
      {
        Pool& pool = *new Pool(0);
        void* block = pool.AllocateUncached(21000, 0);
        const int64 cached = pool.GetFigures().largeCachedBytes;
        pool.Free(block);
        const Pool::Figures f = pool.GetFigures();
        const bool listed = f.reservedPageBytes == 0 && f.largeCachedBytes == cached + int64{Pool::kPageBytes};
        std::exit(listed ? 3 : 4);
      },
      ::testing::ExitedWithCode(3), "");
}

// Pages idle in the reserve for a period go to the large-block list when the reserve next
// changes. A process of its own: one pool per process.
TEST(HashedPoolAllocatorTest, PagesIdleInTheReserveGoToTheLargeBlockList) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The two sizes belong to different classes and so to different pages, and each free empties one
  // page. The sleep must outlast the period of 0.02 given to the pool. The second free then adds
  // its own page and moves the first on: the reserve still holds one page while the large-block
  // list has grown by one.
  EXPECT_EXIT(
      {
        Pool& pool = *new Pool(16, 0.02f);
        void* first = pool.AllocateUncached(21000, 0);
        void* second = pool.AllocateUncached(100, 0);
        pool.Free(first);
        const Pool::Figures kept = pool.GetFigures();
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        pool.Free(second);  // its page is kept; the one idle since goes on
        const Pool::Figures f = pool.GetFigures();
        const bool aged = kept.reservedPageBytes == int64{Pool::kPageBytes} &&
                          f.reservedPageBytes == int64{Pool::kPageBytes} &&
                          f.largeCachedBytes == kept.largeCachedBytes + int64{Pool::kPageBytes};
        std::exit(aged ? 3 : 4);
      },
      ::testing::ExitedWithCode(3), "");
}

// A class of few blocks a page fills a thread's list from further pages, here those the reserve
// keeps, under one lock: the next allocations need none.
TEST(HashedPoolAllocatorTest, AClassOfFewBlocksAPageFillsTheListFromFurtherPages) {
  Pool& pool = Shared();
  const uint32 cls = pool.ClassOfSize(13000);  // 13,104: five blocks a page; no other test uses it
  const uint32 limit = pool.CacheListLimitOf(cls);
  // 262,144 / 13,104 is just over 20, so the limit is 21. At five blocks a page, filling one list
  // takes blocks from five pages.
  ASSERT_EQ(limit, 21u);
  OnUncachedThread([&] {
    std::vector<void*> blocks;
    // 25 blocks fill exactly five pages, and freeing them without a cache empties all five.
    for (uint32 i = 0; i < 25; ++i) blocks.push_back(pool.Allocate(13000, 0));
    for (void* b : blocks) pool.Free(b);  // five pages into the reserve
  });
  std::thread thread([&] {
    pool.OnThreadStart();
    // Read after the cache is attached, so that any locking done by OnThreadStart is not counted.
    const uint64 entries = pool.LockEntries();
    // This single call obtains 21 blocks: one is returned and 20 stay in the list for the loop
    // below.
    std::vector<void*> blocks{pool.Allocate(13000, 0)};
    EXPECT_EQ(pool.CurrentCache()->Entries()[cls].count, limit - 1);
    const uint64 afterFirst = pool.LockEntries();
    EXPECT_GT(afterFirst, entries);
    for (uint32 i = 1; i < limit; ++i) blocks.push_back(pool.Allocate(13000, 0));
    EXPECT_EQ(pool.LockEntries(), afterFirst);
    // After sorting, equal addresses would be neighbours, so this shows that no block was handed
    // out twice.
    std::sort(blocks.begin(), blocks.end());
    EXPECT_EQ(std::adjacent_find(blocks.begin(), blocks.end()), blocks.end());
    for (void* b : blocks) pool.Free(b);
    // Handing the cache back flushes its list. Otherwise the blocks would still hold their pages
    // when the main thread counts them below.
    pool.OnTaskCompleted();
  });
  thread.join();
  EXPECT_EQ(pool.PartialPageCount(cls) + pool.FullPageCount(cls), 0u);
  EXPECT_TRUE(pool.CheckHeap());
}

TEST(HashedPoolAllocatorTest, ABadPageHeaderIsFatalBeforeAnythingChanges) {
  Pool& pool = Shared();
  // The page comes from the system and not from the pool, so its header holds only what the test
  // writes. The address page + 64 makes the pool look for the header at the page start.
  uint8* page = static_cast<uint8*>(OsAllocatePages(Pool::kPageBytes));
  ASSERT_NE(page, nullptr);
  page[3] = 0xE2;
  const int64 before = pool.BytesInUse();
  // The failing call runs in a child process, so the page and the pool stay usable in the parent
  // for the checks that follow.
  EXPECT_DEATH(pool.Free(page + 64), "check byte 0xe2");
  uint64 size = 0;
  EXPECT_DEATH(pool.BlockSizeOf(page + 64, &size), "check byte");
  // The new size would need a large block, yet the old block's header must be checked before
  // anything is allocated or copied.
  EXPECT_DEATH(pool.Reallocate(page + 64, 40000, 0), "check byte");
  EXPECT_EQ(pool.BytesInUse(), before);
  EXPECT_EQ(page[64], 0);
  OsFreePages(page, Pool::kPageBytes);
}

TEST(HashedPoolAllocatorTest, LargeBlockMisuseIsFatal) {
  Pool& pool = Shared();
  void* block = pool.Allocate(300000, 0);
  pool.Free(block);
  // After the first free the page record is no longer in the state of a live large block, so
  // freeing it again stops the process.
  EXPECT_DEATH(pool.Free(block), "state 0x3941 where 0x17ea");
  void* small = pool.Allocate(100, 0);
  // An address on a page boundary is taken for a large block. The start of a pooled page therefore
  // fails the same state check, with another state found.
  EXPECT_DEATH(pool.Free(PageOf(small)), "state 0xf317 where 0x17ea");
  pool.Free(small);
}

TEST(HashedPoolAllocatorTest, SecondInstanceIsACheckedError) {
  // The shared pool must exist first. If this test ran alone, the pool created in the child would
  // be the first and would be accepted.
  Shared();
  EXPECT_DEATH(new Pool(), "only one HashedPoolAllocator");
}

TEST(HashedPoolAllocatorTest, BundlesPassBetweenThreadsWithoutTheLock) {
  Pool& pool = Shared();
  const uint32 cls = pool.ClassOfSize(700);  // 768: a list is full at 64 blocks
  ASSERT_EQ(pool.CacheListLimitOf(cls), 64u);
  std::vector<void*> blocks;
  std::thread producer([&] {
    pool.OnThreadStart();
    // 129 is 64 + 64 + 1: two full sets, and one more free that forces a full bundle out into the
    // exchange slot.
    for (int i = 0; i < 129; ++i) blocks.push_back(pool.Allocate(700, 0));
    for (void* b : blocks) pool.Free(b);  // 64 in the list, 64 in the bundle, then one more
    EXPECT_NE(pool.ExchangeSlot(cls, 0), nullptr);
    // Handing the cache back would flush the rest; keep it attached until the thread ends.
  });
  // Joining before the consumer starts makes sure that the slot is filled, and that no other
  // thread takes the lock while the consumer compares lock counts.
  producer.join();
  std::thread consumer([&] {
    pool.OnThreadStart();
    const uint64 entries = pool.LockEntries();
    void* block = pool.Allocate(700, 0);
    EXPECT_EQ(pool.LockEntries(), entries);
    EXPECT_EQ(pool.ExchangeSlot(cls, 0), nullptr);
    // The consumer took the whole bundle of 64 from the slot and handed one block out, leaving 63.
    EXPECT_EQ(pool.CurrentCache()->Entries()[cls].count, 63u);
    pool.Free(block);
    pool.OnTaskCompleted();
  });
  consumer.join();
  EXPECT_TRUE(pool.CheckHeap());
}

TEST(HashedPoolAllocatorTest, AThreadThatExitsHandsItsCacheBack) {
  Pool& pool = Shared();
  const uint32 cls = pool.ClassOfSize(16368);  // four blocks a page; no other test uses it
  PoolThreadCache* first = nullptr;
  uint8* page = nullptr;
  const int64 before = pool.BytesInUse();
  std::thread exiting([&] {
    pool.OnThreadStart();
    first = pool.CurrentCache();
    void* block = pool.Allocate(16000, 0);
    page = PageOf(block);
    // The rest of the page, and blocks of pages other tests left in the reserve.
    EXPECT_GE(pool.CurrentCache()->Entries()[cls].count, 3u);
    // The thread ends without OnTaskCompleted, so the flush checked below has to come from the
    // thread's exit.
    pool.Free(block);
  });
  exiting.join();
  // The exit flushed the four blocks back to their page, which went back with them.
  EXPECT_EQ(pool.PageState(page), Pool::kPageRecordUnassigned);
  EXPECT_EQ(pool.BytesInUse(), before);
  std::thread next([&] {
    pool.OnThreadStart();
    // A cache handed back is kept and given to the next thread that starts. This holds only
    // because no other thread asks for one in between.
    EXPECT_EQ(pool.CurrentCache(), first);
    EXPECT_EQ(pool.CurrentCache()->Entries()[cls].count, 0u);
    pool.OnTaskCompleted();
    EXPECT_EQ(pool.CurrentCache(), nullptr);
  });
  next.join();
}

TEST(HashedPoolAllocatorTest, ReleaseUnusedFlushesAndEmptiesTheLargeBlockList) {
  Pool& pool = Shared();
  void* large = pool.Allocate(1 << 20, 0);
  pool.Free(large);
  EXPECT_GE(pool.GetFigures().largeCachedBytes, 1 << 20);
  // This thread may or may not have a cache by now, depending on which tests ran before. The call
  // makes sure that it has one.
  pool.OnThreadStart();
  void* small = pool.Allocate(48, 0);
  pool.Free(small);
  EXPECT_GT(pool.CurrentCache()->Entries()[pool.ClassOfSize(48)].count, 0u);
  pool.ReleaseUnused(true);
  // The flush empties the lists but leaves the cache attached, so CurrentCache can still be used
  // here.
  EXPECT_EQ(pool.CurrentCache()->Entries()[pool.ClassOfSize(48)].count, 0u);
  EXPECT_EQ(pool.GetFigures().largeCachedBytes, 0);
  EXPECT_TRUE(pool.CheckHeap());
}

class StatisticsLines final : public LogDevice {
 public:
  void Emit(const char16* text, LogLevel, const NameValue*) override { lines.emplace_back(text); }
  int Starting(const std::u16string& start) const {
    int n = 0;
    // Searching backwards from position 0 can match only at the start of the line, and each match
    // adds one.
    for (const std::u16string& line : lines) n += line.rfind(start, 0) == 0;
    return n;
  }
  std::vector<std::u16string> lines;
};

TEST(HashedPoolAllocatorTest, StatisticsAreWrittenLineByLine) {
  Pool& pool = Shared();
  void* block = pool.Allocate(100, 0);
  void* large = pool.Allocate(3 * 1048576, 0);  // 3 MB requested in 3 MB from the system
  StatisticsLines out;
  pool.DumpStatistics(&out);
  EXPECT_EQ(out.lines.size(), 14u);
  EXPECT_EQ(out.Starting(u"  bytes in use: "), 1);
  const Pool::Figures f = pool.GetFigures();
  char16 expected[128];
  // The expected text is built from current figures, because earlier tests may have left large
  // blocks in use. Nothing may be allocated from or freed to the pool between the dump and
  // GetFigures.
  WideFormat(expected, 128, u"  large blocks: %.2f MB requested in %.2f MB from the system",
             f.largeRequestedBytes / 1048576.0, f.largeOsBytes / 1048576.0);
  EXPECT_EQ(out.Starting(expected), 1);
  pool.DumpStatistics(nullptr);
  pool.Free(large);
  pool.Free(block);
}

// The vector keeps the order of the calls and would show a name reported twice, which the map
// alone would hide.
struct StatisticsMap final : AllocatorStatistics {
  void Add(const char16* name, int64 value) override {
    order.emplace_back(name);
    values[name] = value;
  }
  std::vector<std::u16string> order;
  std::map<std::u16string, int64> values;
};

TEST(HashedPoolAllocatorTest, StatisticsCollectTheSevenFigures) {
  Pool& pool = Shared();
  OnUncachedThread([&] {
    void* small = pool.Allocate(100, 0);
    void* large = pool.Allocate(300000, 0);
    StatisticsMap stats;
    pool.CollectStatistics(&stats);
    const Pool::Figures f = pool.GetFigures();
    const std::vector<std::u16string> names = {
        u"HashedPoolBytesInUse",          u"HashedPoolPageBytes",        u"HashedPoolLargeRequestedBytes",
        u"HashedPoolLargeOsBytes",        u"HashedPoolLargeCachedBytes", u"PooledBytesInUse",
        u"PooledBytesCommitted"};
    EXPECT_EQ(stats.order, names);
    EXPECT_EQ(stats.values[u"HashedPoolBytesInUse"], pool.BytesInUse());
    EXPECT_EQ(stats.values[u"HashedPoolPageBytes"], f.poolPageBytes);
    // A lower bound, since other large blocks may be live. 300,000 bytes take five steps of
    // 65,536, which gives the 327,680 below.
    EXPECT_GE(stats.values[u"HashedPoolLargeRequestedBytes"], 300000);
    EXPECT_GE(stats.values[u"HashedPoolLargeOsBytes"], 327680);
    EXPECT_EQ(stats.values[u"HashedPoolLargeCachedBytes"], f.largeCachedBytes);
    EXPECT_EQ(stats.values[u"PooledBytesInUse"], pool.BytesInUse() + f.largeRequestedBytes);
    // Committed memory also covers what no caller holds: cached large blocks, reserved pages and
    // the unused room in pooled pages.
    EXPECT_EQ(stats.values[u"PooledBytesCommitted"],
              f.largeOsBytes + f.largeCachedBytes + f.poolPageBytes + f.reservedPageBytes);
    pool.Free(large);
    pool.Free(small);
    StatisticsMap after;
    pool.CollectStatistics(&after);
    // Large blocks are counted by the bytes requested, so the figure drops by 300,000. Small ones
    // are counted by class size, so 100 bytes count as 112.
    EXPECT_EQ(after.values[u"HashedPoolLargeRequestedBytes"],
              stats.values[u"HashedPoolLargeRequestedBytes"] - 300000);
    EXPECT_EQ(after.values[u"HashedPoolBytesInUse"], stats.values[u"HashedPoolBytesInUse"] - 112);
  });
}

TEST(HashedPoolAllocatorTest, EightThreadsFreeAcrossThreads) {
  Pool& pool = Shared();
  const int64 before = pool.BytesInUse();
  constexpr int kThreads = 8;
  struct Mailbox {
    std::mutex lock;
    std::deque<std::pair<uint8*, uint32>> blocks;
  };
  // The vector is built at its full size because a Mailbox holds a mutex and cannot be moved.
  std::vector<Mailbox> boxes(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      pool.OnThreadStart();
      // Fixed seeds, different for each thread, repeat the same random sequences in every run,
      // though the interleaving of the threads still varies.
      std::mt19937 random(static_cast<uint32>(t) * 7919u + 1u);
      std::vector<std::pair<uint8*, uint32>> own;
      auto check = [](const std::pair<uint8*, uint32>& b) {
        // The mark is the low byte of the size. Written at both ends, it shows whether another
        // owner wrote over the block while it was in use.
        const uint8 mark = static_cast<uint8>(b.second);
        ASSERT_EQ(b.first[0], mark);
        ASSERT_EQ(b.first[b.second - 1], mark);
      };
      for (int i = 0; i < 6000; ++i) {
        const uint32 pick = random() % 100;
        // About 70 in 100 sizes are 1 to 256, 27 are 1 to 32,752, and 3 are large, from 40,000 to
        // 139,999.
        const uint32 size = pick < 70 ? 1 + random() % 256 : pick < 97 ? 1 + random() % 32752 : 40000 + random() % 100000;
        uint8* block = static_cast<uint8*>(pool.Allocate(size, 0));
        ASSERT_NE(block, nullptr);
        block[0] = block[size - 1] = static_cast<uint8>(size);
        // About half of the blocks go to the next thread, so they are freed by a thread that did
        // not allocate them.
        if (random() % 2 == 0) {
          Mailbox& box = boxes[(t + 1) % kThreads];
          std::lock_guard<std::mutex> hold(box.lock);
          box.blocks.emplace_back(block, size);
        } else {
          own.emplace_back(block, size);
        }
        if (own.size() > 200) {
          check(own.front());
          pool.Free(own.front().first);
          own.erase(own.begin());
        }
        // The mail is swapped out under the lock and handled after it is released. A thread never
        // holds two mailbox locks at once, so the ring of threads cannot deadlock.
        std::deque<std::pair<uint8*, uint32>> mail;
        {
          std::lock_guard<std::mutex> hold(boxes[t].lock);
          mail.swap(boxes[t].blocks);
        }
        for (auto& b : mail) {
          check(b);
          // Doubling at most 4,096 stays within the small sizes, so this moves blocks between
          // classes and not into large ones.
          if (b.second <= 4096 && random() % 4 == 0) {
            uint8* moved = static_cast<uint8*>(pool.Reallocate(b.first, b.second * 2, 0));
            ASSERT_EQ(moved[0], static_cast<uint8>(b.second));
            pool.Free(moved);
          } else {
            pool.Free(b.first);
          }
        }
      }
      for (auto& b : own) pool.Free(b.first);
    });
  }
  for (std::thread& t : threads) t.join();
  // A thread may post to a neighbour that has already finished, so what is left is freed here,
  // after all joins.
  for (Mailbox& box : boxes) {
    for (auto& b : box.blocks) pool.Free(b.first);
  }
  EXPECT_TRUE(pool.CheckHeap());
  EXPECT_EQ(pool.BytesInUse(), before);
}

// A class or page lock held by a thread of the parent at the fork would be copied held, by a
// thread the child does not have: the child's first allocation of that class would wait for ever.
TEST(HashedPoolAllocatorTest, AChildAllocatesEveryClassWhileTheParentChurns) {
  Pool& pool = Shared();
  std::vector<uint64> sizes;
  // Asking for exactly the block size of a class selects that class, so the list covers each one.
  // The two sizes added below take the large-block path.
  for (uint32 k = 0; k < Pool::kClassCount; ++k) sizes.push_back(pool.ClassBlockSize(k));
  sizes.push_back(Pool::kLargestSmallSize + 1);
  sizes.push_back(uint64{3} << 20);
  // Both ways into the pool are tried, since threads with a cache and threads without one take the
  // locks at different points.
  for (bool cached : {true, false}) {
    EXPECT_EQ(testing::ForkWhileChurning(pool, sizes, cached), 0) << (cached ? "cached" : "uncached");
  }
}

}  // namespace
}  // namespace keel
