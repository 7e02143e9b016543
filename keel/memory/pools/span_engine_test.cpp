#include "keel/memory/pools/span_engine.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "keel/base/address_limit_testing.h"
#include "keel/base/resident_bytes_testing.h"
#include "keel/base/check_testing.h"
#include "keel/platform/read_write_reservation.h"

namespace keel {
namespace {

// The figures of an engine's reserves; all 0 unless a test sets them.
struct Reserves {
  uint8 spans = 0;
  uint64 spanBytes = 0;
  uint32 largeBlocks = 0;
  uint64 largeBytes = 0;
  uint64 largeAddressBytes = 0;
  float idleSeconds = 0.0f;
  uint64 lazyBytes = 0;
};

// Engines of the standard classes with 16 MiB class ranges, so that many fit one test program;
// every test runs with records in the blocks and with detached records.
class EngineFixture : public ::testing::TestWithParam<bool> {
 protected:
  static constexpr uint8 kRangeShift = 24;
  // What Make reserves with its defaults: the class ranges and the bookkeeping room.
  static constexpr uint64 kEngineBytes = (uint64{74} << kRangeShift) + (uint64{256} << 20);

  void SetUp() override { KEEL_SKIP_WITHOUT_ADDRESS_SPACE(kEngineBytes); }

  std::unique_ptr<SpanEngine> Make(bool contiguous = true, bool caches = true,
                                   uint8 rangeShift = kRangeShift, const Reserves& reserves = {}) {
    classCount_ = BuildStandardSizeClasses(4096, classes_, 4096, 16, 0x20000, 4096);
    SpanEngineLayout layout;
    layout.classes = classes_;
    layout.classCount = classCount_;
    layout.rangeShift = rangeShift;
    layout.contiguousRanges = contiguous;
    layout.useThreadCaches = caches;
    layout.bookkeepingReserveBytes = uint64{256} << 20;
    layout.largeTableAddressBytes = uint64{1} << 36;
    layout.releaseOnDestroy = true;
    layout.detachedRecords = GetParam();
    layout.emptySpanReserve = reserves.spans;
    layout.emptySpanReserveBytes = reserves.spanBytes;
    layout.keptLargeBlocks = reserves.largeBlocks;
    layout.keptLargeBytes = reserves.largeBytes;
    layout.keptLargeAddressBytes = reserves.largeAddressBytes;
    layout.reserveIdleSeconds = reserves.idleSeconds;
    layout.lazyDecommitBytes = reserves.lazyBytes;
    if (!contiguous) layout.reserveRange = &ReserveWithGap;
    if (adjustLayout_ != nullptr) adjustLayout_(layout);
    auto engine = std::make_unique<SpanEngine>();
    engine->Setup(layout);
    return engine;
  }

  // Every range gets a gap of its own size below it, so that no two ranges touch.
  static void ReserveWithGap(void*, uint64 size, VirtualBlock* out) {
    VirtualBlock twice;
    ReserveReadWriteBlock(&twice, size * 2, 4096);
    ASSERT_NE(twice.base, nullptr);
    out->base = twice.base + size;
    out->granules = static_cast<uint32>(size / VirtualReserveGranularity());
    // The lower half stays reserved (and is never used), so no later range lands in the gap.
  }

