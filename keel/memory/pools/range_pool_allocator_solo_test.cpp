// One RangePoolAllocator serves every test of this program: a process may hold only one.
#include "keel/memory/pools/range_pool_allocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "keel/base/address_limit_testing.h"
#include "keel/callbacks/release_unused_callbacks.h"
#include "keel/diagnostics/log_device.h"
#include "keel/memory/allocator_statistics.h"
#include "keel/memory/memory_front_end.h"

namespace keel {
namespace {

// The static is initialized once, on first use, so a refusal is remembered as null and not tried
// again. The pool is never deleted and therefore outlives every test.
RangePoolAllocator* TheRangePool() {
  static RangePoolAllocator* allocator = RangePoolAllocator::TryCreate();
  return allocator;
}
// Dereferences without a check; the fixture's SetUp has to rule out null first.
RangePoolAllocator& Shared() { return *TheRangePool(); }

// Every test runs where the process can have its range pool.
class RangePoolAllocatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KEEL_SKIP_UNLESS_GRANTED(TheRangePool() != nullptr, "the range pool's 37 GiB of class ranges");
  }
};

TEST_F(RangePoolAllocatorTest, SeventyFourClassesInContiguousRanges) {
  RangePoolAllocator& pool = Shared();
  SpanEngine& engine = pool.Engine();
  ASSERT_EQ(engine.ClassCount(), 74u);
  EXPECT_EQ(engine.ClassBlockSize(0), 16u);
  EXPECT_EQ(engine.ClassBlockSize(73), 0x20000u);
  EXPECT_EQ(engine.RangeBytes(), RangePoolAllocator::kRangeBytes);
  EXPECT_EQ(engine.RangeStride(), 0u);
  // One byte past the last class's range, which with contiguous ranges is base + 74 * 512 MiB. An
  // address there must not map to a valid class index.
  const uint64 end = engine.RangeBase(0) + 74 * RangePoolAllocator::kRangeBytes;
  EXPECT_GE(engine.ClassOfPointer(reinterpret_cast<void*>(end)), 74u);
  EXPECT_TRUE(pool.HandlesOwnLocking());
  // A list is full at 64 blocks or 256 KiB, so that the large classes keep a few blocks.
  EXPECT_EQ(engine.CacheListLimit(engine.ClassOfSize(16)), 64u);
  // 262144 / 32768 = 8, so here the byte limit wins over the limit of 64 blocks.
  EXPECT_EQ(engine.CacheListLimit(engine.ClassOfSize(0x8000)), 8u);
  EXPECT_EQ(engine.CacheListLimit(engine.ClassOfSize(0x20000)), 2u);
}

TEST_F(RangePoolAllocatorTest, PooledAndLargeRequests) {
  RangePoolAllocator& pool = Shared();
  struct Case {
    uint64 size;
    uint32 alignment;
    bool pooled;
    uint64 rounded;
  };
  // Size 0 gets the smallest block. One byte over 128 KB leaves the pools, and so does an
  // alignment of 32 for just 16 bytes; such requests round up to whole pages. The expected values
  // assume 4096-byte pages: 1000000 needs 245 of them, which is 1003520.
  const Case cases[] = {{0, 0, true, 16},
                        {0x20000, 16, true, 0x20000},
                        {0x20001, 0, false, 0x21000},
                        {16, 32, false, 4096},
                        {1000000, 0, false, 1003520}};
  for (const Case& c : cases) {
    EXPECT_EQ(pool.RoundedBlockSize(c.size, c.alignment), c.rounded) << c.size;
    uint8* block = static_cast<uint8*>(pool.Allocate(c.size, c.alignment));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(pool.Engine().IsOutsidePools(block), !c.pooled) << c.size;
    uint64 size = 0;
    ASSERT_TRUE(pool.BlockSizeOf(block, &size));
    EXPECT_GE(size, c.size);
    // Writes the full requested length, so a block with too little committed memory would fault
    // here.
    if (c.size != 0) std::memset(block, 0x11, c.size);
    pool.Free(block);
  }
  pool.Free(nullptr);
  uint64 size = 0;
  EXPECT_FALSE(pool.BlockSizeOf(nullptr, &size));
}

