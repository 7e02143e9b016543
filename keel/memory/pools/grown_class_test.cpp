// Classes that grow into further ranges, at their edges: a fork while a class is grown, the
// pool given back from another thread while threads grow a class, reallocations into and out
// of grown ranges, bad frees beside them, many classes grown to the refusal of a limit of
// address space, what a block costs past a class's own range, and records given back while
// other threads take large blocks; a block freed again once the ageing gave its bundle back.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "keel/base/address_limit_testing.h"
#include "keel/base/check_testing.h"
#include "keel/base/child_process_testing.h"
#include "keel/base/resident_bytes_testing.h"
#include "keel/base/virtual_memory.h"
#include "keel/memory/memory_front_end.h"
#include "keel/memory/pools/block_positions.h"
#include "keel/memory/pools/configurable_pool_allocator.h"
#include "keel/memory/pools/pooled_base_allocator.h"

namespace keel {
namespace {

constexpr uint64 kMiB = uint64{1} << 20;

// A pool of the pooled base's kind with 1 MiB class ranges that grow by 1 MiB, so that a test
// fills a class's own range many times over with a few MiB.
std::unique_ptr<ConfigurablePoolAllocator> MakeGrowingPool(uint32 keptLargeBlocks = 128, float idleSeconds = 1.0f) {
  auto pool = std::make_unique<ConfigurablePoolAllocator>();
  ConfigurablePoolParams& p = pool->Params();
  p.reserveIdleSeconds = idleSeconds;
  p.rangePerClass = false;
  p.classRangeShift = 20;
  p.growthRangeShift = 20;
  p.fullClassToLarge = true;
  p.keptLargeBlocks = keptLargeBlocks;
  pool->Setup();
  return pool;
}

// Blocks of one size with what each holds: its index in its first and last bytes.
struct Written {
  std::vector<void*> blocks;
  uint64 size = 0;
};

uint8 Tag(uint64 i, uint32 salt) { return static_cast<uint8>((i * 131 + salt) & 0xFF); }

// Into w, whose list a forked child has room for beforehand: the C runtime heap's lock may be
// held at the fork by one of the parent's threads.
void WriteBlocksInto(Written& w, Allocator& pool, uint64 size, uint64 bytes, uint32 salt) {
  w.size = size;
  for (uint64 i = 0; i < bytes / size; ++i) {
    uint8* block = static_cast<uint8*>(pool.Allocate(size, 0));
    block[0] = Tag(i, salt);
    block[size - 1] = Tag(i, salt + 1);
    w.blocks.push_back(block);
  }
}

Written WriteBlocks(Allocator& pool, uint64 size, uint64 bytes, uint32 salt) {
  Written w;
  WriteBlocksInto(w, pool, size, bytes, salt);
  return w;
}

// The number of blocks whose bytes are not what WriteBlocks wrote.
uint64 CountDamaged(const Written& w, uint32 salt) {
  uint64 damaged = 0;
  for (uint64 i = 0; i < w.blocks.size(); ++i) {
    const uint8* block = static_cast<const uint8*>(w.blocks[i]);
    if (block == nullptr) continue;
    damaged += block[0] != Tag(i, salt) || block[w.size - 1] != Tag(i, salt + 1) ? 1 : 0;
  }
  return damaged;
}

uint64 CountGrown(SpanEngine& engine, const std::vector<void*>& blocks) {
  uint64 grown = 0;
  uint32 cls = 0;
  for (void* block : blocks) grown += block != nullptr && engine.GrownClassOf(block, &cls) ? 1 : 0;
  return grown;
}

void FreeAll(Allocator& pool, std::vector<void*>& blocks) {
  for (void* block : blocks) pool.Free(block);
  blocks.clear();
}

// Runs work(t) on `threads` threads while another thread gives back what the pool holds unused,
// again and again until they are all done.
template <typename Work>
void RunWhileReleasing(ConfigurablePoolAllocator& pool, int threads, bool flushCaches, Work work) {
  std::atomic<int> running{threads};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      work(t);
      --running;
    });
  }
  workers.emplace_back([&] {
    while (running.load() != 0) pool.ReleaseUnused(flushCaches);
  });
  for (std::thread& worker : workers) worker.join();
}

