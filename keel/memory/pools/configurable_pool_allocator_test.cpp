#include "keel/memory/pools/configurable_pool_allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "keel/base/address_limit_testing.h"
#include "keel/base/check_testing.h"
#include "keel/diagnostics/log_device.h"
#include "keel/memory/allocator_statistics.h"
#include "keel/memory/pools/configurable_detached_pool_allocator.h"
#include "keel/memory/pools/pool_statistics_output.h"
#include "keel/platform/read_write_reservation.h"

namespace keel {
namespace {

// Small class ranges, so that many instances fit the address space of the test machine.
template <typename Pool = ConfigurablePoolAllocator>
std::unique_ptr<Pool> Make(const std::function<void(ConfigurablePoolParams&)>& change = {}) {
  auto pool = std::make_unique<Pool>();
  pool->Params().classRangeShift = 22;
  if (change) change(pool->Params());
  pool->Setup();
  return pool;
}

TEST(ConfigurablePoolAllocatorTest, DefaultsOnSmallPages) {
  auto pool = Make();
  SpanEngine& engine = pool->Engine();
  EXPECT_EQ(pool->Params().classCount, 74u);
  EXPECT_EQ(engine.LargestPooledSize(), 0x20000u);
  EXPECT_EQ(pool->RoundedBlockSize(0x20001, 0), 0x21000u);
  EXPECT_EQ(pool->RoundedBlockSize(100, 4096), 4096u);
  EXPECT_EQ(engine.MaxPooledAlignment(), 4096u);
  // Allocate pools the over-aligned request in the first class whose size suits it.
  void* aligned = pool->Allocate(100, 4096);
  EXPECT_FALSE(engine.IsOutsidePools(aligned));
  EXPECT_EQ(reinterpret_cast<uint64>(aligned) % 4096, 0u);
  EXPECT_EQ(engine.ClassBlockSize(static_cast<uint32>(engine.ClassOfPointer(aligned))), 4096u);
  void* odd = pool->Allocate(5000, 2048);  // 6144: the first class from 5000 up that 2048 divides
  EXPECT_EQ(engine.ClassBlockSize(static_cast<uint32>(engine.ClassOfPointer(odd))), 6144u);
  pool->Free(aligned);
  pool->Free(odd);
  void* page = pool->Allocate(100, 8192);  // beyond any class alignment: a large block
  EXPECT_TRUE(engine.IsOutsidePools(page));
  EXPECT_EQ(reinterpret_cast<uint64>(page) % 8192, 0u);
  pool->Free(page);
}

TEST(ConfigurablePoolAllocatorTest, WithoutOverAlignedPoolingEveryAlignedRequestIsLarge) {
  auto pool = Make([](ConfigurablePoolParams& p) { p.poolOverAligned = false; });
  void* block = pool->Allocate(100, 32);
  EXPECT_TRUE(pool->Engine().IsOutsidePools(block));
  pool->Free(block);
}

TEST(ConfigurablePoolAllocatorTest, ExtraClassSizes) {
  auto pool = Make([](ConfigurablePoolParams& p) { p.extraClassSizes.Add(0x30000); });
  EXPECT_EQ(pool->Params().classCount, 75u);
  EXPECT_EQ(pool->Engine().LargestPooledSize(), 0x30000u);
  void* block = pool->Allocate(0x2F000, 0);
  EXPECT_FALSE(pool->Engine().IsOutsidePools(block));
  pool->Free(block);

  ScopedCheckThrows throws;
  for (uint32 bad : {0x30010u /* above the unit, not whole pages */, 24u /* not a multiple of 16 */,
                     0x100000u /* 1 MiB: no span target */}) {
    ConfigurablePoolAllocator broken;
    broken.Params().classRangeShift = 22;
    broken.Params().extraClassSizes.Add(bad);
    EXPECT_THROW(broken.Setup(), CheckFailedError) << bad;
  }
}

TEST(ConfigurablePoolAllocatorTest, OneReservationGivesContiguousRanges) {
  auto pool = Make([](ConfigurablePoolParams& p) { p.rangePerClass = false; });
  SpanEngine& engine = pool->Engine();
  EXPECT_EQ(engine.RangeStride(), 0u);
  for (uint32 k = 1; k < engine.ClassCount(); ++k) {
    EXPECT_EQ(engine.RangeBase(k), engine.RangeBase(k - 1) + engine.RangeBytes());
  }
}

// Each class range reserved as the top quarter of a reservation four times its size, so three
// range sizes of address space no other mapping takes lie below every range.
VirtualBlock ReserveWithGapBelow(uint64 size) {
  VirtualBlock whole;
  ReserveVirtualBlock(&whole, size * 4, 4096);
  return VirtualBlock{whole.base + size * 3, static_cast<uint32>(size / VirtualReserveGranularity())};
}

// The address space the 74 ranges of Make take with their gaps.
constexpr uint64 kGappedRangeBytes = uint64{74 * 4} << 22;

TEST(ConfigurablePoolAllocatorTest, PointersBetweenReservationsAreNotPooled) {
  KEEL_SKIP_WITHOUT_ADDRESS_SPACE(kGappedRangeBytes);
  // No two ranges touch.
  auto pool = Make([](ConfigurablePoolParams& p) { p.reserveRange = &ReserveWithGapBelow; });
  SpanEngine& engine = pool->Engine();
  for (uint32 k = 0; k < engine.ClassCount(); ++k) {
    EXPECT_EQ(engine.ClassOfPointer(reinterpret_cast<void*>(engine.RangeBase(k) - 1)), engine.ClassCount());
    uint8* block = static_cast<uint8*>(pool->Allocate(engine.ClassBlockSize(k), 0));
    EXPECT_EQ(engine.ClassOfPointer(block), k);
    std::memset(block, 0x5C, engine.ClassBlockSize(k));
    pool->Free(block);
  }
}

int32 MappingCount() {
  FILE* maps = std::fopen("/proc/self/maps", "r");
  int32 lines = 0;
  for (int c; (c = std::fgetc(maps)) != EOF;) lines += c == '\n';
  std::fclose(maps);
  return lines;
}

// An owner's reservation may be address space only, as the platform's plain reserve gives it:
// the pool opens each class range before its spans are first used, and a span given back keeps
// its addresses open, so spans taken and given back in turn never split the range's mapping.
TEST(ConfigurablePoolAllocatorTest, ReservationsWithoutAccessAreCommittedAsSpansAreUsed) {
  for (bool perClass : {true, false}) {
    auto pool = Make([perClass](ConfigurablePoolParams& p) {
      p.rangePerClass = perClass;
      p.useThreadCaches = false;
      p.reserveRange = [](uint64 size) {
        VirtualBlock block;
        ReserveVirtualBlock(&block, size, VirtualCommitPageSize());
        return block;
      };
    });
    SpanEngine& engine = pool->Engine();
    for (uint32 k = 0; k < engine.ClassCount(); ++k) {
      const uint32 size = engine.ClassBlockSize(k);
      uint8* block = static_cast<uint8*>(pool->Allocate(size, 0));
      std::memset(block, 0xA5, size);
      pool->Free(block);
      pool->ReleaseUnused(false);  // the emptied span waits in the reserve until then
      EXPECT_FALSE(engine.IsSpanCommitted(k, 0)) << k;
      block = static_cast<uint8*>(pool->Allocate(size, 0));  // the span given back, used again
      EXPECT_TRUE(engine.IsSpanCommitted(k, 0)) << k;
      std::memset(block, 0x3C, size);
      pool->Free(block);
    }
    // Spans of one class taken, then every other one given back.
    const uint32 cls = engine.ClassOfSize(4096);
    const uint32 perSpan = engine.SpanBytes(cls) / 4096;
    std::vector<void*> blocks;
    for (uint32 i = 0; i < 64 * perSpan; ++i) blocks.push_back(pool->Allocate(4096, 0));
    const int32 mappings = MappingCount();
    for (uint32 i = 0; i < blocks.size(); ++i) {
      if ((i / perSpan) % 2 == 0) {
        pool->Free(blocks[i]);
        blocks[i] = nullptr;
      }
    }
    EXPECT_EQ(engine.GetSpanFigures(cls).inUse, 32u) << perClass;
    EXPECT_LE(MappingCount(), mappings + 1) << perClass;
    for (void* block : blocks) pool->Free(block);
    EXPECT_EQ(pool->BytesInUse(), 0);
  }
}

TEST(ConfigurablePoolAllocatorTest, LargeBlocksKeepTheirPagesWhileTheyFit) {
  auto pool = Make();
  struct Case {
    uint64 newSize;
    bool stays;
  };
  const Case cases[] = {{200100, true}, {200704, true}, {196608, false}, {200705, false}};
  const SpanEngine::Figures before = pool->Engine().GetFigures();
  for (const Case& c : cases) {
    uint8* block = static_cast<uint8*>(pool->Allocate(200000, 0));
    uint64 size = 0;
    ASSERT_TRUE(pool->BlockSizeOf(block, &size));
    EXPECT_EQ(size, 200704u);
    EXPECT_EQ(pool->Engine().GetFigures().largeRequestedBytes, before.largeRequestedBytes + 200000);
    block[196607] = 7;
    uint8* after = static_cast<uint8*>(pool->Reallocate(block, c.newSize, 0));
    EXPECT_EQ(after == block, c.stays) << c.newSize;
    EXPECT_EQ(after[196607], 7);
    pool->Free(after);
    EXPECT_EQ(pool->Engine().GetFigures().largeRequestedBytes, before.largeRequestedBytes);
    EXPECT_EQ(pool->Engine().GetFigures().largeCommittedBytes, before.largeCommittedBytes);
  }
  void* block = pool->Allocate(300000, 0);
  pool->Free(block);
  EXPECT_DEATH(pool->Free(block), "marker 0x000002a1 where 0x00000f4d");
  void* empty = pool->Allocate(0, 8192);  // must be a large block: served as one byte
  uint64 size = 0;
  EXPECT_TRUE(pool->BlockSizeOf(empty, &size));
  EXPECT_EQ(size, 4096u);
  pool->Free(empty);
}

TEST(ConfigurablePoolAllocatorTest, CacheLimitsFollowTheParameters) {
  auto pool = Make();
  struct Case {
    uint32 size, limit;
  };
  const Case cases[] = {{16, 64}, {100, 64}, {128, 64}, {1024, 8}, {4096, 2}, {8192, 1}, {0x20000, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(pool->Engine().CacheListLimit(pool->Engine().ClassOfSize(c.size)), c.limit) << c.size;
  }
}

TEST(ConfigurablePoolAllocatorTest, DestroyingEmptiesTheCachesStillRegistered) {
  auto pool = Make();
  pool->OnThreadStart();
  std::vector<void*> blocks;
  for (int i = 0; i < 50; ++i) blocks.push_back(pool->Allocate(64, 0));
  for (void* block : blocks) pool->Free(block);
  std::thread other([&] {
    pool->OnThreadStart();
    pool->Free(pool->Allocate(2000, 0));
  });
  other.join();
  EXPECT_EQ(pool->BytesInUse(), 0);
  pool.reset();  // with this thread's cache still registered
  auto again = Make();
  again->Free(again->Allocate(64, 0));  // the thread's old value is no cache of the new one
}

TEST(ConfigurablePoolAllocatorTest, TwoInstancesFromEightThreads) {
  auto first = Make();
  auto second = Make<ConfigurableDetachedPoolAllocator>([](ConfigurablePoolParams& p) { p.extraClassSizes.Add(0x24000); });
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      ConfigurablePoolAllocator& mine = t % 2 == 0 ? *first : *second;
      ConfigurablePoolAllocator& theirs = t % 2 == 0 ? *second : *first;
      mine.OnThreadStart();
      theirs.OnThreadStart();
      std::vector<std::pair<ConfigurablePoolAllocator*, uint8*>> blocks;
      uint32 state = 99u + t;
      for (int i = 0; i < 5000; ++i) {
        state = state * 214013 + 2531011;
        ConfigurablePoolAllocator* pool = (state >> 20) % 2 == 0 ? &mine : &theirs;
        const uint64 size = 1 + (state >> 8) % 20000;
        uint8* block = static_cast<uint8*>(pool->Allocate(size, 0));
        std::memset(block, t, size);
        blocks.emplace_back(pool, block);
        if (blocks.size() > 100) {
          ASSERT_EQ(blocks[(state >> 4) % blocks.size()].second[0], t);
          std::swap(blocks[(state >> 4) % blocks.size()], blocks.back());
          blocks.back().first->Free(blocks.back().second);
          blocks.pop_back();
        }
      }
      for (auto& [pool, block] : blocks) pool->Free(block);
      mine.OnTaskCompleted();
      theirs.OnTaskCompleted();
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(first->BytesInUse(), 0);
  EXPECT_EQ(second->BytesInUse(), 0);
}

struct StatisticsMap final : AllocatorStatistics {
  void Add(const char16* name, int64 value) override {
    std::u16string key(name);
    order.push_back(key);
    values[key] = value;
  }
  std::vector<std::u16string> order;
  std::map<std::u16string, int64> values;
};

class StatisticsLines final : public LogDevice {
 public:
  void Emit(const char16* text, LogLevel, const NameValue*) override { lines.emplace_back(text); }
  bool Has(const std::u16string& start) const {
    for (const std::u16string& line : lines) {
      if (line.rfind(start, 0) == 0) return true;
    }
    return false;
  }
  std::vector<std::u16string> lines;
};

// A statistics line's format is checked against its arguments' types when it compiles; one
// chosen at run time that does not fit is a failed ensure, and the figure is written whole.
TEST(ConfigurablePoolAllocatorTest, StatisticsLinesWriteTheirFiguresAsTheirTypes) {
  static_assert(std::is_same_v<decltype(&PrintPoolStatistics<uint64>),
                               void (*)(LogDevice*, CheckedFormat<uint64>, const uint64&)>);
  ScopedCheckThrows checks;
  StatisticsLines lines;
  const int64 big = int64{5} << 33;
  PrintPoolStatistics(&lines, u"  %s: %lld", u"name", big);
  PrintPoolStatistics(&lines, RuntimeFormat{u"  bytes: %d"}, big);
  EXPECT_EQ(ScopedCheckThrows::Ensures(), 1);
  EXPECT_EQ(lines.lines, (std::vector<std::u16string>{u"  name: 42949672960", u"  bytes: 42949672960"}));
}

TEST(ConfigurablePoolAllocatorTest, StatisticsOfSpreadRangesTellHowMuchOfTheirSpanLiesBetweenThem) {
  KEEL_SKIP_WITHOUT_ADDRESS_SPACE(kGappedRangeBytes + (uint64{74} << 22));
  const std::u16string spread = u"  spread ranges: ";
  auto contiguous = Make([](ConfigurablePoolParams& p) { p.rangePerClass = false; });
  StatisticsLines lines;
  contiguous->DumpStatistics(&lines);
  EXPECT_TRUE(lines.Has(u"  contiguous ranges: 1"));
  EXPECT_FALSE(lines.Has(spread));

  auto pool = Make([](ConfigurablePoolParams& p) { p.reserveRange = &ReserveWithGapBelow; });
  ASSERT_NE(pool->Engine().RangeStride(), 0u);
  lines.lines.clear();
  pool->DumpStatistics(&lines);
  EXPECT_TRUE(lines.Has(u"  contiguous ranges: 0"));
  const auto line = std::find_if(lines.lines.begin(), lines.lines.end(),
                                 [&](const std::u16string& l) { return l.rfind(spread, 0) == 0; });
  ASSERT_NE(line, lines.lines.end());
  EXPECT_EQ(line[-1], u"  contiguous ranges: 0");  // right after it, before the classes
  const std::u16string tail = u"% of their span lies between them";
  ASSERT_GT(line->size(), spread.size() + tail.size());
  EXPECT_EQ(line->substr(line->size() - tail.size()), tail);
  // The 74 ranges fill 74 of the at least 4 * 74 - 3 range sizes of their span.
  const std::u16string number = line->substr(spread.size(), line->size() - spread.size() - tail.size());
  const double between = std::stod(std::string(number.begin(), number.end()));
  EXPECT_GE(between, 100.0 * (1 - 74.0 / 293.0) - 0.05);
  EXPECT_LT(between, 100.0);
}

TEST(ConfigurablePoolAllocatorTest, StatisticsCountPooledAndLargeBytes) {
  auto pool = Make();
  void* small = pool->Allocate(100, 0);
  void* large = pool->Allocate(200000, 0);
  StatisticsMap stats;
  pool->CollectStatistics(&stats);
  ASSERT_EQ(stats.order.size(), 6u);
  EXPECT_EQ(stats.order[0], u"ConfigurablePoolBytesInUse");
  EXPECT_EQ(stats.values[u"ConfigurablePoolBytesInUse"], 112);
  EXPECT_EQ(stats.values[u"ConfigurablePoolLargeRequestedBytes"], 200000);
  EXPECT_EQ(stats.values[u"ConfigurablePoolLargeCommittedBytes"], 200704);
  EXPECT_EQ(stats.values[u"PooledBytesInUse"], 112 + 200000);
  EXPECT_EQ(stats.values[u"PooledBytesCommitted"],
            stats.values[u"ConfigurablePoolCommittedSpanBytes"] + 200704);
  EXPECT_GT(stats.values[u"ConfigurablePoolCommittedSpanBytes"], 0);
  pool->Free(small);
  pool->Free(large);
}

// The detached variant: the same allocator whose records are nodes of its own, so a block keeps
// exactly what its user wrote while it waits in a cache or a span.
TEST(ConfigurablePoolAllocatorTest, DetachedVariantNeverWritesIntoItsBlocks) {
  auto pool = Make<ConfigurableDetachedPoolAllocator>();
  EXPECT_EQ(pool->Params().classCount, 74u);
  EXPECT_TRUE(pool->Engine().DetachedRecords());
  EXPECT_EQ(std::u16string(pool->DisplayName()), u"ConfigurableDetachedPoolAllocator");
  const int64 none = pool->NodeBytes();
  EXPECT_EQ(none, 0);
  pool->OnThreadStart();
  // Blocks of one class, fewer than a list holds: every free stays in this thread's list.
  std::vector<uint8*> blocks;
  for (uint32 i = 0; i < 48; ++i) {
    uint8* block = static_cast<uint8*>(pool->Allocate(64, 0));
    std::memset(block, static_cast<int>(i + 1), 64);
    blocks.push_back(block);
  }
  const int64 live = pool->NodeBytes();
  for (uint8* block : blocks) pool->Free(block);
  EXPECT_EQ(pool->NodeBytes(), live + 48 * static_cast<int64>(sizeof(PoolRunNode)));
  for (uint32 i = 0; i < 48; ++i) {
    for (uint32 b = 0; b < 64; ++b) ASSERT_EQ(blocks[i][b], static_cast<uint8>(i + 1)) << i << " " << b;
  }
  // Reallocation keeps the block while it needs its class, and moves the bytes otherwise.
  uint8* grown = static_cast<uint8*>(pool->Reallocate(nullptr, 40, 0));
  std::memset(grown, 0x5A, 40);
  EXPECT_EQ(pool->Reallocate(grown, 48, 0), grown);
  uint8* moved = static_cast<uint8*>(pool->Reallocate(grown, 5000, 0));
  EXPECT_NE(moved, grown);
  EXPECT_EQ(moved[39], 0x5A);
  pool->Free(moved);

  StatisticsLines out;
  pool->DumpStatistics(&out);
  EXPECT_TRUE(out.Has(u"ConfigurableDetachedPoolAllocator statistics"));
  EXPECT_TRUE(out.Has(u"  record nodes: "));
  pool->OnTaskCompleted();
  EXPECT_EQ(pool->BytesInUse(), 0);
  EXPECT_EQ(pool->NodeBytes(), 0);  // every span emptied with the flush: its nodes went with it
  // What stays committed is the reserve of emptied spans, until it is given back.
  EXPECT_EQ(pool->Engine().GetFigures().committedSpanBytes, pool->Engine().GetFigures().reservedSpanBytes);
  pool->ReleaseUnused(false);
  EXPECT_EQ(pool->Engine().GetFigures().committedSpanBytes, 0);
}

// Emptied spans stay committed for the next span of their class, within the figures of the
// parameter block; with no reserve every emptied span is decommitted at once. Blocks of 32 KiB
// are a span each.
TEST(ConfigurablePoolAllocatorTest, EmptiedSpansWaitInABoundedReserve) {
  constexpr uint32 kSize = 0x8000;
  struct Case {
    uint8 perClass;
    uint64 bytes;
    uint32 kept;  // of six spans emptied
  };
  const Case cases[] = {{0, uint64{8} << 20, 0}, {4, uint64{8} << 20, 4}, {4, 3 * kSize, 3}, {16, uint64{1} << 20, 6}};
  for (const Case& c : cases) {
    auto pool = Make([&c](ConfigurablePoolParams& p) {
      p.useThreadCaches = false;
      p.reservedSpansPerClass = c.perClass;
      p.reservedSpanBytes = c.bytes;
      p.reserveIdleSeconds = 0;
    });
    SpanEngine& engine = pool->Engine();
    ASSERT_EQ(engine.SpanBytes(engine.ClassOfSize(kSize)), kSize);
    std::vector<void*> blocks;
    for (int i = 0; i < 6; ++i) blocks.push_back(pool->Allocate(kSize, 0));
    const SpanEngine::Figures full = engine.GetFigures();
    for (void* block : blocks) pool->Free(block);
    SpanEngine::Figures f = engine.GetFigures();
    EXPECT_EQ(f.reservedSpanBytes, int64{c.kept} * kSize) << int{c.perClass};
    EXPECT_EQ(f.committedSpanBytes, f.reservedSpanBytes);
    EXPECT_EQ(f.spanDecommits - full.spanDecommits, 6 - int64{c.kept});
    // The next spans of the class come from the reserve without the system.
    blocks.clear();
    for (int i = 0; i < 6; ++i) blocks.push_back(pool->Allocate(kSize, 0));
    f = engine.GetFigures();
    EXPECT_EQ(f.spanCommits - full.spanCommits, 6 - int64{c.kept});
    EXPECT_EQ(f.reservedSpanBytes, 0);
    for (void* block : blocks) pool->Free(block);
    pool->ReleaseUnused(false);
    EXPECT_EQ(engine.GetFigures().committedSpanBytes, 0);
    EXPECT_EQ(engine.GetFigures().spanDecommits - full.spanDecommits, 12 - int64{c.kept});
  }
}

// A span that waited in the reserve longer than its figure is decommitted when its class next
// starts or empties a span, instead of being used again.
TEST(ConfigurablePoolAllocatorTest, ASpanIdleInTheReserveTooLongIsGivenBack) {
  auto pool = Make([](ConfigurablePoolParams& p) {
    p.useThreadCaches = false;
    p.reserveIdleSeconds = 0.02f;
  });
  SpanEngine& engine = pool->Engine();
  pool->Free(pool->Allocate(0x8000, 0));
  const SpanEngine::Figures kept = engine.GetFigures();
  EXPECT_EQ(kept.reservedSpanBytes, 0x8000);
  void* block = pool->Allocate(0x8000, 0);  // at once: the span waiting is used again
  EXPECT_EQ(engine.GetFigures().spanCommits, kept.spanCommits);
  pool->Free(block);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  block = pool->Allocate(0x8000, 0);  // later: it is given back, and a span committed afresh
  const SpanEngine::Figures f = engine.GetFigures();
  EXPECT_EQ(f.spanDecommits, kept.spanDecommits + 1);
  EXPECT_EQ(f.spanCommits, kept.spanCommits + 1);
  EXPECT_EQ(f.reservedSpanBytes, 0);
  pool->Free(block);
  pool->ReleaseUnused(false);
}

TEST(ConfigurablePoolAllocatorTest, DetachedVariantDestroyedWithCachesRegistered) {
  auto pool = Make<ConfigurableDetachedPoolAllocator>();
  pool->OnThreadStart();
  for (int i = 0; i < 50; ++i) pool->Free(pool->Allocate(64 + i, 0));
  std::thread other([&] {
    pool->OnThreadStart();
    pool->Free(pool->Allocate(2000, 0));
  });
  other.join();
  EXPECT_GT(pool->NodeBytes(), 0);
  pool.reset();
}

}  // namespace
}  // namespace keel