TEST_F(RangePoolAllocatorTest, SecondInstanceIsACheckedError) {
  // Makes sure the one instance exists, so that both constructions below hit the check. Each death
  // statement runs in a child process and leaves this one's pool untouched.
  Shared();
  EXPECT_DEATH(new RangePoolAllocator(), "only one RangePoolAllocator");
  // TryCreate also dies here instead of returning null, because null is kept for a refused
  // reservation.
  EXPECT_DEATH(RangePoolAllocator::TryCreate(), "only one RangePoolAllocator");
}

TEST_F(RangePoolAllocatorTest, DoubleFreeOfALargeBlockIsFatal) {
  RangePoolAllocator& pool = Shared();
  // 500000 bytes is above the largest class, so the block takes the large path. The second free
  // happens in the death test's child process, and its error text must contain "marker".
  void* block = pool.Allocate(500000, 0);
  pool.Free(block);
  EXPECT_DEATH(pool.Free(block), "marker");
}

TEST_F(RangePoolAllocatorTest, ReleaseUnusedFlushesOnlyWhenAsked) {
  RangePoolAllocator& pool = Shared();
  // A thread of its own gives the test a cache whose attaching and detaching it controls from
  // start to end.
  std::thread worker([&] {
    pool.OnThreadStart();
    const uint32 cls = pool.Engine().ClassOfSize(3000);
    std::vector<void*> blocks;
    for (int i = 0; i < 40; ++i) blocks.push_back(pool.Allocate(3000, 0));
    for (void* block : blocks) pool.Free(block);
    // The reference points into this thread's cache, so it may be used only until OnTaskCompleted
    // detaches that cache.
    ThreadCacheEntry& entry = pool.Engine().CurrentCache()->Entries()[cls];
    // Cached blocks may sit in the current list or in a bundle, so only the sum is compared.
    const uint32 cached = entry.count + entry.bundleCount;
    EXPECT_GT(cached, 0u);
    // Blocks in the cache already count as freed. Flushing them moves memory without changing this
    // figure, which the check after the flush confirms.
    const int64 inUse = pool.BytesInUse();
    pool.ReleaseUnused(false);
    EXPECT_EQ(entry.count + entry.bundleCount, cached);
    // Without a task scheduler the broadcast runs on the calling thread.
    pool.ReleaseUnused(true);
    EXPECT_EQ(entry.count, 0u);
    EXPECT_EQ(entry.bundleCount, 0u);
    EXPECT_NE(pool.Engine().CurrentCache(), nullptr);
    EXPECT_EQ(pool.BytesInUse(), inUse);
    pool.OnTaskCompleted();
    EXPECT_EQ(pool.Engine().CurrentCache(), nullptr);
    pool.OnTaskCompleted();  // no cache: nothing happens
  });
  worker.join();
}

TEST_F(RangePoolAllocatorTest, ReleaseUnusedBroadcastsTheProcessListFirst) {
  // The global allocator of this program is the C runtime heap; the list runs all the same.
  static int calls = 0;
  // The lambda captures nothing and reaches the counter only because that is static. The handle is
  // needed to take the callback out again, or later releases in this process would keep calling
  // it.
  UniqueHandle handle = ReleaseUnusedCallbacks().Add(Callback<void()>::BindLambda([] { ++calls; }));
  MemoryReleaseUnused(false);
  EXPECT_EQ(calls, 1);
  ReleaseUnusedCallbacks().RemoveByHandle(handle);
}