  PoolClassSpec classes_[80];
  uint32 classCount_ = 0;
  // What a test changes of the layout Make builds.
  void (*adjustLayout_)(SpanEngineLayout& layout) = nullptr;
};

using testing::ResidentBytes;

TEST_P(EngineFixture, SizeAndPointerRules) {
  auto engine = Make();
  struct Case {
    uint64 size;
    uint32 alignment;
    bool pooled;
    uint64 rounded;
  };
  const Case cases[] = {
      {0, 0, true, 16},           {1, 0, true, 16},           {16, 16, true, 16},
      {17, 0, true, 32},          {0x20000, 16, true, 0x20000}, {0x20001, 0, false, 0x21000},
      {16, 32, false, 4096},      {5000, 8192, false, 8192},  {28672, 0, true, 28672},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine->RoundedBlockSize(c.size, c.alignment), c.rounded) << c.size;
    void* block = engine->Allocate(c.size, c.alignment);
    EXPECT_EQ(!engine->IsOutsidePools(block), c.pooled) << c.size;
    if (c.alignment != 0) {
      EXPECT_EQ(reinterpret_cast<uint64>(block) % c.alignment, 0u) << c.size;
    }
    uint64 size = 0;
    EXPECT_TRUE(engine->BlockSizeOf(block, &size));
    EXPECT_GE(size, c.size);
    if (c.pooled) {
      EXPECT_EQ(size, c.rounded);
    }
    engine->Free(block);
  }
  EXPECT_EQ(engine->ClassOfPointer(nullptr) >= engine->ClassCount(), true);
  const uint64 end = engine->RangeBase(0) + uint64{engine->ClassCount()} * engine->RangeBytes();
  EXPECT_GE(engine->ClassOfPointer(reinterpret_cast<void*>(end)), engine->ClassCount());
  EXPECT_EQ(engine->ClassOfPointer(reinterpret_cast<void*>(end - 1)), engine->ClassCount() - 1);
  EXPECT_EQ(engine->RangeStride(), 0u);
  uint64 size = 0;
  EXPECT_FALSE(engine->BlockSizeOf(nullptr, &size));
  engine->Free(nullptr);
}

TEST_P(EngineFixture, SpreadRangesAnswerEveryAddress) {
  auto engine = Make(false);
  ASSERT_NE(engine->RangeStride(), 0u);
  const uint64 range = engine->RangeBytes();
  for (uint32 k = 0; k < engine->ClassCount(); ++k) {
    const uint64 base = engine->RangeBase(k);
    EXPECT_EQ(engine->ClassOfPointer(reinterpret_cast<void*>(base)), k);
    EXPECT_EQ(engine->ClassOfPointer(reinterpret_cast<void*>(base + range - 1)), k);
    EXPECT_EQ(engine->ClassOfPointer(reinterpret_cast<void*>(base - 1)), engine->ClassCount()) << k;
    EXPECT_EQ(engine->ClassOfPointer(reinterpret_cast<void*>(base + range)) == k + 1 ||
                  engine->ClassOfPointer(reinterpret_cast<void*>(base + range)) == engine->ClassCount(),
              true);
  }
  // The whole engine works the same on spread ranges.
  std::vector<void*> blocks;
  for (uint32 size = 16; size <= 0x20000; size *= 2) blocks.push_back(engine->Allocate(size, 0));
  for (void* block : blocks) engine->Free(block);
  EXPECT_EQ(engine->BytesInUse(), 0);
}

TEST_P(EngineFixture, SpansHandOutFromTheTopAndDecommitWhenEmpty) {
  auto engine = Make(true, false);
  const uint32 cls = engine->ClassOfSize(1024);
  const uint64 base = engine->RangeBase(cls);
  const uint32 perSpan = engine->SpanBytes(cls) / 1024;
  std::vector<uint8*> blocks;
  for (uint32 i = 0; i < perSpan; ++i) blocks.push_back(static_cast<uint8*>(engine->Allocate(1000, 0)));
  for (uint32 i = 0; i < perSpan; ++i) {
    EXPECT_EQ(reinterpret_cast<uint64>(blocks[i]), base + (perSpan - 1 - i) * 1024) << i;
    std::memset(blocks[i], 0xAB, 1024);
  }
  uint8* block5 = reinterpret_cast<uint8*>(base + 5 * 1024);
  engine->Free(block5);
  EXPECT_EQ(engine->Allocate(1024, 0), block5);  // the freed block is the next one out
  uint8* next = static_cast<uint8*>(engine->Allocate(1024, 0));  // span 0 is full: span 1 starts
  EXPECT_EQ(reinterpret_cast<uint64>(next), base + engine->SpanBytes(cls) + (perSpan - 1) * 1024);
  for (uint8* block : blocks) engine->Free(block);
  EXPECT_FALSE(engine->IsSpanCommitted(cls, 0));  // its last block decommitted it
  EXPECT_TRUE(engine->IsSpanCommitted(cls, 1));
  EXPECT_EQ(engine->GetFigures().committedSpanBytes, engine->SpanBytes(cls));
  // Once span 1 is full too, the next span started is the lowest one not in use.
  std::vector<uint8*> rest;
  for (uint32 i = 1; i < perSpan; ++i) rest.push_back(static_cast<uint8*>(engine->Allocate(1024, 0)));
  uint8* again = static_cast<uint8*>(engine->Allocate(1024, 0));
  EXPECT_EQ(reinterpret_cast<uint64>(again), base + (perSpan - 1) * 1024);
  EXPECT_TRUE(engine->IsSpanCommitted(cls, 0));
  engine->Free(again);
  engine->Free(next);
  for (uint8* block : rest) engine->Free(block);
  EXPECT_EQ(engine->GetFigures().committedSpanBytes, 0);
  EXPECT_EQ(engine->GetFigures().spanDecommits, 3);
  EXPECT_EQ(engine->BytesInUse(), 0);
}

// Whether the system faults a run of pages in at once when asked (older kernels cannot).
bool SystemFaultsPagesInAhead() {
  void* probe = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (probe == MAP_FAILED) return false;
  const bool populates = OsPopulatePages(probe, 4096);
  munmap(probe, 4096);
  return populates;
}

// A class that starts fresh spans one after another has the pages ahead of them faulted in a
// run at a time (where blocks are no larger than a page and the cache lists link through the
// blocks, every page of a span is written anyway); those no span came to use go back with the
// reserves.
TEST_P(EngineFixture, PagesFaultedInAheadOfFreshSpansGoBackUnused) {
  if (!SystemFaultsPagesInAhead()) GTEST_SKIP() << "the system faults no pages in ahead";
  auto engine = Make();
  const uint32 cls = engine->ClassOfSize(64);
  const uint8* base = reinterpret_cast<const uint8*>(engine->RangeBase(cls));
  std::vector<void*> blocks;
  for (uint64 bytes = 0; bytes < (uint64{1} << 20); bytes += 64) blocks.push_back(engine->Allocate(64, 0));
  const uint64 used = engine->GetSpanFigures(cls).highWaterBytes;
  ASSERT_GE(used, uint64{1} << 20);
  const uint64 ahead = ResidentBytes(base + used, uint64{4} << 20);
  if (GetParam()) {
    EXPECT_EQ(ahead, 0u);  // detached records: a block holds only what its user writes
  } else {
    EXPECT_GT(ahead, 0u);
  }
  for (void* block : blocks) engine->Free(block);
  engine->FlushThreadCache();
  engine->ReleaseReserve();
  EXPECT_EQ(ResidentBytes(base, used + (uint64{4} << 20)), 0u);
  EXPECT_EQ(engine->BytesInUse(), 0);
}

// Blocks larger than a page have pages of their own that only their users write: the pages
// ahead are faulted in only for a streak whose users wrote the spans before whole.
TEST_P(EngineFixture, PagesOfLargerBlocksAreFaultedInAheadOnlyWhereUsersWriteThemWhole) {
  if (!SystemFaultsPagesInAhead()) GTEST_SKIP() << "the system faults no pages in ahead";
  for (const bool written : {false, true}) {
    auto engine = Make();
    const uint32 cls = engine->ClassOfSize(16384);
    const uint8* base = reinterpret_cast<const uint8*>(engine->RangeBase(cls));
    std::vector<void*> blocks;
    for (uint64 bytes = 0; bytes < (uint64{4} << 20); bytes += 16384) {
      blocks.push_back(engine->Allocate(16384, 0));
      if (written) std::memset(blocks.back(), 0x5A, 16384);
    }
    const uint64 used = engine->GetSpanFigures(cls).highWaterBytes;
    const uint64 ahead = ResidentBytes(base + used, uint64{4} << 20);
    if (written) {
      EXPECT_GT(ahead, 0u);
    } else {
      EXPECT_EQ(ahead, 0u);
      // Only the pages the cache lists' links were written into.
      EXPECT_LT(ResidentBytes(base, used), used / 2);
    }
    for (void* block : blocks) engine->Free(block);
    engine->FlushThreadCache();
    engine->ReleaseReserve();
    EXPECT_EQ(ResidentBytes(base, used + (uint64{4} << 20)), 0u) << written;
  }
}

TEST_P(EngineFixture, ReallocationKeepsABlockWhileItNeedsItsClass) {
  auto engine = Make(true, false);
  uint8* block = static_cast<uint8*>(engine->Allocate(100, 0));  // class of 112
  std::memset(block, 0x5A, 100);
  EXPECT_EQ(engine->Reallocate(block, 112, 0), block);
  EXPECT_EQ(engine->Reallocate(block, 97, 0), block);
  uint8* bigger = static_cast<uint8*>(engine->Reallocate(block, 113, 0));
  EXPECT_NE(bigger, block);
  EXPECT_EQ(bigger[99], 0x5A);
  uint8* smaller = static_cast<uint8*>(engine->Reallocate(bigger, 20, 0));
  EXPECT_NE(smaller, bigger);
  EXPECT_EQ(smaller[19], 0x5A);
  EXPECT_EQ(engine->Reallocate(smaller, 0, 0), nullptr);
  void* fresh = engine->Reallocate(nullptr, 50, 0);
  EXPECT_FALSE(engine->IsOutsidePools(fresh));
  engine->Free(fresh);
  EXPECT_EQ(engine->BytesInUse(), 0);
}

TEST_P(EngineFixture, LargeReallocationsStayOnlyOnTheirOwnPages) {
  auto engine = Make(true, false);
  struct Case {
    uint64 newSize;
    uint32 alignment;
    bool stays;
  };
  const Case cases[] = {{12000, 32, true}, {9000, 32, true}, {8000, 32, false},
                        {13000, 32, false}, {12000, 16, false}};
  for (const Case& c : cases) {
    uint8* block = static_cast<uint8*>(engine->Allocate(10000, 32));
    uint64 size = 0;
    ASSERT_TRUE(engine->BlockSizeOf(block, &size));
    EXPECT_EQ(size, 12288u);
    EXPECT_EQ(engine->GetFigures().largeRequestedBytes, 10016);
    block[0] = 1;
    block[7999] = 2;
    uint8* after = static_cast<uint8*>(engine->Reallocate(block, c.newSize, c.alignment));
    EXPECT_EQ(after == block, c.stays) << c.newSize << " " << c.alignment;
    EXPECT_EQ(after[0], 1);
    EXPECT_EQ(after[7999], 2);
    engine->Free(after);
    EXPECT_EQ(engine->GetFigures().largeRequestedBytes, 0);
    EXPECT_EQ(engine->GetFigures().largeCommittedBytes, 0);
  }
}

TEST_P(EngineFixture, HugeLargeBlocksKeepTheirWholeSize) {
  const uint64 huge = (uint64{5} << 30) + 12345;  // above 4 GiB, reserved but never touched
  KEEL_SKIP_WITHOUT_ADDRESS_SPACE(kEngineBytes + huge);
  auto engine = Make(true, false);
  void* block = engine->Allocate(huge, 0);
  uint64 size = 0;
  ASSERT_TRUE(engine->BlockSizeOf(block, &size));
  EXPECT_EQ(size, (huge + 4095) & ~uint64{4095});
  EXPECT_EQ(engine->GetFigures().largeRequestedBytes, static_cast<int64>((huge + 15) & ~uint64{15}));
  // Growing within its pages keeps it in place with the 64-bit request.
  EXPECT_EQ(engine->Reallocate(block, huge + 100, 0), block);
  engine->Free(block);
  EXPECT_EQ(engine->GetFigures().largeCommittedBytes, 0);
}

// Freed large blocks wait for the next request of their reservation size: the last freed keep
// their pages within the byte figure, older ones give them back and keep the reservation, and
// what is beyond the count or the reservation bytes goes back; with no figures each goes back.
// The reserve holds as many emptied spans as its figures allow, and gives the last emptied back
// first, without the system.
TEST_P(EngineFixture, ReservedSpansComeBackLastEmptiedFirst) {
  constexpr uint32 kSize = 0x8000;  // a span a block
  constexpr int kSpans = 40;
  Reserves reserves;
  reserves.spans = 64;
  reserves.spanBytes = uint64{64} << 20;
  auto engine = Make(true, false, kRangeShift, reserves);
  const uint32 cls = engine->ClassOfSize(kSize);
  std::vector<void*> blocks;
  for (int i = 0; i < kSpans; ++i) blocks.push_back(engine->Allocate(kSize, 0));
  const SpanEngine::Figures full = engine->GetFigures();
  for (void* block : blocks) engine->Free(block);
  SpanEngine::Figures f = engine->GetFigures();
  EXPECT_EQ(f.reservedSpanBytes, int64{kSpans} * kSize);
  EXPECT_EQ(f.spanDecommits, full.spanDecommits);
  EXPECT_EQ(engine->GetSpanFigures(cls).inUse, 0u);
  EXPECT_TRUE(engine->IsSpanCommitted(cls, 0));
  for (int i = kSpans; i-- > 0;) {
    void* block = engine->Allocate(kSize, 0);
    EXPECT_EQ(block, blocks[i]) << i;
    static_cast<uint8*>(block)[kSize - 1] = 1;
  }
  f = engine->GetFigures();
  EXPECT_EQ(f.spanCommits, full.spanCommits);
  EXPECT_EQ(f.reservedSpanBytes, 0);
  EXPECT_EQ(engine->GetSpanFigures(cls).inUse, static_cast<uint32>(kSpans));
  for (void* block : blocks) engine->Free(block);
  engine->ReleaseReserve();
  f = engine->GetFigures();
  EXPECT_EQ(f.committedSpanBytes, 0);
  EXPECT_EQ(f.spanDecommits, full.spanDecommits + kSpans);
  EXPECT_FALSE(engine->IsSpanCommitted(cls, 0));
}

// Spans idle in the reserve are given back once the reserves age, also those of a class that
// has been idle itself: another class's work ages them.
TEST_P(EngineFixture, AnIdleClassIsTrimmedByTheWorkOfAnother) {
  Reserves reserves;
  reserves.spans = 16;
  reserves.spanBytes = uint64{16} << 20;
  reserves.idleSeconds = 0.02f;
  auto engine = Make(true, false, kRangeShift, reserves);
  const uint32 idle = engine->ClassOfSize(0x8000);
  engine->Free(engine->Allocate(0x8000, 0));
  const SpanEngine::Figures kept = engine->GetFigures();
  EXPECT_EQ(kept.reservedSpanBytes, 0x8000);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  engine->Free(engine->Allocate(64, 0));
  const SpanEngine::Figures f = engine->GetFigures();
  EXPECT_EQ(f.spanDecommits, kept.spanDecommits + 1);
  EXPECT_FALSE(engine->IsSpanCommitted(idle, 0));
  EXPECT_EQ(f.reservedSpanBytes, int64{engine->SpanBytes(engine->ClassOfSize(64))});
  engine->ReleaseReserve();
}

// Spans emptied beyond the reserve wait, charged to the bound of lazily freed pages, until the
// reserves next age: the class's next spans take them again with no system call. Without ageing
// they are freed lazily at once.
TEST_P(EngineFixture, SpansBeyondTheReserveWaitForTheAgeingAndServeTheirClassFirst) {
  constexpr uint32 kSize = 0x8000;  // a span a block
  constexpr int kSpans = 6;
  constexpr int kReserved = 2;
  struct Case {
    float idleSeconds;
    bool waits;
  };
  // 60 s: no ageing runs while the case does.
  for (const Case c : {Case{60.0f, true}, Case{0.0f, false}}) {
    SCOPED_TRACE(c.idleSeconds);
    Reserves reserves;
    reserves.spans = kReserved;
    reserves.spanBytes = uint64{64} << 20;
    reserves.lazyBytes = uint64{64} << 20;
    reserves.idleSeconds = c.idleSeconds;
    auto engine = Make(true, false, kRangeShift, reserves);
    std::vector<void*> blocks;
    for (int i = 0; i < kSpans; ++i) {
      blocks.push_back(engine->Allocate(kSize, 0));
      std::memset(blocks.back(), 0x5A, kSize);
    }
    const SpanEngine::Figures full = engine->GetFigures();
    for (void* block : blocks) engine->Free(block);
    SpanEngine::Figures f = engine->GetFigures();
    EXPECT_EQ(f.reservedSpanBytes, int64{kReserved} * kSize);
    EXPECT_EQ(f.lazyBytes, int64{kSpans - kReserved} * kSize);
    EXPECT_EQ(f.spanDecommits, full.spanDecommits + (c.waits ? 0 : kSpans - kReserved));
    EXPECT_EQ(f.committedSpanBytes, int64{c.waits ? kSpans : kReserved} * kSize);
    std::vector<void*> again;
    for (int i = 0; i < kSpans; ++i) again.push_back(engine->Allocate(kSize, 0));
    f = engine->GetFigures();
    if (c.waits) {
      EXPECT_EQ(f.spanCommits, full.spanCommits);  // all six again, none committed afresh
      std::sort(blocks.begin(), blocks.end());
      std::sort(again.begin(), again.end());
      EXPECT_EQ(again, blocks);
    }
    EXPECT_EQ(f.lazyBytes, 0);
    EXPECT_EQ(f.reservedSpanBytes, 0);
    for (void* block : again) engine->Free(block);
    engine->ReleaseReserve();
    f = engine->GetFigures();
    EXPECT_EQ(f.committedSpanBytes, 0);
    EXPECT_EQ(f.lazyBytes, 0);
    for (void* block : again) EXPECT_EQ(ResidentBytes(block, kSize), 0u);
  }
}

// Spans waiting beyond the reserve of a class that has queued none for a period go back for
// real when the reserves age, at another class's slow path.
TEST_P(EngineFixture, SpansBeyondTheReserveOfAnIdleClassGoBackWhenTheReservesAge) {
  constexpr uint32 kSize = 0x8000;
  Reserves reserves;
  reserves.spans = 1;
  reserves.spanBytes = uint64{64} << 20;
  reserves.lazyBytes = uint64{64} << 20;
  reserves.idleSeconds = 0.05f;
  auto engine = Make(true, false, kRangeShift, reserves);
  std::vector<void*> blocks;
  for (int i = 0; i < 4; ++i) {
    blocks.push_back(engine->Allocate(kSize, 0));
    std::memset(blocks.back(), 0x5A, kSize);
  }
  for (void* block : blocks) engine->Free(block);
  ASSERT_EQ(engine->GetFigures().lazyBytes, 3 * kSize);
  auto resident = [&blocks] {
    uint64 bytes = 0;
    for (void* block : blocks) bytes += ResidentBytes(block, kSize);
    return bytes;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((resident() != 0 || engine->GetFigures().lazyBytes != 0) && std::chrono::steady_clock::now() < deadline) {
    engine->Free(engine->Allocate(64, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(resident(), 0u);
  EXPECT_EQ(engine->GetFigures().lazyBytes, 0);
  engine->ReleaseReserve();
}

// A reserve its class uses all along is never taken for stale, however the stale sweeps of
// other threads interleave with its use: three threads commit spans afresh, one span each after
// every use of the reserve, and the reserve's class uses it again only once all three have
// committed theirs, so that at most three spans are committed between two uses where four make
// a stale period. The rest of each thread's blocks (every one a slow path that may sweep) go on
// while the class uses its reserve and the others commit: a sweep that read the fresh bytes
// before another thread's commit and the class's use after it must not count that as a long
// staleness.
TEST_P(EngineFixture, AReserveInUseIsNotStaleToASweepThatReadTheFreshBytesEarlier) {
  Reserves reserves;
  reserves.spans = 4;
  reserves.spanBytes = uint64{64} << 20;
  adjustLayout_ = [](SpanEngineLayout& layout) { layout.staleReserveBytes = 4 * 4096; };
  auto engine = Make(true, false, kRangeShift, reserves);
  constexpr uint32 kCommits = 4000;  // spans each committing thread starts afresh (of 4,096)
  constexpr uint64 kCommitters = 3;
  const uint32 sizes[kCommitters] = {16, 32, 48};
  for (uint32 size : sizes) ASSERT_EQ(engine->SpanBytes(engine->ClassOfSize(size)), 4096u);
  std::atomic<uint64> uses{0};
  std::atomic<uint64> committed{0};  // spans committed since the test began, by all three
  std::atomic<uint64> committing{kCommitters};
  std::thread user([&] {
    // The largest class (the reserve sweeps look at it last), whose reserve always holds a span.
    void* standing = engine->Allocate(0x20000, 0);
    void* block = engine->Allocate(0x20000, 0);
    engine->Free(standing);
    for (uint64 use = 1; committing.load(std::memory_order_acquire) != 0; ++use) {
      engine->Free(block);  // kept in the reserve
      block = engine->Allocate(0x20000, 0);  // taken from it again
      uses.store(use, std::memory_order_release);
      // Each committer that is still at work commits one span after this use, before the next.
      while (committed.load(std::memory_order_acquire) < use * kCommitters &&
             committing.load(std::memory_order_acquire) != 0) {
        std::this_thread::yield();
      }
    }
    engine->Free(block);
  });
  std::vector<void*> blocks[kCommitters];
  auto commit = [&](uint32 thread) {
    const uint32 size = sizes[thread];
    const uint32 perSpan = engine->SpanBytes(engine->ClassOfSize(size)) / size;
    for (uint64 use = 1; use <= kCommits; ++use) {
      while (uses.load(std::memory_order_acquire) < use) std::this_thread::yield();
      blocks[thread].push_back(engine->Allocate(size, 0));  // the span's first block commits it
      committed.fetch_add(1, std::memory_order_acq_rel);
      for (uint32 i = 1; i < perSpan; ++i) blocks[thread].push_back(engine->Allocate(size, 0));
    }
    committing.fetch_sub(1, std::memory_order_acq_rel);
  };
  const uint64 decommitsBefore = engine->GetFigures().spanDecommits;
  std::thread committers[] = {std::thread(commit, 0), std::thread(commit, 1), std::thread(commit, 2)};
  for (std::thread& thread : committers) thread.join();
  user.join();
  // No span has been emptied but the user's, which its reserve keeps: a decommit is that reserve
  // taken for stale.
  EXPECT_EQ(engine->GetFigures().spanDecommits - decommitsBefore, 0);
  for (const std::vector<void*>& list : blocks) {
    for (void* block : list) engine->Free(block);
  }
  engine->ReleaseReserve();
}

// A class whose span holds one block fills a thread's list from the spans it keeps committed,
// so its next allocation needs no lock.
TEST_P(EngineFixture, AOneBlockSpanFillsTheCacheFromTheReserve) {
  constexpr uint32 kSize = 0x8000;
  Reserves reserves;
  reserves.spans = 16;
  reserves.spanBytes = uint64{16} << 20;
  auto engine = Make(true, true, kRangeShift, reserves);
  engine->OnThreadStart();
  const uint32 cls = engine->ClassOfSize(kSize);
  ASSERT_EQ(engine->CacheListLimit(cls), 2u);
  std::vector<void*> blocks;
  for (int i = 0; i < 4; ++i) blocks.push_back(engine->Allocate(kSize, 0));
  for (void* block : blocks) engine->Free(block);
  engine->OnTaskCompleted();  // every span emptied into the reserve
  ASSERT_EQ(engine->GetFigures().reservedSpanBytes, 4 * kSize);
  engine->OnThreadStart();
  const uint64 before = engine->LockEntries();
  blocks.clear();
  blocks.push_back(engine->Allocate(kSize, 0));
  EXPECT_EQ(engine->LockEntries(), before + 1);
  EXPECT_EQ(engine->CurrentCache()->Entries()[cls].count, 1u);  // the list holds one below full
  EXPECT_EQ(engine->GetFigures().reservedSpanBytes, 2 * kSize);
  blocks.push_back(engine->Allocate(kSize, 0));
  EXPECT_EQ(engine->LockEntries(), before + 1);
  blocks.push_back(engine->Allocate(kSize, 0));
  EXPECT_EQ(engine->LockEntries(), before + 2);
  std::sort(blocks.begin(), blocks.end());
  EXPECT_EQ(std::adjacent_find(blocks.begin(), blocks.end()), blocks.end());
  for (void* block : blocks) engine->Free(block);
  engine->OnTaskCompleted();
  engine->ReleaseReserve();
  EXPECT_EQ(engine->GetFigures().committedSpanBytes, 0);
}


// A top-up that goes on to further spans leaves the main list one below full and the bundle
// empty, whatever the class's blocks per span: it never hands a thread a second list's worth.
TEST_P(EngineFixture, ATopUpFromFurtherSpansStopsOneBelowAFullList) {
  Reserves reserves;
  reserves.spans = 64;
  reserves.spanBytes = uint64{64} << 20;
  auto engine = Make(true, true, kRangeShift, reserves);
  for (uint32 cls = 0; cls < engine->ClassCount(); ++cls) {
    const uint32 size = engine->ClassBlockSize(cls);
    const uint32 limit = engine->CacheListLimit(cls);
    const uint32 perSpan = engine->SpanBytes(cls) / size;
    // Without a cache: the spans go to the reserve as their last block comes back.
    std::vector<void*> blocks;
    for (uint32 i = 0; i < 2 * (limit + perSpan); ++i) blocks.push_back(engine->Allocate(size, 0));
    for (void* block : blocks) engine->Free(block);
    engine->OnThreadStart();
    void* block = engine->Allocate(size, 0);
    const ThreadCacheEntry& entry = engine->CurrentCache()->Entries()[cls];
    EXPECT_LT(entry.count, limit) << size;
    EXPECT_EQ(entry.bundleHead, nullptr) << size;
    engine->Free(block);
    engine->OnTaskCompleted();
    engine->ReleaseReserve();
  }
  EXPECT_EQ(engine->GetFigures().committedSpanBytes, 0);
}
TEST_P(EngineFixture, FreedLargeBlocksAreKeptForTheNextOfTheirSize) {
  constexpr uint64 kSize = 200000;           // a reservation of four granules
  constexpr uint64 kReservation = 4 * 65536;
  struct Case {
    Reserves reserves;
    int64 keptWithPages, keptAtAll;  // of five freed, in reservation bytes
  };
  const Case cases[] = {
      {{}, 0, 0},
      {{0, 0, 4, 2 * kReservation, 4 * kReservation}, 2 * kReservation, 4 * kReservation},
      {{0, 0, 8, 3 * kReservation, 3 * kReservation}, 3 * kReservation, 3 * kReservation},
  };
  for (const Case& c : cases) {
    auto engine = Make(true, false, kRangeShift, c.reserves);
    std::vector<uint8*> freed;
    for (int i = 0; i < 5; ++i) {
      freed.push_back(static_cast<uint8*>(engine->Allocate(kSize, 0)));
      std::memset(freed.back(), i + 1, kSize);
    }
    for (uint8* block : freed) engine->Free(block);
    SpanEngine::Figures f = engine->GetFigures();
    EXPECT_EQ(f.keptLargeBytes, c.keptWithPages) << c.reserves.largeBlocks;
    EXPECT_EQ(f.keptLargeAddressBytes, c.keptAtAll) << c.reserves.largeBlocks;
    EXPECT_EQ(f.largeCommittedBytes, 0);
    // The kept ones come back, the last freed first; another size does not take them.
    void* other = engine->Allocate(kSize * 3, 0);
    EXPECT_EQ(engine->GetFigures().keptLargeAddressBytes, c.keptAtAll);
    const int64 reused = c.keptAtAll / static_cast<int64>(kReservation);
    std::set<uint8*> again;
    for (int64 i = 0; i < reused; ++i) {
      uint8* block = static_cast<uint8*>(engine->Allocate(kSize, 0));
      if (i == 0) {
        EXPECT_EQ(block, freed[4]);
      }
      EXPECT_NE(std::find(freed.begin(), freed.end(), block), freed.end()) << i;
      again.insert(block);
      block[kSize - 1] = 9;
    }
    EXPECT_EQ(again.size(), static_cast<size_t>(reused));
    EXPECT_EQ(engine->GetFigures().keptLargeAddressBytes, 0);
    for (uint8* block : again) engine->Free(block);
    engine->Free(other);
    engine->ReleaseReserve();
    EXPECT_EQ(engine->GetFigures().keptLargeAddressBytes, 0);
    EXPECT_EQ(engine->GetFigures().keptLargeBytes, 0);
  }
}

// Thousands of freed blocks of two reservation sizes wait for the next of their size: every
// request of either size is served by a block of that size, none by a fresh reservation.
TEST_P(EngineFixture, ManyFreedLargeBlocksServeTheNextOfTheirSize) {
  constexpr int kEach = 600;
  constexpr uint64 kSizes[] = {140000, 250000};  // three and four granules
  Reserves reserves;
  reserves.largeBlocks = 2 * kEach;
  reserves.largeBytes = uint64{512} << 20;
  reserves.largeAddressBytes = uint64{512} << 20;
  auto engine = Make(true, false, kRangeShift, reserves);
  std::set<void*> freed[2];
  for (int i = 0; i < kEach; ++i) {
    for (int s = 0; s < 2; ++s) freed[s].insert(engine->Allocate(kSizes[s], 0));
  }
  for (const std::set<void*>& blocks : freed) {
    for (void* block : blocks) engine->Free(block);
  }
  EXPECT_EQ(engine->GetFigures().keptLargeAddressBytes, kEach * int64{(3 + 4) * 65536});
  // Sizes a page or two smaller need the same reservations.
  std::vector<void*> again;
  for (int i = 0; i < kEach; ++i) {
    for (int s = 0; s < 2; ++s) {
      const uint64 size = kSizes[s] - 4096 * (i % 3);
      void* block = engine->Allocate(size, 0);
      ASSERT_EQ(freed[s].erase(block), 1u) << i << " " << s;
      static_cast<uint8*>(block)[size - 1] = 1;
      again.push_back(block);
    }
  }
  const SpanEngine::Figures f = engine->GetFigures();
  EXPECT_EQ(f.keptLargeAddressBytes, 0);
  EXPECT_EQ(f.largeCommittedBytes, int64{200 * (35 + 34 + 33 + 62 + 61 + 60)} * 4096);
  for (void* block : again) engine->Free(block);
  engine->ReleaseReserve();
}

// What a freed block keeps of its pages is bounded by the bytes, counted in pages the system
// holds: the last freed keep theirs, the older ones give them back and keep their reservation.
TEST_P(EngineFixture, KeptLargeBlocksHoldNoMorePagesThanTheirBytes) {
  constexpr uint64 kSize = 4 * 65536;
  constexpr int kBlocks = 128;  // 32 MiB
  Reserves reserves;
  reserves.largeBlocks = 1024;
  reserves.largeBytes = uint64{8} << 20;
  reserves.largeAddressBytes = uint64{1} << 30;
  auto engine = Make(true, false, kRangeShift, reserves);
  std::vector<uint8*> blocks;
  for (int i = 0; i < kBlocks; ++i) {
    blocks.push_back(static_cast<uint8*>(engine->Allocate(kSize, 0)));
    std::memset(blocks.back(), i + 1, kSize);
  }
  for (uint8* block : blocks) engine->Free(block);
  const SpanEngine::Figures f = engine->GetFigures();
  EXPECT_EQ(f.keptLargeBytes, static_cast<int64>(reserves.largeBytes));
  EXPECT_EQ(f.keptLargeAddressBytes, static_cast<int64>(kBlocks * kSize));
  uint64 resident = 0;
  for (const uint8* block : blocks) resident += ResidentBytes(block, kSize);
  EXPECT_EQ(resident, reserves.largeBytes);
  // The last freed are those that kept their pages, and come back first, as they were.
  for (int i = kBlocks; i-- > kBlocks - 4;) {
    uint8* block = static_cast<uint8*>(engine->Allocate(kSize, 0));
    EXPECT_EQ(block, blocks[i]);
    EXPECT_EQ(block[kSize - 1], i + 1);
  }
  for (int i = kBlocks - 4; i < kBlocks; ++i) engine->Free(blocks[i]);
  engine->ReleaseReserve();
  EXPECT_EQ(engine->GetFigures().keptLargeAddressBytes, 0);
}

// Kept blocks unused for the idle time give their pages back for real (those kept as they were
// and those given back lazily) at a call of another size, while blocks of that size are kept
// and taken again all along, and keep their reservation.
TEST_P(EngineFixture, KeptLargeBlocksIdleTooLongGiveTheirPagesBackAtAnyCall) {
  constexpr uint64 kSize = uint64{1} << 20;
  constexpr uint64 kOther = 5 * 65536;
  constexpr int kBlocks = 8;
  Reserves reserves;
  reserves.largeBlocks = 64;
  reserves.largeBytes = 4 * kSize;  // four keep their pages, four give them back lazily
  reserves.largeAddressBytes = uint64{1} << 30;
  // Long enough that a preempted thread between two calls (a loaded or sanitized run) does not
  // age the blocks before the figures below are read, or the block taken again all along.
  reserves.idleSeconds = 0.25f;
  reserves.lazyBytes = uint64{64} << 20;
  reserves.spans = 4;  // the pooled block's span waits in the reserve, not freed lazily
  reserves.spanBytes = uint64{1} << 20;
  auto engine = Make(true, false, kRangeShift, reserves);
  std::vector<uint8*> blocks;
  for (int i = 0; i < kBlocks; ++i) {
    blocks.push_back(static_cast<uint8*>(engine->Allocate(kSize, 0)));
    std::memset(blocks.back(), 0x5A, kSize);
  }
  for (uint8* block : blocks) engine->Free(block);
  SpanEngine::Figures f = engine->GetFigures();
  ASSERT_EQ(f.keptLargeBytes, static_cast<int64>(4 * kSize));
  ASSERT_EQ(f.lazyBytes, static_cast<int64>(4 * kSize));
  auto resident = [&blocks] {
    uint64 bytes = 0;
    for (const uint8* block : blocks) bytes += ResidentBytes(block, kSize);
    return bytes;
  };
  // A pooled request without a cache (a slow path) and a large block of another size, kept
  // and taken again each time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((resident() != 0 || f.lazyBytes != 0) && std::chrono::steady_clock::now() < deadline) {
    engine->Free(engine->Allocate(64, 0));
    void* other = engine->Allocate(kOther, 0);
    std::memset(other, 1, kOther);
    engine->Free(other);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    f = engine->GetFigures();
  }
  EXPECT_EQ(resident(), 0u);
  EXPECT_EQ(f.lazyBytes, 0);
  EXPECT_EQ(f.keptLargeBytes, static_cast<int64>(kOther));
  EXPECT_EQ(f.keptLargeAddressBytes, static_cast<int64>(kBlocks * kSize + kOther));
  // Reused, a block reads as fresh pages.
  uint8* again = static_cast<uint8*>(engine->Allocate(kSize, 0));
  EXPECT_NE(std::find(blocks.begin(), blocks.end(), again), blocks.end());
  EXPECT_EQ(again[0], 0);
  EXPECT_EQ(again[kSize - 1], 0);
  engine->Free(again);
  engine->ReleaseReserve();
}

// Eight threads free and take large blocks of four reservation sizes at once, under budgets
// small enough that blocks are turned away and the oldest given back all along: no block is
// held by two threads at a time, and the kept figures stay within the budgets and come back
// exact, every kept block found again by its size and then none left.
TEST_P(EngineFixture, KeptLargeBlocksTakenAndFreedByEightThreadsAtOnce) {
  constexpr uint64 kSizes[] = {140000, 250000, 400000, uint64{1} << 20};
  constexpr uint64 kReservations[] = {3 * 65536, 4 * 65536, 7 * 65536, 16 * 65536};
  constexpr int kThreads = 8;
  constexpr int kRounds = 1500;
  constexpr uint64 kFreed = 0xF4EEF4EEF4EEF4EEull;
  Reserves reserves;
  reserves.largeBlocks = 24;
  reserves.largeBytes = uint64{4} << 20;
  reserves.largeAddressBytes = uint64{8} << 20;
  auto engine = Make(true, false, kRangeShift, reserves);
  // A block's first word says who holds it: claimed by one exchange, so a block handed to a
  // second thread while the first holds it is seen by one of them.
  std::atomic<int> twice{0};
  std::atomic<int> overBudget{0};
  auto claim = [&](void* block, uint64 tag) {
    const uint64 was = std::atomic_ref<uint64>(*static_cast<uint64*>(block)).exchange(tag, std::memory_order_relaxed);
    if (was != 0 && was != kFreed) twice.fetch_add(1);
  };
  auto release = [&](void* block, uint64 tag) {
    const uint64 was = std::atomic_ref<uint64>(*static_cast<uint64*>(block)).exchange(kFreed, std::memory_order_relaxed);
    if (was != tag) twice.fetch_add(1);
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::minstd_rand random(static_cast<uint32>(t) + 1);
      void* held[3] = {};
      uint64 tags[3] = {};
      for (int round = 0; round < kRounds; ++round) {
        const int slot = static_cast<int>(random() % 3);
        if (held[slot] != nullptr) {
          release(held[slot], tags[slot]);
          engine->Free(held[slot]);
        }
        tags[slot] = (uint64{static_cast<uint32>(t)} << 32) | static_cast<uint32>(round);
        held[slot] = engine->Allocate(kSizes[random() % 4], 0);
        claim(held[slot], tags[slot]);
        const SpanEngine::Figures f = engine->GetFigures();
        if (f.keptLargeBytes > static_cast<int64>(reserves.largeBytes) ||
            f.keptLargeAddressBytes > static_cast<int64>(reserves.largeAddressBytes) || f.keptLargeBytes < 0) {
          overBudget.fetch_add(1);
        }
      }
      for (int slot = 0; slot < 3; ++slot) {
        release(held[slot], tags[slot]);
        engine->Free(held[slot]);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(twice.load(), 0);
  EXPECT_EQ(overBudget.load(), 0);
  SpanEngine::Figures f = engine->GetFigures();
  EXPECT_EQ(f.largeCommittedBytes, 0);
  EXPECT_EQ(f.largeRequestedBytes, 0);
  EXPECT_GT(f.keptLargeAddressBytes, 0);
  // Each kept block comes back once, its reservation's bytes off the figure, until a request
  // of its size takes a fresh reservation; then nothing is left.
  std::set<void*> again;
  for (int s = 0; s < 4; ++s) {
    for (;;) {
      const int64 before = engine->GetFigures().keptLargeAddressBytes;
      void* block = engine->Allocate(kSizes[s], 0);
      ASSERT_TRUE(again.insert(block).second);
      const int64 after = engine->GetFigures().keptLargeAddressBytes;
      if (after == before) break;
      ASSERT_EQ(before - after, static_cast<int64>(kReservations[s])) << s;
    }
  }
  f = engine->GetFigures();
  EXPECT_EQ(f.keptLargeAddressBytes, 0);
  EXPECT_EQ(f.keptLargeBytes, 0);
  for (void* block : again) engine->Free(block);
  engine->ReleaseReserve();
  f = engine->GetFigures();
  EXPECT_EQ(f.keptLargeAddressBytes, 0);
  EXPECT_EQ(f.keptLargeBytes, 0);
  EXPECT_EQ(f.largeCommittedBytes, 0);
}

// A large reservation the system refuses while freed blocks are kept is tried again once they
// are given back: address space they hold under a limit is not lost to the process.
TEST_P(EngineFixture, ARefusedLargeReservationGivesBackTheKeptBlocksFirst) {
  static std::atomic<int> refusals{0};
  adjustLayout_ = [](SpanEngineLayout& layout) {
    layout.reserveLarge = [](void*, uint64 size, uint32 alignment, uint64* committed, uint32* granules) -> void* {
      if (refusals.load() > 0) {
        refusals.fetch_sub(1);
        return nullptr;
      }
      VirtualBlock block;
      ReserveReadWriteBlock(&block, size, alignment < 4096 ? 4096 : alignment);
      *committed = (size + 4095) & ~uint64{4095};
      *granules = block.granules;
      return block.base;
    };
    layout.releaseLarge = [](void*, VirtualBlock block) { ReleaseVirtualBlock(&block); };
  };
  Reserves reserves;
  reserves.largeBlocks = 16;
  reserves.largeBytes = uint64{64} << 20;
  reserves.largeAddressBytes = uint64{64} << 20;
  auto engine = Make(true, false, kRangeShift, reserves);
  engine->Free(engine->Allocate(300000, 0));
  ASSERT_GT(engine->GetFigures().keptLargeAddressBytes, 0);
  refusals.store(1);
  void* block = engine->TryAllocate(uint64{3} << 20, 0);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(refusals.load(), 0);
  EXPECT_EQ(engine->GetFigures().keptLargeAddressBytes, 0);
  engine->Free(block);
  // With nothing kept, a refusal is not tried again.
  engine->ReleaseReserve();
  refusals.store(2);
  EXPECT_EQ(engine->TryAllocate(uint64{3} << 20, 0), nullptr);
  EXPECT_EQ(refusals.load(), 1);
  refusals.store(0);
}

TEST_P(EngineFixture, AFullClassRangeIsOutOfMemory) {
  auto engine = Make(true, false, 17);  // 128 KB per class: one span of the largest class
  void* only = engine->Allocate(0x20000, 0);
  EXPECT_FALSE(engine->IsOutsidePools(only));
  EXPECT_DEATH(engine->Allocate(0x20000, 0), "Out of memory: 131072 bytes requested with alignment 0");
  EXPECT_EQ(engine->TryAllocate(0x20000, 0), nullptr);
  engine->Free(only);
}

// A class whose range is full grows into further ranges: its blocks stay blocks of its size,
// however many; each range goes back once no span uses it, and the class grows again as often
// as it is filled. Blocks in the grown ranges are freed on their thread, on another and through
// a cache, reallocated, sized and refused when freed twice, as those of the class's own range.
TEST_P(EngineFixture, AFullClassGrowsIntoFurtherRangesAndGivesThemBack) {
  adjustLayout_ = [](SpanEngineLayout& layout) { layout.growthRangeShift = 20; };
  auto engine = Make(true, true, 20);  // 1 MiB a class, growing by 1 MiB
  constexpr uint64 kSize = 48;
  constexpr uint64 kBytes = uint64{6} << 20;
  const uint32 cls = engine->ClassOfSize(kSize);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    engine->OnThreadStart();
    std::vector<void*> blocks;
    for (uint64 i = 0; i < kBytes / kSize; ++i) {
      void* block = engine->Allocate(kSize, 0);
      std::memset(block, static_cast<int>(i & 0x7F), kSize);
      blocks.push_back(block);
    }
    const SpanEngine::Figures grown = engine->GetFigures();
    EXPECT_EQ(grown.largeCommittedBytes, 0);
    EXPECT_GE(grown.grownRangeBytes, static_cast<int64>(5 << 20));
    EXPECT_LE(grown.committedSpanBytes, static_cast<int64>(kBytes + kBytes / 8));
    EXPECT_GE(engine->GetSpanFigures(cls).grownRanges, 5u);
    const std::set<void*> distinct(blocks.begin(), blocks.end());
    EXPECT_EQ(distinct.size(), blocks.size());
    void* last = blocks.back();
    ASSERT_TRUE(engine->IsOutsidePools(last));  // in a grown range
    uint32 owner = 0;
    EXPECT_TRUE(engine->GrownClassOf(last, &owner));
    EXPECT_EQ(owner, cls);
    uint64 size = 0;
    EXPECT_TRUE(engine->BlockSizeOf(last, &size));
    EXPECT_EQ(size, engine->ClassBlockSize(cls));
    EXPECT_TRUE(engine->Owns(last));
    // Within its class a reallocation keeps the block; beyond, it moves with its bytes.
    EXPECT_EQ(engine->Reallocate(last, kSize - 4, 0), last);
    void* moved = engine->Reallocate(last, 3000, 0);
    EXPECT_EQ(static_cast<uint8*>(moved)[kSize - 1], static_cast<uint8>((blocks.size() - 1) & 0x7F));
    blocks.back() = moved;
    for (uint64 i = 0; i + 1 < blocks.size(); i += 4099) {
      EXPECT_EQ(static_cast<uint8*>(blocks[i])[kSize - 1], static_cast<uint8>(i & 0x7F)) << i;
    }
    // Half freed by a thread without a cache, half through this thread's cache.
    std::thread other([&] {
      for (size_t i = 0; i < blocks.size(); i += 2) engine->Free(blocks[i]);
    });
    other.join();
    for (size_t i = 1; i < blocks.size(); i += 2) engine->Free(blocks[i]);
    engine->OnTaskCompleted();
    engine->ReleaseReserve();
    const SpanEngine::Figures released = engine->GetFigures();
    EXPECT_EQ(released.grownRangeBytes, 0);
    EXPECT_EQ(released.committedSpanBytes, 0);
    EXPECT_EQ(engine->GetSpanFigures(cls).grownRanges, 0u);
    EXPECT_EQ(engine->GetSpanFigures(cls).inUse, 0u);
  }
}

TEST_P(EngineFixture, ABlockOfAGrownRangeFreedTwiceIsRefused) {
  adjustLayout_ = [](SpanEngineLayout& layout) { layout.growthRangeShift = 20; };
  auto engine = Make(true, false, 20);
  std::vector<void*> blocks;
  while (blocks.empty() || !engine->IsOutsidePools(blocks.back())) blocks.push_back(engine->Allocate(64, 0));
  // Its span's next block stays live, so the span stays in use.
  blocks.push_back(engine->Allocate(64, 0));
  void* grown = blocks[blocks.size() - 2];
  engine->Free(grown);
  EXPECT_DEATH(engine->Free(grown), kBlockFreedTwice);
  EXPECT_DEATH(engine->Free(static_cast<uint8*>(blocks.back()) + 16), kNoBlockStart);
  blocks.erase(blocks.end() - 2);
  for (void* block : blocks) engine->Free(block);
}

// A large request no system grants: the report names it as asked, alignment included, and the
// attempt that must not end the process gets null, for a size whose rounding would wrap too.
TEST_P(EngineFixture, ALargeRequestRefusedIsReportedAsAskedOrNull) {
  auto engine = Make();
  constexpr uint64 kNoSystemGrants = uint64{1} << 62;
  EXPECT_DEATH(engine->Allocate(kNoSystemGrants, 64),
               "Out of memory: 4611686018427387904 bytes requested with alignment 64");
  for (const uint64 size : {kNoSystemGrants, ~uint64{0} - 100}) {
    for (const uint32 alignment : {0u, 64u, 8192u}) {
      EXPECT_EQ(engine->TryAllocate(size, alignment), nullptr) << size << " " << alignment;
    }
  }
  void* block = engine->TryAllocate(300000, 64);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<uint64>(block) % 64, 0u);
  engine->Free(block);
}

TEST_P(EngineFixture, FreeingALargeBlockTwiceIsFatal) {
  auto engine = Make(true, false);
  void* block = engine->Allocate(300000, 0);
  engine->Free(block);
  EXPECT_DEATH(engine->Free(block), "marker");
  int local = 0;
  EXPECT_DEATH(engine->Free(&local), "belongs to no allocator");
}

TEST_P(EngineFixture, AFirstAllocationFillsTheCacheUnderOneLock) {
  auto engine = Make();
  engine->OnThreadStart();
  const uint32 cls = engine->ClassOfSize(64);
  const uint64 before = engine->LockEntries();
  void* first = engine->Allocate(64, 0);
  EXPECT_EQ(engine->LockEntries(), before + 1);
  EXPECT_EQ(engine->CurrentCache()->Entries()[cls].count, 32u);
  std::vector<void*> blocks{first};
  for (int i = 0; i < 32; ++i) blocks.push_back(engine->Allocate(60, 0));
  EXPECT_EQ(engine->LockEntries(), before + 1);  // all from the cache
  blocks.push_back(engine->Allocate(64, 0));
  EXPECT_EQ(engine->LockEntries(), before + 2);
  std::sort(blocks.begin(), blocks.end());
  EXPECT_EQ(std::adjacent_find(blocks.begin(), blocks.end()), blocks.end());
  for (void* block : blocks) engine->Free(block);
  EXPECT_EQ(engine->BytesInUse(), 0);
  engine->OnTaskCompleted();
  EXPECT_EQ(engine->GetFigures().committedSpanBytes, 0);
}

TEST_P(EngineFixture, CacheListLimitsFollowTheBlockSize) {
  auto engine = Make();
  EXPECT_EQ(engine->CacheListLimit(engine->ClassOfSize(64)), 64u);
  EXPECT_EQ(engine->CacheListLimit(engine->ClassOfSize(1024)), 64u);
  EXPECT_EQ(engine->CacheListLimit(engine->ClassOfSize(2048)), 32u);
  EXPECT_EQ(engine->CacheListLimit(engine->ClassOfSize(0x8000)), 2u);
  EXPECT_EQ(engine->CacheListLimit(engine->ClassOfSize(0x20000)), 1u);
}

TEST_P(EngineFixture, BundlesMoveBetweenThreadsThroughTheExchange) {
  auto engine = Make();
  const uint32 cls = engine->ClassOfSize(64);
  std::vector<void*> blocks;
  for (int i = 0; i < 64 * 12; ++i) blocks.push_back(engine->Allocate(64, 0));  // no cache yet
  engine->OnThreadStart();
  ThreadCacheEntry& entry = engine->CurrentCache()->Entries()[cls];
  size_t next = 0;
  for (; next < 64; ++next) engine->Free(blocks[next]);
  EXPECT_EQ(entry.count, 64u);
  EXPECT_EQ(entry.bundleHead, nullptr);
  engine->Free(blocks[next++]);  // the 65th moves the full list into the bundle
  EXPECT_EQ(entry.bundleCount, 64u);
  EXPECT_EQ(entry.count, 1u);
  for (; next < 128; ++next) engine->Free(blocks[next]);
  const uint64 locks = engine->LockEntries();
  engine->Free(blocks[next++]);  // both full: the bundle is set down without the lock
  EXPECT_EQ(engine->LockEntries(), locks);
  EXPECT_NE(engine->ExchangeSlot(cls, 0), nullptr);

  // Another thread with empty lists picks it up without the lock.
  std::thread other([&] {
    engine->OnThreadStart();
    const uint64 before = engine->LockEntries();
    void* block = engine->Allocate(64, 0);
    EXPECT_EQ(engine->LockEntries(), before);
    EXPECT_EQ(engine->ExchangeSlot(cls, 0), nullptr);
    EXPECT_EQ(engine->CurrentCache()->Entries()[cls].count, 63u);
    engine->Free(block);
    engine->OnTaskCompleted();
  });
  other.join();

  // With every slot full, a further bundle goes back to the spans under the lock.
  for (uint32 slot = 0; slot < 8; ++slot) {
    for (int i = 0; i < 64; ++i) engine->Free(blocks[next++]);
    EXPECT_NE(engine->ExchangeSlot(cls, slot), nullptr) << slot;
  }
  const uint64 beforeFull = engine->LockEntries();
  for (; next < blocks.size(); ++next) engine->Free(blocks[next]);
  EXPECT_EQ(engine->LockEntries(), beforeFull + 1);
  EXPECT_EQ(engine->BytesInUse(), 0);
  engine->OnTaskCompleted();
}

TEST_P(EngineFixture, FlushAndHandBackKeepTheBytesInUse) {
  auto engine = Make();
  engine->OnThreadStart();
  std::vector<void*> live;
  int64 liveBytes = 0;
  for (uint32 size = 16; size <= 0x20000; size += size / 2 + 16) {
    live.push_back(engine->Allocate(size, 0));
    liveBytes += static_cast<int64>(engine->RoundedBlockSize(size, 0));
    engine->Free(engine->Allocate(size, 0));  // cached
  }
  const int64 large = 0;
  EXPECT_EQ(engine->BytesInUse(), liveBytes + large);
  const int64 committed = engine->GetFigures().committedSpanBytes;
  engine->FlushThreadCache();
  EXPECT_EQ(engine->BytesInUse(), liveBytes);
  EXPECT_LE(engine->GetFigures().committedSpanBytes, committed);
  EXPECT_NE(engine->CurrentCache(), nullptr);  // a flush keeps the cache attached
  const SpanEngine::ClassStatistics attached = engine->Counters(0);
  engine->OnTaskCompleted();
  EXPECT_EQ(engine->CurrentCache(), nullptr);
  EXPECT_EQ(engine->BytesInUse(), liveBytes);
  // A handed-back cache's counts stay in the totals.
  EXPECT_EQ(engine->Counters(0).allocationCount, attached.allocationCount);
  EXPECT_EQ(attached.allocationCount, 2);  // the live 16-byte block and the one cached again
  EXPECT_EQ(attached.freeCount, 1);
  // Without a cache the locked paths still serve and count.
  const uint32 cls = engine->ClassOfSize(100);
  const SpanEngine::ClassStatistics counted = engine->Counters(cls);
  void* block = engine->Allocate(100, 0);
  EXPECT_EQ(engine->BytesInUse(), liveBytes + 112);
  engine->Free(block);
  const SpanEngine::ClassStatistics after = engine->Counters(cls);
  EXPECT_EQ(after.allocationCount, counted.allocationCount + 1);
  EXPECT_EQ(after.freeCount, counted.freeCount + 1);
  EXPECT_EQ(after.requestedBytes, counted.requestedBytes + 100);
  engine->OnTaskCompleted();  // nothing to hand back: does nothing
  for (void* b : live) engine->Free(b);
  EXPECT_EQ(engine->BytesInUse(), 0);
  EXPECT_EQ(engine->GetFigures().committedSpanBytes, 0);
}

// A thread without a cache, on an engine that keeps caches: its frees count at once and are
// refused at once when wrong, while the blocks go back to their span 64 at a time (records in
// the blocks), as soon as the span would be empty, before the class hands out
// a block from its spans and at ReleaseReserve; the last freed is still the first out.
TEST_P(EngineFixture, ACachelessThreadsFreesGoBackTogether) {
  auto engine = Make();
  const bool held = !GetParam();  // detached records go back at once
  const uint32 cls = engine->ClassOfSize(16);
  const uint32 perSpan = engine->SpanBytes(cls) / 16;
  const uint32 listLimit = 64;  // frees held at most
  ASSERT_GT(perSpan, listLimit + 8);
  std::vector<void*> blocks;
  for (uint32 i = 0; i < perSpan; ++i) blocks.push_back(engine->Allocate(16, 0));
  ASSERT_EQ(engine->GetSpanFigures(cls).partial, 0u);  // span 0 is full
  const int64 frees = engine->Counters(cls).freeCount;
  auto partial = [&] { return engine->GetSpanFigures(cls).partial; };
  for (uint32 i = 0; i + 1 < listLimit; ++i) engine->Free(blocks[i]);
  EXPECT_EQ(engine->Counters(cls).freeCount, frees + listLimit - 1);
  EXPECT_EQ(engine->BytesInUse(), int64{16} * (perSpan - listLimit + 1));
  EXPECT_EQ(partial(), held ? 0u : 1u);
  {
    ScopedCheckThrows throws;
    EXPECT_THROW(engine->Free(blocks[0]), CheckFailedError);  // held already
    EXPECT_THROW(engine->Free(static_cast<uint8*>(blocks[1]) + 8), CheckFailedError);
  }
  engine->Free(blocks[listLimit - 1]);  // a list's worth: they go back
  EXPECT_EQ(partial(), 1u);
  // Held again, then taken back by the next allocation from the spans, the last freed first.
  engine->Free(blocks[listLimit]);
  engine->Free(blocks[listLimit + 1]);
  EXPECT_EQ(engine->Allocate(16, 0), blocks[listLimit + 1]);
  EXPECT_EQ(engine->Allocate(16, 0), blocks[listLimit]);
  // ReleaseReserve returns what is held.
  std::vector<void*> rest(blocks.begin() + listLimit + 2, blocks.end());
  rest.push_back(blocks[listLimit]);
  rest.push_back(blocks[listLimit + 1]);
  for (uint32 i = 0; i < listLimit; ++i) blocks[i] = engine->Allocate(16, 0);
  ASSERT_EQ(partial(), 0u);
  engine->Free(blocks[0]);
  EXPECT_EQ(partial(), held ? 0u : 1u);
  engine->ReleaseReserve();
  EXPECT_EQ(partial(), 1u);
  EXPECT_EQ(engine->Allocate(16, 0), blocks[0]);
  // The span's last blocks held empty it at once.
  for (uint32 i = 0; i < listLimit; ++i) rest.push_back(blocks[i]);
  ASSERT_EQ(rest.size(), perSpan);
  for (void* block : rest) engine->Free(block);
  EXPECT_FALSE(engine->IsSpanCommitted(cls, 0));
  EXPECT_EQ(engine->GetFigures().committedSpanBytes, 0);
  EXPECT_EQ(engine->BytesInUse(), 0);
}

// Large blocks are held as many as small ones, although a cache list of theirs holds few: the
// spans they come from stay in use with their other blocks.
TEST_P(EngineFixture, LargeBlocksAreHeldAsManyAsSmallOnes) {
  if (GetParam()) GTEST_SKIP() << "detached records go back at once";
  auto engine = Make();
  const uint32 cls = engine->ClassOfSize(5456);
  const uint32 perSpan = engine->SpanBytes(cls) / 5456;
  ASSERT_GE(perSpan, 2u);
  ASSERT_LT(engine->CacheListLimit(cls), 20u);
  std::vector<void*> blocks;
  for (uint32 i = 0; i < 20 * perSpan; ++i) blocks.push_back(engine->Allocate(5456, 0));
  ASSERT_EQ(engine->GetSpanFigures(cls).partial, 0u);
  for (uint32 span = 0; span < 20; ++span) engine->Free(blocks[span * perSpan]);  // one a span
  EXPECT_EQ(engine->GetSpanFigures(cls).partial, 0u);
  engine->ReleaseReserve();
  EXPECT_EQ(engine->GetSpanFigures(cls).partial, 20u);
  for (uint32 i = 0; i < blocks.size(); ++i) {
    if (i % perSpan != 0) engine->Free(blocks[i]);
  }
  EXPECT_EQ(engine->GetFigures().committedSpanBytes, 0);
}

// Blocks held from a thread without a cache go back before a cached thread's blocks of their
// class reach the spans: a span whose last blocks come back through a cache empties.
TEST_P(EngineFixture, HeldFreesNeverKeepASpanCommitted) {
  auto engine = Make();
  const uint32 cls = engine->ClassOfSize(1024);
  const uint32 perSpan = engine->SpanBytes(cls) / 1024;
  ASSERT_GE(perSpan, 3u);
  std::vector<void*> blocks;
  for (uint32 i = 0; i < perSpan; ++i) blocks.push_back(engine->Allocate(1024, 0));
  engine->Free(blocks[0]);
  std::thread cached([&] {
    engine->OnThreadStart();
    for (uint32 i = 1; i < perSpan; ++i) engine->Free(blocks[i]);
    engine->OnTaskCompleted();
  });
  cached.join();
  EXPECT_FALSE(engine->IsSpanCommitted(cls, 0));
  EXPECT_EQ(engine->GetFigures().committedSpanBytes, 0);
  EXPECT_EQ(engine->BytesInUse(), 0);
}

// A flush returns lists longer than one hold of the class's lock takes, the main list and the
// bundle each crossing from one hold to the next: every block reaches its span, in spans of
// one block and in spans of many, and the emptied spans go back.
TEST_P(EngineFixture, AFlushReturnsListsLongerThanOneLockHold) {
  adjustLayout_ = [](SpanEngineLayout& layout) {
    layout.cacheListMaxBlocks = 300;
    layout.cacheListMaxBytes = 64u << 20;
  };
  auto engine = Make();
  for (const uint64 size : {uint64{16}, uint64{20000}}) {
    SCOPED_TRACE(size);
    const uint32 cls = engine->ClassOfSize(size);
    ASSERT_EQ(engine->CacheListLimit(cls), 300u);
    std::thread cached([&] {
      engine->OnThreadStart();
      std::vector<void*> blocks;
      for (int i = 0; i < 500; ++i) blocks.push_back(engine->Allocate(size, 0));
      for (void* block : blocks) engine->Free(block);  // a main list of 200 and a bundle of 300
      EXPECT_EQ(engine->BytesInUse(), 0);
      EXPECT_GT(engine->GetFigures().committedSpanBytes, 0);
      engine->FlushThreadCache();
      EXPECT_EQ(engine->GetFigures().committedSpanBytes, 0);
      EXPECT_EQ(engine->GetSpanFigures(cls).inUse, 0u);
      // Every block is free once: the spans hand all of them out again, each once.
      std::set<void*> again;
      for (int i = 0; i < 500; ++i) EXPECT_TRUE(again.insert(engine->Allocate(size, 0)).second);
      for (void* block : again) engine->Free(block);
      engine->OnTaskCompleted();
    });
    cached.join();
    EXPECT_EQ(engine->GetFigures().committedSpanBytes, 0);
  }
}

TEST_P(EngineFixture, AnExitingThreadHandsItsCacheBack) {
  auto engine = Make();
  std::thread first([&] {
    engine->OnThreadStart();
    std::vector<void*> blocks;
    for (int i = 0; i < 100; ++i) blocks.push_back(engine->Allocate(48 + i, 0));
    for (void* block : blocks) engine->Free(block);
  });
  first.join();
  EXPECT_EQ(engine->BytesInUse(), 0);
  EXPECT_EQ(engine->GetFigures().committedSpanBytes, 0);  // nothing stranded in the cache
  const int64 cacheBytes = engine->GetFigures().cacheBytes;
  EXPECT_GT(cacheBytes, 0);
  std::thread second([&] {
    engine->OnThreadStart();
    engine->Free(engine->Allocate(64, 0));
  });
  second.join();
  EXPECT_EQ(engine->GetFigures().cacheBytes, cacheBytes);  // the handed-back cache was reused
  std::thread without([&] { engine->OnTaskCompleted(); });  // a thread that never set one up
  without.join();
}

// Sixteen threads allocate, hand blocks to each other and free them there; no two live blocks
// may overlap and every block keeps the pattern its allocator wrote.
TEST_P(EngineFixture, SixteenThreadsShareBlocks) {
  auto engine = Make();
  constexpr int kThreads = 16;
  constexpr int kOperations = 4000;
  std::mutex mapLock;
  std::map<uint64, uint64> live;  // start -> end
  struct Inbox {
    std::mutex lock;
    std::vector<std::pair<uint8*, uint64>> blocks;
  };
  std::vector<Inbox> inboxes(kThreads);
  std::atomic<int> failures{0};

  auto claim = [&](uint8* block, uint64 size) {
    std::lock_guard<std::mutex> hold(mapLock);
    const uint64 start = reinterpret_cast<uint64>(block);
    auto after = live.lower_bound(start);
    if (after != live.end() && after->first < start + size) failures++;
    if (after != live.begin() && std::prev(after)->second > start) failures++;
    live[start] = start + size;
  };
  auto release = [&](uint8* block) {
    std::lock_guard<std::mutex> hold(mapLock);
    live.erase(reinterpret_cast<uint64>(block));
  };
  auto pattern = [](uint8* block, uint64 size) { return static_cast<uint8>(reinterpret_cast<uint64>(block) >> 4 ^ size); };
  auto check = [&](uint8* block, uint64 size) {
    const uint8 p = pattern(block, size);
    if (block[0] != p || block[size - 1] != p || block[size / 2] != p) failures++;
  };

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      engine->OnThreadStart();
      std::mt19937 random(t + 1);
      for (int op = 0; op < kOperations; ++op) {
        const uint32 roll = random() % 100;
        uint64 size = roll < 80 ? 1 + random() % 512 : roll < 98 ? 1 + random() % 16384 : 1 + random() % 300000;
        uint8* block = static_cast<uint8*>(engine->Allocate(size, 0));
        if (random() % 8 == 0) {
          const uint64 grown = size + random() % 2048;
          std::memset(block, pattern(block, size), size);
          uint8* moved = static_cast<uint8*>(engine->Reallocate(block, grown, 0));
          if (moved[0] != pattern(block, size) || moved[size - 1] != pattern(block, size)) failures++;
          block = moved;
          size = grown;
        }
        claim(block, size);
        std::memset(block, pattern(block, size), size);
        Inbox& target = inboxes[random() % kThreads];
        {
          std::lock_guard<std::mutex> hold(target.lock);
          target.blocks.emplace_back(block, size);
        }
        std::vector<std::pair<uint8*, uint64>> mine;
        {
          std::lock_guard<std::mutex> hold(inboxes[t].lock);
          mine.swap(inboxes[t].blocks);
        }
        for (auto& [b, s] : mine) {
          check(b, s);
          release(b);
          engine->Free(b);
        }
      }
      engine->OnTaskCompleted();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (Inbox& inbox : inboxes) {
    for (auto& [b, s] : inbox.blocks) {
      check(b, s);
      release(b);
      engine->Free(b);
    }
  }
  EXPECT_EQ(failures.load(), 0);
  EXPECT_TRUE(live.empty());
  EXPECT_EQ(engine->BytesInUse(), 0);
}

// Detached records: a block holds what its user wrote while it is free, in a cache or in a
// span, and the nodes that stand for it come back when it leaves the cache or its span empties.
TEST_P(EngineFixture, DetachedRecordsLeaveFreedBlocksUntouched) {
  if (!GetParam()) GTEST_SKIP() << "records in the blocks";
  auto engine = Make();
  constexpr int64 kNode = sizeof(PoolRunNode);
  const uint32 cls = engine->ClassOfSize(1024);
  const uint32 perSpan = engine->SpanBytes(cls) / 1024;
  ASSERT_GE(perSpan, 3u);
  auto fill = [](uint8* block, uint32 i) { std::memset(block, static_cast<int>(0x40 + i % 64), 1024); };
  auto intact = [](const uint8* block, uint32 i) {
    for (uint32 b = 0; b < 1024; ++b) {
      if (block[b] != static_cast<uint8>(0x40 + i % 64)) return false;
    }
    return true;
  };
  // No cache on this thread yet: starting the span costs one run node; taking every block releases it.
  std::vector<uint8*> blocks;
  blocks.push_back(static_cast<uint8*>(engine->Allocate(1024, 0)));
  EXPECT_EQ(engine->NodeBytes(), kNode);
  for (uint32 i = 1; i < perSpan; ++i) blocks.push_back(static_cast<uint8*>(engine->Allocate(1024, 0)));
  EXPECT_EQ(engine->NodeBytes(), 0);
  for (uint32 i = 0; i < perSpan; ++i) fill(blocks[i], i);
  // Each freed block becomes a run of one node, and its bytes stay as written.
  for (uint32 i = 0; i + 1 < perSpan; ++i) engine->Free(blocks[i]);
  EXPECT_EQ(engine->NodeBytes(), kNode * (perSpan - 1));
  for (uint32 i = 0; i + 1 < perSpan; ++i) EXPECT_TRUE(intact(blocks[i], i)) << i;
  // Taken back from the runs, the last freed first; still nothing written into them.
  uint8* again = static_cast<uint8*>(engine->Allocate(1024, 0));
  EXPECT_EQ(again, blocks[perSpan - 2]);
  EXPECT_TRUE(intact(again, perSpan - 2));
  EXPECT_EQ(engine->NodeBytes(), kNode * (perSpan - 2));
  engine->Free(again);
  // The span's last live block releases every run node of the span with it.
  engine->Free(blocks[perSpan - 1]);
  EXPECT_FALSE(engine->IsSpanCommitted(cls, 0));
  EXPECT_EQ(engine->NodeBytes(), 0);

  // With a cache: a freed block costs one node and keeps its bytes; popping it releases it.
  engine->OnThreadStart();
  uint8* cached = static_cast<uint8*>(engine->Allocate(1024, 0));  // fills the cache too
  const int64 start = engine->NodeBytes();
  const ThreadCacheEntry& entry = engine->CurrentCache()->Entries()[cls];
  const int64 runs = engine->GetSpanFigures(cls).partial;  // the span's run, if it has blocks left
  EXPECT_EQ(start, kNode * (entry.count + entry.bundleCount + runs));
  fill(cached, 7);
  engine->Free(cached);
  EXPECT_EQ(engine->NodeBytes(), start + kNode);
  EXPECT_TRUE(intact(cached, 7));
  EXPECT_EQ(engine->Allocate(1024, 0), cached);
  EXPECT_TRUE(intact(cached, 7));
  EXPECT_EQ(engine->NodeBytes(), start);
  engine->Free(cached);
  engine->OnTaskCompleted();
  EXPECT_EQ(engine->GetFigures().committedSpanBytes, 0);
  EXPECT_EQ(engine->NodeBytes(), 0);
  EXPECT_GT(engine->GetFigures().nodePageBytes, 0);
}

INSTANTIATE_TEST_SUITE_P(RecordPlacement, EngineFixture, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Detached" : "InBlocks";
                         });

}  // namespace
}  // namespace keel
