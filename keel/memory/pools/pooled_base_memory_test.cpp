// What the pooled base keeps resident of the memory freed into it, and when it gives it back:
// counted in pages the system holds for the process (mincore), not in the pool's own figures.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "keel/base/address_limit_testing.h"
#include "keel/base/resident_bytes_testing.h"
#include "keel/base/virtual_memory.h"
#include "keel/memory/pools/configurable_pool_allocator.h"
#include "keel/memory/pools/pooled_base_allocator.h"
#include "keel/memory/pools/range_pool_allocator.h"

namespace keel {
namespace {

using testing::ProcessResidentBytes;
using testing::ResidentBytes;

// The resident bytes of every class range, up to what each has ever used.
uint64 ResidentInRanges(SpanEngine& engine) {
  uint64 resident = 0;
  for (uint32 k = 0; k < engine.ClassCount(); ++k) {
    const uint64 used = engine.GetSpanFigures(k).highWaterBytes;
    if (used != 0) resident += ResidentBytes(reinterpret_cast<void*>(engine.RangeBase(k)), used);
  }
  return resident;
}

std::unique_ptr<ConfigurablePoolAllocator> MakePooledBase() {
  return std::unique_ptr<ConfigurablePoolAllocator>(
      static_cast<ConfigurablePoolAllocator*>(CreatePooledBaseAllocator()));
}

// Allocates about `bytes` in blocks of `size`, every byte written; the blocks come back.
std::vector<void*> Fill(Allocator& pool, uint64 size, uint64 bytes) {
  std::vector<void*> blocks;
  for (uint64 i = 0; i < bytes / size; ++i) {
    blocks.push_back(pool.Allocate(size, 0));
    std::memset(blocks.back(), 0x4E, size);
  }
  return blocks;
}

void FreeAll(Allocator& pool, std::vector<void*>& blocks) {
  for (void* block : blocks) pool.Free(block);
  blocks.clear();
}

constexpr uint64 kMiB = uint64{1} << 20;

// Under a limit of address space the pooled base takes smaller class ranges; the tests that fill
// tens of MiB of one class need ranges of this size.
constexpr uint64 kFilledRangeBytes = 64 * kMiB;
#define SKIP_UNLESS_RANGES_HOLD_THE_FILL(engine)                     \
  KEEL_SKIP_UNLESS_GRANTED((engine).RangeBytes() >= kFilledRangeBytes, \
                           "class ranges of 64 MiB for the pooled base")

// A workload that moves from size to size leaves behind no more than the reserve of the size it
// is at and a stale period's worth: each earlier size's reserve goes back, for real, as the next
// commits fresh spans, and all of them once the pool gives back what it keeps (the pages were
// only marked free for the kernel to take when short of memory, so they stayed resident).
TEST(PooledBaseMemoryTest, ReservesOfSizesNoLongerUsedAndReleaseUnusedLeaveNoPagesResident) {
  auto pool = MakePooledBase();
  ASSERT_NE(pool, nullptr);
  SpanEngine& engine = pool->Engine();
  SKIP_UNLESS_RANGES_HOLD_THE_FILL(engine);
  std::vector<void*> kept = Fill(*pool, 256, 4 * kMiB);  // live to the end
  for (uint64 size : {64, 1024, 8192, 65536}) {
    std::vector<void*> blocks = Fill(*pool, size, 48 * kMiB);
    FreeAll(*pool, blocks);
  }
  const uint64 live = 4 * kMiB;
  EXPECT_LE(ResidentInRanges(engine), live + 48 * kMiB + RangePoolAllocator::kStaleReserveBytes + 4 * kMiB);
  pool->ReleaseUnused(true);
  EXPECT_EQ(engine.GetFigures().reservedSpanBytes, 0);
  EXPECT_LE(ResidentInRanges(engine), live + kMiB);
  EXPECT_GE(ResidentInRanges(engine), live);
  FreeAll(*pool, kept);
}

// A workload that has moved on from a size leaves tens of thousands of its spans in the reserve;
// when they go back, neighbours go back together. Before, each span made a system call of its
// own (and sent every other core a shootdown of its address translations): 14 sizes of
// 100 MiB each made 200,000 calls.
TEST(PooledBaseMemoryTest, SpansThatGoBackTogetherTakeFewSystemCalls) {
  auto pool = MakePooledBase();
  ASSERT_NE(pool, nullptr);
  SpanEngine& engine = pool->Engine();
  SKIP_UNLESS_RANGES_HOLD_THE_FILL(engine);
  // Whether they go back by the ageing (on a slow machine) or at ReleaseUnused.
  const SpanEngine::Figures before = engine.GetFigures();
  std::vector<void*> blocks = Fill(*pool, 64, 32 * kMiB);
  FreeAll(*pool, blocks);
  pool->ReleaseUnused(false);
  const SpanEngine::Figures after = engine.GetFigures();
  const int64 spans = after.spanDecommits - before.spanDecommits;
  EXPECT_GE(spans, static_cast<int64>(30 * kMiB / 4096 / 2));
  EXPECT_LE(after.spanDecommitCalls - before.spanDecommitCalls, spans / 64);
  EXPECT_LE(ResidentInRanges(engine), kMiB);
}

// With the thread's cache flushed, ReleaseUnused leaves what is live and its bookkeeping: the
// bundles the cache offered to other threads, which no thread took, go back too.
TEST(PooledBaseMemoryTest, ReleaseUnusedWithTheCachesLeavesWhatIsLive) {
  auto pool = MakePooledBase();
  ASSERT_NE(pool, nullptr);
  SpanEngine& engine = pool->Engine();
  SKIP_UNLESS_RANGES_HOLD_THE_FILL(engine);
  pool->OnThreadStart();
  std::vector<void*> kept = Fill(*pool, 512, 2 * kMiB);
  for (uint64 size : {32, 4096, 32768}) {
    std::vector<void*> blocks = Fill(*pool, size, 24 * kMiB);
    FreeAll(*pool, blocks);
  }
  pool->ReleaseUnused(true);
  for (uint32 k = 0; k < engine.ClassCount(); ++k) {
    for (uint32 slot = 0; slot < ThreadCacheSet::kMaxExchangeSlots; ++slot) {
      EXPECT_EQ(engine.ExchangeSlot(k, slot), nullptr) << k << " " << slot;
    }
  }
  EXPECT_LE(engine.GetFigures().committedSpanBytes, static_cast<int64>(2 * kMiB + kMiB));
  EXPECT_LE(ResidentInRanges(engine), 2 * kMiB + kMiB);
  FreeAll(*pool, kept);
  pool->OnTaskCompleted();
}

// A reserve its class keeps using stays, however much the other classes commit meanwhile.
TEST(PooledBaseMemoryTest, AReserveInUseStaysWhileOtherClassesGrow) {
  // Its reserves age by use alone here (no idle time), with a stale period of 8 MiB.
  auto pool = std::make_unique<ConfigurablePoolAllocator>();
  ConfigurablePoolParams& p = pool->Params();
  p.classRangeShift = 26;
  p.useThreadCaches = false;
  p.reservedSpansPerClass = RangePoolAllocator::kReservedSpansPerClass;
  p.reservedSpanBytes = RangePoolAllocator::kReservedSpanBytes;
  p.reserveIdleSeconds = 0.0f;
  p.staleReserveBytes = 8 * kMiB;
  KEEL_SKIP_UNLESS_GRANTED(pool->TrySetup(), "74 class ranges of 64 MiB");
  SpanEngine& engine = pool->Engine();
  std::vector<void*> mine = Fill(*pool, 2048, 8 * kMiB);
  FreeAll(*pool, mine);
  const int64 reserved = engine.GetFigures().reservedSpanBytes;
  ASSERT_GE(reserved, static_cast<int64>(6 * kMiB));
  std::vector<void*> others;
  for (int round = 0; round < 16; ++round) {
    std::vector<void*> more = Fill(*pool, 16384, 2 * kMiB);  // 32 MiB afresh in all
    others.insert(others.end(), more.begin(), more.end());
    pool->Free(pool->Allocate(2048, 0));  // the class takes a span of its reserve, and keeps it again
  }
  EXPECT_GE(engine.GetFigures().reservedSpanBytes, reserved - static_cast<int64>(kMiB));
  // Left alone for a stale period, it goes back.
  std::vector<void*> more = Fill(*pool, 16384, 16 * kMiB);
  EXPECT_EQ(engine.GetFigures().reservedSpanBytes, 0);
  FreeAll(*pool, more);
  FreeAll(*pool, others);
}

// Every emptied span is decommitted (no reserve), lazily while the bound has room; null when
// the system refuses the ranges.
std::unique_ptr<ConfigurablePoolAllocator> MakeLazyPool(float idleSeconds) {
  auto pool = std::make_unique<ConfigurablePoolAllocator>();
  ConfigurablePoolParams& p = pool->Params();
  p.classRangeShift = 27;
  p.useThreadCaches = false;
  p.reservedSpansPerClass = 0;
  p.reserveIdleSeconds = idleSeconds;
  p.lazyDecommitBytes = 16 * kMiB;
  if (!pool->TrySetup()) return nullptr;
  return pool;
}

// Spans emptied beyond the reserve give their pages back lazily only up to the bound, beyond it
// at once; ReleaseUnused gives the lazily freed back for real.
TEST(PooledBaseMemoryTest, LazilyFreedPagesStayWithinTheirBound) {
  auto pool = MakeLazyPool(0.0f);  // no idle time: nothing ages by itself
  KEEL_SKIP_UNLESS_GRANTED(pool != nullptr, "74 class ranges of 128 MiB");
  SpanEngine& engine = pool->Engine();
  std::vector<void*> blocks = Fill(*pool, 8192, 64 * kMiB);
  FreeAll(*pool, blocks);
  EXPECT_EQ(engine.GetFigures().lazyBytes, static_cast<int64>(16 * kMiB));
  EXPECT_LE(ResidentInRanges(engine), 16 * kMiB + kMiB);
  // Spans freed lazily may be used again, without their pages counting twice.
  blocks = Fill(*pool, 8192, 8 * kMiB);
  EXPECT_LE(engine.GetFigures().lazyBytes, static_cast<int64>(16 * kMiB));
  FreeAll(*pool, blocks);
  EXPECT_EQ(engine.GetFigures().lazyBytes, static_cast<int64>(16 * kMiB));
  pool->ReleaseUnused(false);
  EXPECT_EQ(engine.GetFigures().lazyBytes, 0);
  EXPECT_EQ(engine.GetFigures().committedSpanBytes, 0);
  EXPECT_LE(ResidentInRanges(engine), kMiB);
}

// Lazily freed pages of a class that has been idle a period go back for real.
TEST(PooledBaseMemoryTest, LazilyFreedPagesGoBackWhenTheirClassIsIdle) {
  auto pool = MakeLazyPool(0.05f);
  KEEL_SKIP_UNLESS_GRANTED(pool != nullptr, "74 class ranges of 128 MiB");
  SpanEngine& engine = pool->Engine();
  std::vector<void*> blocks = Fill(*pool, 8192, 8 * kMiB);
  FreeAll(*pool, blocks);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (engine.GetFigures().lazyBytes != 0 && std::chrono::steady_clock::now() < deadline) {
    pool->Update();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(engine.GetFigures().lazyBytes, 0);
  EXPECT_LE(ResidentInRanges(engine), kMiB);
}

// Large blocks kept for reuse beyond the bytes that may keep their pages hold none.
TEST(PooledBaseMemoryTest, KeptLargeBlocksBeyondTheirBoundHoldNoPages) {
  auto pool = MakePooledBase();
  ASSERT_NE(pool, nullptr);
  constexpr uint64 kSize = 2 * kMiB;
  std::vector<void*> blocks = Fill(*pool, kSize, RangePoolAllocator::kKeptLargeBytes + 64 * kMiB);
  const std::vector<void*> addresses = blocks;
  FreeAll(*pool, blocks);
  const SpanEngine::Figures f = pool->Engine().GetFigures();
  ASSERT_GT(f.keptLargeAddressBytes, f.keptLargeBytes);  // some are kept without their pages
  uint64 resident = 0;
  for (void* block : addresses) resident += ResidentBytes(block, kSize);
  EXPECT_LE(resident, RangePoolAllocator::kKeptLargeBytes + RangePoolAllocator::kLazyDecommitBytes);
  EXPECT_LE(f.lazyBytes, static_cast<int64>(RangePoolAllocator::kLazyDecommitBytes));
  pool->ReleaseUnused(false);
  EXPECT_EQ(pool->Engine().GetFigures().lazyBytes, 0);
}

// An idle class's reserve is given back without a call of its own: the frame's Update (or any
// large block, or a slow path of another class) ages it once it has waited a period.
TEST(PooledBaseMemoryTest, TheReserveAgesWithoutACallOfItsClass) {
  auto pool = MakePooledBase();
  ASSERT_NE(pool, nullptr);
  SpanEngine& engine = pool->Engine();
  SKIP_UNLESS_RANGES_HOLD_THE_FILL(engine);
  std::vector<void*> blocks = Fill(*pool, 4096, 16 * kMiB);
  FreeAll(*pool, blocks);
  ASSERT_GT(engine.GetFigures().reservedSpanBytes, 0);
  ASSERT_GT(ResidentInRanges(engine), 8 * kMiB);
  // A generous bound: the reserve waits one to two seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (engine.GetFigures().reservedSpanBytes != 0 && std::chrono::steady_clock::now() < deadline) {
    pool->Update();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(engine.GetFigures().reservedSpanBytes, 0);
  EXPECT_LE(ResidentInRanges(engine), kMiB);
  // A large block ages it too.
  blocks = Fill(*pool, 4096, 16 * kMiB);
  FreeAll(*pool, blocks);
  ASSERT_GT(engine.GetFigures().reservedSpanBytes, 0);
  while (engine.GetFigures().reservedSpanBytes != 0 && std::chrono::steady_clock::now() < deadline) {
    pool->Free(pool->Allocate(4 * kMiB, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(engine.GetFigures().reservedSpanBytes, 0);
  EXPECT_LE(ResidentInRanges(engine), kMiB);
  // A large block kept with its pages gives them back once it has waited a period.
  void* large = pool->Allocate(4 * kMiB, 0);
  std::memset(large, 1, 4 * kMiB);
  pool->Free(large);
  ASSERT_GT(engine.GetFigures().keptLargeBytes, 0);
  while (engine.GetFigures().keptLargeBytes != 0 && std::chrono::steady_clock::now() < deadline) {
    pool->Update();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(engine.GetFigures().keptLargeBytes, 0);
  EXPECT_EQ(ResidentBytes(large, 4 * kMiB), 0u);
}


// Many large blocks live at once spread their records over many windows of addresses (100,000
// blocks of 140 KB: about 18,000 windows of 1 MiB); once the blocks are gone, the records'
// pages go back too, at ReleaseUnused and by the ageing, and the figures say so. Before, 147 MB
// of records stayed resident for good.
TEST(PooledBaseMemoryTest, RecordsOfFreedLargeBlocksGiveTheirPagesBack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow of 19 GB of large blocks is more than the machine holds";
#endif
  auto pool = MakePooledBase();
  ASSERT_NE(pool, nullptr);
  SpanEngine& engine = pool->Engine();
  constexpr int kBlocks = 100000;
  constexpr uint64 kSize = 140000;
  for (bool byAgeing : {false, true}) {
    SCOPED_TRACE(byAgeing ? "by the ageing" : "by ReleaseUnused");
    const uint64 before = ProcessResidentBytes();
    const int64 bookkeeping = engine.GetFigures().descriptorBytes;
    std::vector<void*> blocks;
    blocks.reserve(kBlocks);
    for (int i = 0; i < kBlocks; ++i) {
      void* block = pool->TryAllocate(kSize, 0);
      KEEL_SKIP_UNLESS_GRANTED(block != nullptr, "100,000 reservations of 192 KiB");
      blocks.push_back(block);
    }
    ASSERT_GT(engine.GetFigures().descriptorBytes, bookkeeping + static_cast<int64>(64 * kMiB));
    for (void* block : blocks) pool->Free(block);
    if (byAgeing) {
      // The kept blocks and the records age within one to two seconds.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (engine.GetFigures().descriptorBytes > bookkeeping + static_cast<int64>(8 * kMiB) &&
             std::chrono::steady_clock::now() < deadline) {
        pool->Update();
        pool->Free(pool->Allocate(kSize, 0));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    } else {
      pool->ReleaseUnused(true);
    }
    // The ageing keeps the reservations of the large blocks kept for reuse, and so their records
    // (up to 4,096 blocks: about 6 MiB of windows here).
    const int64 records = byAgeing ? 8 * kMiB : 4 * kMiB;
    EXPECT_LE(engine.GetFigures().descriptorBytes, bookkeeping + records);
    const uint64 after = ProcessResidentBytes();
    EXPECT_LE(after, before + 16 * kMiB) << before << " " << after;
  }
}

}  // namespace
}  // namespace keel