class LineCounter final : public LogDevice {
 public:
  void Emit(const char16* text, LogLevel, const NameValue*) override {
    ++lines;
    // The comparison stops at the first difference. A text shorter than the prefix ends it too,
    // since its terminator differs from the prefix character there, so nothing is read past the
    // end.
    const char16 prefix[] = u"  class ";
    int i = 0;
    while (prefix[i] != 0 && text[i] == prefix[i]) ++i;
    if (prefix[i] == 0) ++classLines;
  }
  int lines = 0;
  int classLines = 0;
};

TEST_F(RangePoolAllocatorTest, StatisticsListEveryClass) {
  RangePoolAllocator& pool = Shared();
  void* block = pool.Allocate(100, 0);
  LineCounter out;
  pool.DumpStatistics(&out);
  EXPECT_EQ(out.classLines, 74);
  // The dump makes 18 general print calls besides the 74 for classes, 92 in all, so the bound
  // leaves room for removing a few.
  EXPECT_GT(out.lines, 80);
  pool.Free(block);
}

struct StatisticsRecord final : AllocatorStatistics {
  // Copies the name into a string, so the checks compare text and do not depend on how long the
  // caller's pointer lives.
  void Add(const char16* name, int64 value) override { entries.emplace_back(name, value); }
  std::vector<std::pair<std::u16string, int64>> entries;
};

TEST_F(RangePoolAllocatorTest, StatisticsRecordTheSixFigures) {
  RangePoolAllocator& pool = Shared();
  void* large = pool.Allocate(300000, 0);
  StatisticsRecord record;
  pool.CollectStatistics(&record);
  ASSERT_EQ(record.entries.size(), 6u);
  EXPECT_EQ(record.entries[0].first, u"RangePoolBytesInUse");
  EXPECT_EQ(record.entries[0].second, pool.BytesInUse());
  // The exact match needs this to be the only live large block, so every other test must free its
  // own. Large blocks freed earlier and kept for reuse must not show up in these figures.
  EXPECT_EQ(record.entries[2].second, 300000);
  // 300000 bytes round up to 74 pages of 4096.
  EXPECT_EQ(record.entries[3].second, 303104);
  // BytesInUse covers pooled blocks only, which is why the large request is added to get the
  // total.
  EXPECT_EQ(record.entries[4], std::make_pair(std::u16string(u"PooledBytesInUse"), pool.BytesInUse() + 300000));
  EXPECT_EQ(record.entries[5].first, u"PooledBytesCommitted");
  EXPECT_EQ(record.entries[5].second, record.entries[1].second + 303104);
  pool.Free(large);
}

TEST_F(RangePoolAllocatorTest, ThreadsChurnThroughTheCaches) {
  RangePoolAllocator& pool = Shared();
  const int64 before = pool.BytesInUse();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&pool, t] {
      pool.OnThreadStart();
      std::vector<uint8*> blocks;
      // A different seed for each thread gives distinct sequences that repeat from run to run. The
      // unsigned arithmetic below wraps by definition.
      uint32 state = 1234u + t;
      for (int i = 0; i < 20000; ++i) {
        state = state * 214013 + 2531011;
        // Sizes run from 16 to 4015, so every request stays within the pooled classes.
        const uint64 size = 16 + (state >> 16) % 4000;
        uint8* block = static_cast<uint8*>(pool.Allocate(size, 0));
        block[0] = static_cast<uint8>(size);
        blocks.push_back(block);
        if (blocks.size() > 64) {
          // Once 65 blocks are held, a pseudo-random one is swapped to the back and freed, which
          // keeps 64 live and makes the order of frees differ from that of allocations. Picking
          // the last block itself just swaps it with itself.
          std::swap(blocks[(state >> 8) % blocks.size()], blocks.back());
          pool.Free(blocks.back());
          blocks.pop_back();
        }
      }
      for (uint8* block : blocks) pool.Free(block);
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Compared only after all threads have joined. Every block has been freed by then, so any
  // difference means a count was lost or doubled between threads.
  EXPECT_EQ(pool.BytesInUse(), before);
}

}  // namespace
}  // namespace keel