// A forked child finds its parent's blocks in the grown ranges as they were, frees some of
// them, grows the class further and gives back what it emptied, while threads of the parent
// churn in the same class at every fork.
TEST(GrownClassTest, AForkedChildUsesTheGrownRangesOfItsParent) {
  auto pool = MakeGrowingPool();
  SpanEngine& engine = pool->Engine();
  constexpr uint64 kSize = 48;
  const uint32 cls = engine.ClassOfSize(kSize);
  pool->OnThreadStart();
  Written parent = WriteBlocks(*pool, kSize, 3 * kMiB, 7);
  ASSERT_GE(engine.GetSpanFigures(cls).grownRanges, 2u);
  std::atomic<bool> stop{false};
  std::vector<std::thread> churners;
  for (int t = 0; t < 4; ++t) {
    churners.emplace_back([&, t] {
      pool->OnThreadStart();
      // Each takes a further half range and gives it back, so that the class grows and its
      // ranges go back while the forks are made.
      while (!stop.load(std::memory_order_relaxed)) {
        Written w = WriteBlocks(*pool, kSize, kMiB / 2, static_cast<uint32>(t));
        FreeAll(*pool, w.blocks);
        if (t == 0) pool->ReleaseUnused(true);
      }
      pool->OnTaskCompleted();
    });
  }
  for (int round = 0; round < 12; ++round) {
    Written more;
    more.blocks.reserve(4 * kMiB / kSize);
    const pid_t child = fork();
    if (child == 0) {
      if (CountDamaged(parent, 7) != 0) _exit(2);
      const int64 grownBefore = engine.GetFigures().grownRangeBytes;
      for (uint64 i = 0; i < parent.blocks.size(); i += 2) {
        pool->Free(parent.blocks[i]);
        parent.blocks[i] = nullptr;
      }
      WriteBlocksInto(more, *pool, kSize, 4 * kMiB, 11);
      if (CountGrown(engine, more.blocks) == 0) _exit(3);
      if (CountDamaged(more, 11) != 0 || CountDamaged(parent, 7) != 0) _exit(4);
      FreeAll(*pool, more.blocks);
      FreeAll(*pool, parent.blocks);
      pool->OnTaskCompleted();
      engine.ReleaseReserve();
      // What the parent's churners held at the fork stays; all the child took went back.
      if (engine.GetFigures().grownRangeBytes > grownBefore) _exit(5);
      _exit(0);
    }
    ASSERT_GT(child, 0);
    ASSERT_EQ(testing::WaitForChild(child), 0) << round;
  }
  stop = true;
  for (std::thread& thread : churners) thread.join();
  EXPECT_EQ(CountDamaged(parent, 7), 0u);
  FreeAll(*pool, parent.blocks);
  pool->OnTaskCompleted();
  pool->ReleaseUnused(true);
  EXPECT_EQ(engine.GetFigures().grownRangeBytes, 0);
  EXPECT_EQ(engine.GetFigures().committedSpanBytes, 0);
}

// Threads fill a class many times its range, check and empty it, again and again, while
// another thread gives back what the pool holds unused: no block is handed out twice or
// damaged, and at the end every grown range is gone.
TEST(GrownClassTest, ReleaseUnusedFromAnotherThreadWhileThreadsGrowAClass) {
  auto pool = MakeGrowingPool();
  SpanEngine& engine = pool->Engine();
  constexpr uint64 kSize = 48;
  std::atomic<uint64> damaged{0};
  std::atomic<uint64> grown{0};
  RunWhileReleasing(*pool, 4, true, [&](int t) {
    // Two of them with a cache, two without.
    if (t % 2 == 0) pool->OnThreadStart();
    for (int round = 0; round < 6; ++round) {
      const uint32 salt = static_cast<uint32>(t * 16 + round);
      Written w = WriteBlocks(*pool, kSize, kMiB + kMiB / 2, salt);
      grown += CountGrown(engine, w.blocks);
      damaged += CountDamaged(w, salt);
      FreeAll(*pool, w.blocks);
    }
    if (t % 2 == 0) pool->OnTaskCompleted();
  });
  EXPECT_EQ(damaged.load(), 0u);
  EXPECT_GT(grown.load(), 0u);
  pool->ReleaseUnused(true);
  const SpanEngine::Figures f = engine.GetFigures();
  EXPECT_EQ(f.grownRangeBytes, 0);
  EXPECT_EQ(f.committedSpanBytes, 0);
  EXPECT_EQ(f.largeCommittedBytes, 0);
}

// A thread fills a class past its range and empties it, leaving bundles of its blocks in the
// exchange for other threads; none takes them, and the ageing gives them back with the spans
// and the grown range they keep, as it gives back the rest, with no ReleaseUnused. Before, the
// bundles kept their spans and a grown range until a ReleaseUnused.
TEST(GrownClassTest, TheAgeingGivesBackWhatBundlesNoThreadTakesKeep) {
  auto pool = MakeGrowingPool(128, 0.01f);
  SpanEngine& engine = pool->Engine();
  std::thread filler([&] {
    pool->OnThreadStart();
    Written w = WriteBlocks(*pool, 48, 3 * kMiB, 9);
    FreeAll(*pool, w.blocks);
    pool->OnTaskCompleted();
  });
  filler.join();
  auto held = [&] {
    const SpanEngine::Figures f = engine.GetFigures();
    return f.grownRangeBytes + f.committedSpanBytes;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (held() != 0 && std::chrono::steady_clock::now() < deadline) {
    pool->Update();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(engine.GetFigures().grownRangeBytes, 0);
  EXPECT_EQ(engine.GetFigures().committedSpanBytes, 0);
  const uint32 cls = engine.ClassOfSize(48);
  for (uint32 slot = 0; slot < SpanEngine::kMaxExchangeSlots; ++slot) EXPECT_EQ(engine.ExchangeSlot(cls, slot), nullptr);
}

// A block whose bundle waited in the exchange until the ageing gave it back is free in its
// span again: freed a second time on a thread with a cache, it is refused, and no block is
// then handed out twice.
TEST(GrownClassTest, ABlockWhoseBundleTheAgeingGaveBackIsRefusedWhenFreedAgain) {
  auto pool = MakeGrowingPool(128, 0.01f);
  SpanEngine& engine = pool->Engine();
  constexpr uint64 kSize = 48;
  const uint32 cls = engine.ClassOfSize(kSize);
  auto offered = [&] {
    bool any = false;
    for (uint32 slot = 0; slot < SpanEngine::kMaxExchangeSlots; ++slot) any |= engine.ExchangeSlot(cls, slot) != nullptr;
    return any;
  };
  void* twice = nullptr;
  std::thread first([&] {
    pool->OnThreadStart();
    Written w = WriteBlocks(*pool, kSize, kMiB / 4, 3);
    twice = w.blocks[0];  // freed first, so in the first bundle offered
    FreeAll(*pool, w.blocks);
    pool->OnTaskCompleted();
  });
  first.join();
  ASSERT_TRUE(offered());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (offered() && std::chrono::steady_clock::now() < deadline) {
    pool->Update();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(offered());
  std::thread second([&] {
    pool->OnThreadStart();
    {
      ScopedCheckThrows throws;
      EXPECT_THROW(pool->Free(twice), CheckFailedError);
    }
    std::set<void*> handedOut;
    for (int i = 0; i < 4096; ++i) EXPECT_TRUE(handedOut.insert(pool->Allocate(kSize, 0)).second) << i;
    for (void* block : handedOut) pool->Free(block);
    pool->OnTaskCompleted();
  });
  second.join();
}

// Reallocations of blocks in grown ranges, into them and out of them keep the bytes they
// hold, and each result is sized as a block of its class.
TEST(GrownClassTest, ReallocationsIntoAndOutOfGrownRangesKeepTheirBytes) {
  for (bool cached : {true, false}) {
    SCOPED_TRACE(cached ? "with a cache" : "without a cache");
    auto pool = MakeGrowingPool();
    SpanEngine& engine = pool->Engine();
    if (cached) pool->OnThreadStart();
    // Classes of 48 and 96 bytes filled past their ranges: what is allocated of them now lands
    // in a grown range.
    Written small = WriteBlocks(*pool, 48, 2 * kMiB, 3);
    Written larger = WriteBlocks(*pool, 96, 2 * kMiB, 5);
    uint32 cls = 0;
    ASSERT_TRUE(engine.GrownClassOf(small.blocks.back(), &cls));
    ASSERT_TRUE(engine.GrownClassOf(larger.blocks.back(), &cls));
    struct Case {
      uint64 from;
      uint64 to;
      bool grownFrom;  // the block reallocated lies in a grown range
      bool grownTo;    // the result must
    };
    const Case cases[] = {
        {48, 40, true, true},      // within the class: kept
        {48, 96, true, true},      // to a full class: its grown range
        {96, 48, true, true},      // and back
        {48, 5000, true, false},   // out, to a class of its own range
        {48, 300000, true, false}, // out, to a large block
        {5000, 48, false, true},   // in, from a pooled block
        {300000, 96, false, true}, // in, from a large block
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.to);
      uint8* block = static_cast<uint8*>(pool->Allocate(c.from, 0));
      ASSERT_EQ(engine.GrownClassOf(block, &cls), c.grownFrom);
      const uint64 kept = c.from < c.to ? c.from : c.to;
      for (uint64 i = 0; i < kept; ++i) block[i] = static_cast<uint8>(i * 7 + 1);
      uint8* moved = static_cast<uint8*>(pool->Reallocate(block, c.to, 0));
      ASSERT_NE(moved, nullptr);
      EXPECT_EQ(engine.GrownClassOf(moved, &cls), c.grownTo);
      uint64 wrong = 0;
      for (uint64 i = 0; i < kept; ++i) wrong += moved[i] != static_cast<uint8>(i * 7 + 1) ? 1 : 0;
      EXPECT_EQ(wrong, 0u);
      uint64 size = 0;
      ASSERT_TRUE(pool->BlockSizeOf(moved, &size));
      EXPECT_GE(size, c.to);
      EXPECT_LE(size, pool->RoundedBlockSize(c.to, 0));
      pool->Free(moved);
    }
    EXPECT_EQ(CountDamaged(small, 3), 0u);
    EXPECT_EQ(CountDamaged(larger, 5), 0u);
    FreeAll(*pool, small.blocks);
    FreeAll(*pool, larger.blocks);
    if (cached) pool->OnTaskCompleted();
    pool->ReleaseUnused(true);
    EXPECT_EQ(engine.GetFigures().grownRangeBytes, 0);
  }
}

// An address inside a grown range that is no block start, on a thread with a cache and one
// without, and one past the last whole span of a grown range, are refused as checked errors.
TEST(GrownClassTest, BadFreesInAGrownRangeAreRefused) {
  for (bool cached : {true, false}) {
    SCOPED_TRACE(cached ? "with a cache" : "without a cache");
    auto pool = MakeGrowingPool();
    SpanEngine& engine = pool->Engine();
    if (cached) pool->OnThreadStart();
    // A class whose spans leave the last bytes of a grown range to no span.
    uint32 cls = 0;
    auto covered = [&] { return uint64{engine.GrownRangeSpans(cls)} * engine.SpanBytes(cls); };
    while (cls + 1 < engine.ClassCount() && covered() == engine.GrownRangeBytes()) ++cls;
    ASSERT_LT(covered(), engine.GrownRangeBytes());
    const uint64 size = engine.ClassBlockSize(cls);
    Written w = WriteBlocks(*pool, size, 2 * kMiB, 1);
    uint8* grown = static_cast<uint8*>(w.blocks.back());
    uint32 owner = 0;
    ASSERT_TRUE(engine.GrownClassOf(grown, &owner));
    ASSERT_EQ(owner, cls);
    EXPECT_DEATH(pool->Free(grown + 16), kNoBlockStart);
    const uint64 base = reinterpret_cast<uint64>(grown) & ~(engine.GrownRangeBytes() - 1);
    EXPECT_DEATH(pool->Free(reinterpret_cast<void*>(base + covered())),
                 cached ? kNoBlockStart : "a pooled block returned to another class");
    FreeAll(*pool, w.blocks);
    if (cached) pool->OnTaskCompleted();
  }
}

// Spans of neighbouring classes that go back together leave each other's pages as they were.
TEST(GrownClassTest, SpansGoingBackLeaveTheNeighbouringClassAlone) {
  auto pool = MakeGrowingPool();
  SpanEngine& engine = pool->Engine();
  const uint32 cls = engine.ClassOfSize(64);
  ASSERT_EQ(engine.RangeBase(cls + 1), engine.RangeBase(cls) + engine.RangeBytes());
  // The class's own range whole, and the first block of the next class, just above it.
  Written below = WriteBlocks(*pool, 64, engine.RangeBytes() + kMiB / 2, 2);
  const uint64 above = engine.ClassBlockSize(cls + 1);
  uint8* next = static_cast<uint8*>(pool->Allocate(above, 0));
  ASSERT_GE(reinterpret_cast<uint64>(next), engine.RangeBase(cls + 1));
  ASSERT_LT(reinterpret_cast<uint64>(next), engine.RangeBase(cls + 1) + engine.SpanBytes(cls + 1));
  std::memset(next, 0x5C, above);
  FreeAll(*pool, below.blocks);
  pool->ReleaseUnused(true);
  EXPECT_EQ(testing::ResidentBytes(reinterpret_cast<void*>(engine.RangeBase(cls)), engine.RangeBytes()), 0u);
  uint64 wrong = 0;
  for (uint64 i = 0; i < above; ++i) wrong += next[i] != 0x5C ? 1 : 0;
  EXPECT_EQ(wrong, 0u);
  pool->Free(next);
}

// Threads take and free large blocks, each in its window of records, while another thread
// gives back the records' pages of the windows left empty: every block keeps what was written
// into it and is sized as it was asked, and at the end the records' pages are back.
TEST(GrownClassTest, RecordPagesGoBackWhileOtherThreadsTakeLargeBlocks) {
  auto pool = MakeGrowingPool(0);  // each freed large block goes back at once
  SpanEngine& engine = pool->Engine();
  // A class grown, so that frees of large blocks also ask whether they lie in a grown range.
  Written grown = WriteBlocks(*pool, 48, 2 * kMiB, 4);
  const int64 bookkeeping = engine.GetFigures().descriptorBytes;
  std::atomic<uint64> wrong{0};
  RunWhileReleasing(*pool, 3, false, [&](int t) {
    std::vector<std::pair<uint8*, uint64>> ring(16, {nullptr, 0});
    uint32 seed = 5u + static_cast<uint32>(t) * 977u;
    for (int i = 0; i < 4000; ++i) {
      seed = seed * 1664525u + 1013904223u;
      auto& slot = ring[(seed >> 8) % ring.size()];
      if (slot.first != nullptr) {
        uint64 size = 0;
        pool->BlockSizeOf(slot.first, &size);
        const bool kept = slot.first[0] == static_cast<uint8>(t) && slot.first[slot.second - 1] == static_cast<uint8>(t);
        wrong += kept && size >= slot.second ? 0 : 1;
        pool->Free(slot.first);
      }
      slot.second = (uint64{64} << 10) + (seed >> 12) % (uint64{256} << 10);
      slot.first = static_cast<uint8*>(pool->Allocate(slot.second, 0));
      slot.first[0] = static_cast<uint8>(t);
      slot.first[slot.second - 1] = static_cast<uint8>(t);
    }
    for (auto& slot : ring) pool->Free(slot.first);
  });
  EXPECT_EQ(wrong.load(), 0u);
  EXPECT_EQ(CountDamaged(grown, 4), 0u);
  FreeAll(*pool, grown.blocks);
  pool->ReleaseUnused(true);
  const SpanEngine::Figures f = engine.GetFigures();
  EXPECT_EQ(f.largeCommittedBytes, 0);
  EXPECT_EQ(f.grownRangeBytes, 0);
  EXPECT_LE(f.descriptorBytes, bookkeeping + static_cast<int64>(kMiB));
}

// Without a limit of address space, a block of a small class past its class's own range (512
// MiB) costs about its size, as those within it do. Before, each cost 5.6 KiB. In a child, which
// holds the blocks until it exits.
TEST(GrownClassTest, PastItsOwnRangeASmallBlockCostsAboutItsSize) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow of 600 MiB of blocks counts in the resident bytes";
#endif
  if (VirtualAddressSpaceLimit() != 0) GTEST_SKIP() << "the class ranges are smaller under a limit";
  for (uint64 size : {16, 48}) {
    SCOPED_TRACE(size);
    const pid_t child = fork();
    if (child == 0) {
      std::unique_ptr<ConfigurablePoolAllocator> pool(
          static_cast<ConfigurablePoolAllocator*>(CreatePooledBaseAllocator()));
      if (pool == nullptr) _exit(2);
      SpanEngine& engine = pool->Engine();
      uint32 cls = 0;
      // The class's own range, filled.
      for (;;) {
        void* block = pool->Allocate(size, 0);
        std::memset(block, 0x3D, size);
        if (engine.GrownClassOf(block, &cls)) break;
      }
      const uint64 before = testing::ProcessResidentBytes();
      constexpr uint64 kGrownBytes = 96 * kMiB;
      for (uint64 i = 0; i < kGrownBytes / size; ++i) {
        void* block = pool->Allocate(size, 0);
        std::memset(block, 0x3D, size);
        if (!engine.GrownClassOf(block, &cls)) _exit(3);
      }
      const uint64 after = testing::ProcessResidentBytes();
      const double perBlock = static_cast<double>(after - before) / static_cast<double>(kGrownBytes / size);
      std::fprintf(stderr, "%llu-byte blocks past the class's range: %.2f bytes each\n",
                   static_cast<unsigned long long>(size), perBlock);
      _exit(perBlock <= static_cast<double>(size) * 1.2 ? 0 : 4);
    }
    ASSERT_GT(child, 0);
    EXPECT_EQ(testing::WaitForChild(child), 0);
  }
}

// The sizes of the child below: the small classes a program of many objects uses.
constexpr uint64 kManySizes[] = {16, 32, 48, 64, 96, 128, 192, 256, 384, 512, 1024, 2048, 4096, 8192};

// Blocks chained through their first word, per size.
struct Chains {
  void* heads[std::size(kManySizes)] = {};
  uint64 bytes = 0;
};

// Takes blocks of every size in turn until the allocator refuses one; the bytes taken.
void FillUntilRefused(Chains& chains) {
  for (;;) {
    for (size_t s = 0; s < std::size(kManySizes); ++s) {
      void* block = ::operator new(kManySizes[s], std::nothrow);
      if (block == nullptr) return;
      std::memset(block, 0x21, kManySizes[s]);
      *static_cast<void**>(block) = chains.heads[s];
      chains.heads[s] = block;
      chains.bytes += kManySizes[s];
    }
  }
}

void FreeChains(Chains& chains) {
  for (void*& head : chains.heads) {
    while (head != nullptr) {
      void* next = *static_cast<void**>(head);
      ::operator delete(head);
      head = next;
    }
  }
}

// What the child checks: many classes grown at once until the limit refuses them, then all
// freed and filled again, take about as much the second and third time (no range or record
// is left behind), a throwing new at the refusal throws, and at the end the pool holds
// nothing grown.
TEST(ManyClassesGrowUnderALimitChild, UntilRefusedAndAgain) {
  if (!testing::IsAddressLimitChild()) GTEST_SKIP() << "runs in the child of the limit tests";
  Allocator* global = GetGlobalAllocator();
  if (std::u16string(global->DisplayName()) != u"ConfigurablePoolAllocator") {
    GTEST_SKIP() << "the global allocator is the C runtime heap";
  }
  SpanEngine& engine = static_cast<ConfigurablePoolAllocator*>(global)->Engine();
  uint64 taken[3] = {};
  int64 bookkeeping[3] = {};
  // What the test program holds in large blocks from its start.
  const int64 large = engine.GetFigures().largeCommittedBytes;
  for (int round = 0; round < 3; ++round) {
    Chains chains;
    FillUntilRefused(chains);
    taken[round] = chains.bytes;
    bool threw = false;
    void* extra[64] = {};
    int extras = 0;
    // Blocks of 48 bytes until the operator throws (some partial span may still hold some).
    try {
      for (;;) {
        void* block = ::operator new(48);
        if (extras < 64) {
          extra[extras++] = block;
        } else {
          *static_cast<void**>(block) = chains.heads[2];
          chains.heads[2] = block;
        }
      }
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    for (int i = 0; i < extras; ++i) ::operator delete(extra[i]);
    FreeChains(chains);
    MemoryReleaseUnused(true);
    EXPECT_TRUE(threw) << round;
    const SpanEngine::Figures f = engine.GetFigures();
    EXPECT_EQ(f.grownRangeBytes, 0) << round;
    EXPECT_EQ(f.largeCommittedBytes, large) << round;
    bookkeeping[round] = f.descriptorBytes;
  }
  std::fprintf(stderr, "taken: %llu %llu %llu MiB; bookkeeping %lld %lld %lld KiB\n",
               static_cast<unsigned long long>(taken[0] >> 20), static_cast<unsigned long long>(taken[1] >> 20),
               static_cast<unsigned long long>(taken[2] >> 20), static_cast<long long>(bookkeeping[0] >> 10),
               static_cast<long long>(bookkeeping[1] >> 10), static_cast<long long>(bookkeeping[2] >> 10));
  // Most of the limit held small blocks, each time alike.
  const uint64 limit = VirtualAddressSpaceLimit();
  EXPECT_GE(taken[0], limit / 2);
  EXPECT_GE(taken[1], taken[0] - taken[0] / 16);
  EXPECT_GE(taken[2], taken[0] - taken[0] / 16);
  EXPECT_LE(bookkeeping[2], bookkeeping[0] + static_cast<int64>(kMiB));
}

// What the child checks: a class grown until the limit refuses it and emptied keeps its grown
// ranges (nothing ages here), and another class that needs the room then gets it, as the
// refusal gives back the ranges no span uses.
TEST(ManyClassesGrowUnderALimitChild, ARefusalGivesBackTheEmptyRangesOfAnotherClass) {
  if (!testing::IsAddressLimitChild()) GTEST_SKIP() << "runs in the child of the limit tests";
  auto pool = std::make_unique<ConfigurablePoolAllocator>();
  ConfigurablePoolParams& p = pool->Params();
  p.rangePerClass = false;
  p.classRangeShift = 18;
  p.growthRangeShift = 20;
  p.fullClassToLarge = true;
  p.reserveIdleSeconds = 0.0f;
  p.reserveRange = [](uint64 size) {
    VirtualBlock block;
    ReserveVirtualBlock(&block, size, VirtualReserveGranularity());
    return block;
  };
  pool->Setup();
  // Blocks of one size until refused, chained through their first word; the bytes taken.
  auto fill = [&](uint64 size, void** head) {
    uint64 bytes = 0;
    while (void* block = pool->TryAllocate(size, 0)) {
      *static_cast<void**>(block) = *head;
      *head = block;
      bytes += size;
    }
    return bytes;
  };
  auto empty = [&](void** head) {
    while (*head != nullptr) {
      void* next = *static_cast<void**>(*head);
      pool->Free(*head);
      *head = next;
    }
  };
  void* first = nullptr;
  void* second = nullptr;
  const uint64 firstBytes = fill(48, &first);
  empty(&first);
  const int64 kept = pool->Engine().GetFigures().grownRangeBytes;
  const uint64 secondBytes = fill(96, &second);
  empty(&second);
  EXPECT_GE(kept, static_cast<int64>(firstBytes / 2));
  EXPECT_GE(secondBytes, firstBytes - firstBytes / 8);
  pool->ReleaseUnused(true);
  EXPECT_EQ(pool->Engine().GetFigures().grownRangeBytes, 0);
}

TEST(GrownClassTest, ManyClassesGrowUntilALimitRefusesThemAndAgain) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than the limit";
#endif
  EXPECT_EQ(testing::RunUnderAddressLimit(uint64{1000000} << 10, "ManyClassesGrowUnderALimitChild.*"), 0);
}

}  // namespace
}  // namespace keel
