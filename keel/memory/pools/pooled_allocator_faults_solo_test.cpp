// Misuse and edge requests through every pooled allocator: one fixture, run for each allocator
// with and without a thread cache. A process may hold one range pool and one hashed pool, so
// those two serve every test of this program.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "keel/base/address_limit_testing.h"
#include "keel/base/check_testing.h"
#include "keel/base/sanitizer_build.h"
#include "keel/memory/pools/configurable_detached_pool_allocator.h"
#include "keel/memory/pools/configurable_pool_allocator.h"
#include "keel/memory/pools/hashed_pool_allocator.h"
#include "keel/memory/pools/locked_pool_allocator.h"
#include "keel/memory/pools/pooled_base_allocator.h"
#include "keel/memory/pools/range_pool_allocator.h"

namespace keel {
namespace {

enum class Kind { kRange, kConfigurable, kDetached, kHashed, kLocked, kPooledBase };

struct PoolCase {
  Kind kind;
  bool cached;  // the test body runs on a thread whose cache is set up
  const char* name;
};

void PrintTo(const PoolCase& c, std::ostream* out) { *out << c.name; }

// Null where the system refuses the range pool's ranges (a limit of address space).
Allocator* SharedRange() {
  static RangePoolAllocator* pool = RangePoolAllocator::TryCreate();
  return pool;
}
Allocator& SharedHashed() {
  static HashedPoolAllocator* pool = new HashedPoolAllocator();
  return *pool;
}

class PooledAllocatorFaults : public ::testing::TestWithParam<PoolCase> {
 protected:
  void SetUp() override {
    switch (GetParam().kind) {
      case Kind::kRange:
        pool_ = SharedRange();
        KEEL_SKIP_UNLESS_GRANTED(pool_ != nullptr, "the range pool's 37 GiB of class ranges");
        break;
      case Kind::kHashed: pool_ = &SharedHashed(); break;
      case Kind::kConfigurable: owned_ = MakeConfigurable<ConfigurablePoolAllocator>(); break;
      case Kind::kDetached: owned_ = MakeConfigurable<ConfigurableDetachedPoolAllocator>(); break;
      case Kind::kLocked: owned_ = std::make_unique<LockedPoolAllocator>(65536, uint64{1} << 47); break;
      case Kind::kPooledBase:
        owned_.reset(CreatePooledBaseAllocator());
        KEEL_SKIP_UNLESS_GRANTED(owned_ != nullptr, "the pooled base's class ranges");
        break;
    }
    if (GetParam().kind == Kind::kConfigurable || GetParam().kind == Kind::kDetached) {
      KEEL_SKIP_UNLESS_GRANTED(owned_ != nullptr, "the configurable pool's 296 MiB of class ranges");
    }
    if (owned_ != nullptr) pool_ = owned_.get();
  }

  // Class ranges of 4 MiB: room for every test, and little address space.
  template <typename Pool>
  static std::unique_ptr<Allocator> MakeConfigurable() {
    auto pool = std::make_unique<Pool>();
    pool->Params().classRangeShift = 22;
    if (!pool->TrySetup()) return nullptr;
    return pool;
  }

  // Runs body on a thread of its own, with its cache set up when the case asks for one and
  // handed back at the end, so the shared pools keep nothing of it.
  void OnTestThread(const std::function<void(Allocator&)>& body) {
    std::thread thread([&] {
      if (GetParam().cached) pool_->OnThreadStart();
      body(*pool_);
      if (GetParam().cached) pool_->OnTaskCompleted();
    });
    thread.join();
  }

  Allocator* pool_ = nullptr;
  std::unique_ptr<Allocator> owned_;
};

void Fill(void* block, uint64 bytes, uint8 seed) {
  auto* at = static_cast<uint8*>(block);
  for (uint64 i = 0; i < bytes; ++i) at[i] = static_cast<uint8>(seed + i * 7);
}
bool Holds(const void* block, uint64 bytes, uint8 seed) {
  const auto* at = static_cast<const uint8*>(block);
  for (uint64 i = 0; i < bytes; ++i) {
    if (at[i] != static_cast<uint8>(seed + i * 7)) return false;
  }
  return true;
}

// A block freed twice is refused before the pool changes: its neighbour keeps its bytes and
// its page, and the next two requests get two different blocks.
TEST_P(PooledAllocatorFaults, ASecondFreeIsRefusedBeforeAnythingChanges) {
  OnTestThread([](Allocator& pool) {
    for (uint64 size : {uint64{100}, uint64{3000}}) {
      void* freed = pool.Allocate(size, 0);
      void* neighbour = pool.Allocate(size, 0);
      Fill(neighbour, size, 3);
      pool.Free(freed);
      {
        ScopedCheckThrows throws;
        EXPECT_THROW(pool.Free(freed), CheckFailedError) << size;
      }
      void* first = pool.Allocate(size, 0);
      void* second = pool.Allocate(size, 0);
      EXPECT_NE(first, second) << size;
      EXPECT_TRUE(Holds(neighbour, size, 3)) << size;
      pool.Free(first);
      pool.Free(second);
      pool.Free(neighbour);
    }
  });
}

// free x, free others, free x: the second free of x is refused before x can be handed out
// twice, while x waits on the thread's lists, in the main list or in the bundle (the fewest
// blocks a list of 3000 bytes holds is three).
TEST_P(PooledAllocatorFaults, ASecondFreeAfterOthersIsRefusedBeforeTheBlockIsHandedOutTwice) {
  OnTestThread([](Allocator& pool) {
    struct Case {
      uint64 size;
      std::vector<int> between;
    };
    for (const Case& c : {Case{16, {1, 2, 5, 40}}, Case{100, {1, 2, 5, 40}}, Case{3000, {1, 2, 3}}}) {
      const uint64 size = c.size;
      for (int between : c.between) {
        SCOPED_TRACE(::testing::Message() << size << " bytes, " << between << " frees between");
        void* kept = pool.Allocate(size, 0);  // keeps the span in use, so the refusal is a check
        void* x = pool.Allocate(size, 0);
        std::vector<void*> others;
        for (int i = 0; i < between; ++i) others.push_back(pool.Allocate(size, 0));
        pool.Free(x);
        for (void* other : others) pool.Free(other);
        {
          ScopedCheckThrows throws;
          EXPECT_THROW(pool.Free(x), CheckFailedError);
        }
        std::set<void*> handedOut;
        for (int i = 0; i <= between + 1; ++i) {
          void* block = pool.Allocate(size, 0);
          EXPECT_TRUE(handedOut.insert(block).second) << "handed out twice: " << block;
        }
        for (void* block : handedOut) pool.Free(block);
        pool.Free(kept);
      }
    }
  });
}

// Turns between threads: each waits for its number, then passes the turn on.
class Turns {
 public:
  void WaitFor(int turn) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return turn_ == turn; });
  }
  void Pass() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      ++turn_;
    }
    changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int turn_ = 0;
};

// A block freed on one thread, with a cache or without, waits there: on the cache's main list,
// in its bundle once a list's worth of frees followed it, offered in the exchange after two,
// or, on a thread without a cache, among the held frees; or it is back in its span (the held
// frees gone back, or the cache handed back). Its second free on another thread, with a cache
// or without, is refused while the first thread still runs, and no block is then handed out
// twice, on either thread.
TEST_P(PooledAllocatorFaults, ASecondFreeOnAnotherThreadIsRefusedWhereverTheBlockWaits) {
  struct Case {
    uint64 size;
    int after;              // frees on the first thread after the block's
    bool handBack = false;  // the first thread hands its cache back before the second free
  };
  const bool firstCached = GetParam().cached;
  Allocator& pool = *pool_;
  for (bool secondCached : {false, true}) {
    for (const Case& c : {Case{16, 0}, Case{16, 70}, Case{16, 140}, Case{100, 0}, Case{100, 140},
                          Case{3000, 0}, Case{3000, 30}, Case{3000, 70}, Case{16, 0, true},
                          Case{3000, 30, true}}) {
      const ::testing::Message trace = ::testing::Message() << c.size << " bytes, " << c.after << " frees after, "
                                                             << (c.handBack ? "the cache handed back, " : "")
                                                             << "the second thread "
                                                             << (secondCached ? "with" : "without") << " a cache";
      Turns turns;
      void* twice = nullptr;
      std::vector<void*> handedOut[2];
      std::thread first([&] {
        SCOPED_TRACE(trace);
        if (firstCached) pool.OnThreadStart();
        void* kept = pool.Allocate(c.size, 0);  // keeps the span in use
        twice = pool.Allocate(c.size, 0);
        std::vector<void*> others;
        for (int i = 0; i < c.after; ++i) others.push_back(pool.Allocate(c.size, 0));
        pool.Free(twice);
        for (void* other : others) pool.Free(other);
        if (c.handBack && firstCached) {
          pool.OnTaskCompleted();
          pool.OnThreadStart();
        }
        turns.Pass();
        turns.WaitFor(2);
        for (int i = 0; i < c.after + 2; ++i) handedOut[0].push_back(pool.Allocate(c.size, 0));
        turns.Pass();
        turns.WaitFor(4);
        for (void* block : handedOut[0]) pool.Free(block);
        pool.Free(kept);
        if (firstCached) pool.OnTaskCompleted();
      });
      std::thread second([&] {
        SCOPED_TRACE(trace);
        turns.WaitFor(1);
        if (secondCached) pool.OnThreadStart();
        {
          ScopedCheckThrows throws;
          EXPECT_THROW(pool.Free(twice), CheckFailedError);
        }
        for (int i = 0; i < c.after + 2; ++i) handedOut[1].push_back(pool.Allocate(c.size, 0));
        turns.Pass();
        turns.WaitFor(3);
        std::set<void*> distinct;
        for (const std::vector<void*>& blocks : handedOut) {
          for (void* block : blocks) EXPECT_TRUE(distinct.insert(block).second) << "handed out twice: " << block;
        }
        turns.Pass();
        for (void* block : handedOut[1]) pool.Free(block);
        if (secondCached) pool.OnTaskCompleted();
      });
      first.join();
      second.join();
    }
  }
}

// A block freed on one thread is refused when it is reallocated again, on that thread or on
// another, with a cache or without: to a larger size, to its own, to a smaller one, or to none
// (a free). No block is then handed out twice.
TEST_P(PooledAllocatorFaults, AReallocationOfAFreedBlockIsRefusedOnEitherThread) {
  const bool cached = GetParam().cached;
  Allocator& pool = *pool_;
  for (bool otherThread : {false, true}) {
    for (uint64 size : {uint64{16}, uint64{100}, uint64{3000}}) {
      for (uint64 newSize : {size * 4, size, size / 2, uint64{0}}) {
        const ::testing::Message trace = ::testing::Message() << size << " bytes to " << newSize << ", "
                                                               << (otherThread ? "another" : "the same") << " thread";
        Turns turns;
        void* freed = nullptr;
        auto reallocateFreed = [&] {
          ScopedCheckThrows throws;
          EXPECT_THROW(pool.Reallocate(freed, newSize, 0), CheckFailedError);
        };
        std::thread first([&] {
          SCOPED_TRACE(trace);
          if (cached) pool.OnThreadStart();
          void* kept = pool.Allocate(size, 0);  // keeps the span in use
          freed = pool.Allocate(size, 0);
          pool.Free(freed);
          if (!otherThread) reallocateFreed();
          turns.Pass();
          turns.WaitFor(2);
          std::set<void*> handedOut;
          for (int i = 0; i < 3; ++i) EXPECT_TRUE(handedOut.insert(pool.Allocate(size, 0)).second);
          for (void* block : handedOut) pool.Free(block);
          pool.Free(kept);
          if (cached) pool.OnTaskCompleted();
        });
        std::thread second([&] {
          SCOPED_TRACE(trace);
          turns.WaitFor(1);
          if (cached) pool.OnThreadStart();
          if (otherThread) reallocateFreed();
          if (cached) pool.OnTaskCompleted();
          turns.Pass();
        });
        first.join();
        second.join();
      }
    }
  }
}

// A large block freed on one thread ends the process when another thread frees or reallocates
// it again, with a cache or without, before anything of the pool changes.
TEST_P(PooledAllocatorFaults, ALargeBlockFreedOnAnotherThreadIsRefused) {
  const bool cached = GetParam().cached;
  Allocator& pool = *pool_;
  for (uint64 newSize : {uint64{600000}, uint64{300000}, uint64{100}, uint64{0}}) {
    void* kept = pool.Allocate(300000, 0);  // keeps the large blocks' records in use
    void* freed = nullptr;
    std::thread([&] {
      if (cached) pool.OnThreadStart();
      freed = pool.Allocate(300000, 0);
      pool.Free(freed);
      if (cached) pool.OnTaskCompleted();
    }).join();
    EXPECT_DEATH(std::thread([&] {
                   if (cached) pool.OnThreadStart();
                   pool.Reallocate(freed, newSize, 0);
                 }).join(),
                 "marker|no page record|no allocator|state|freed twice|not handed out")
        << newSize;
    pool.Free(kept);
  }
}

// A block freed on one thread and handed out again to another is that thread's block: its free
// there, or on the first thread, is accepted, and only a free after that is refused.
TEST_P(PooledAllocatorFaults, ABlockHandedOutAgainOnAnotherThreadIsFreedOnce) {
  if (GetParam().kind == Kind::kLocked) GTEST_SKIP() << "a freed block comes back in an order of the pool's own";
  const bool cached = GetParam().cached;
  Allocator& pool = *pool_;
  for (uint64 size : {uint64{16}, uint64{100}, uint64{3000}}) {
    for (bool freedByTaker : {false, true}) {
      SCOPED_TRACE(::testing::Message() << size << " bytes, freed by " << (freedByTaker ? "the taker" : "the first"));
      Turns turns;
      void* block = nullptr;
      bool found = false;
      std::vector<void*> taken;
      std::thread first([&] {
        if (cached) pool.OnThreadStart();
        block = pool.Allocate(size, 0);
        pool.Free(block);
        // The cache handed back sends the block back to its span, for any thread to take.
        if (cached) pool.OnTaskCompleted();
        turns.Pass();
        turns.WaitFor(2);
        if (found && !freedByTaker) {
          ScopedCheckThrows throws;
          EXPECT_NO_THROW(pool.Free(block));
        }
        turns.Pass();
      });
      std::thread taker([&] {
        turns.WaitFor(1);
        if (cached) pool.OnThreadStart();
        while (!found && taken.size() < 100000) {
          taken.push_back(pool.Allocate(size, 0));
          found = taken.back() == block;
        }
        if (found) taken.pop_back();
        turns.Pass();
        turns.WaitFor(3);
        if (found) {
          ScopedCheckThrows throws;
          if (freedByTaker) {
            EXPECT_NO_THROW(pool.Free(block));
          }
          EXPECT_THROW(pool.Free(block), CheckFailedError);
        }
        for (void* other : taken) pool.Free(other);
        if (cached) pool.OnTaskCompleted();
      });
      first.join();
      taker.join();
      EXPECT_TRUE(found) << "the freed block was never handed out again";
    }
  }
}

// Eight threads free blocks that other threads allocated, each once, while one of them frees a
// shared block that another freed before: that second free alone is refused, and no other.
TEST_P(PooledAllocatorFaults, AmongManyLegitimateFreesOnlyTheSecondFreeIsRefused) {
  // The hashed pool judges a free by the block's own words, which the first thread's cache may
  // be writing back into their page as the second free reads them: the race detector reports it.
  if (kThreadSanitizerBuild && GetParam().kind == Kind::kHashed) GTEST_SKIP() << "a read the race detector reports";
  constexpr int kThreads = 8;
  constexpr int kBlocks = 1000;
  const bool cached = GetParam().cached;
  Allocator& pool = *pool_;
  std::vector<std::vector<void*>> blocks(kThreads);
  void* shared = nullptr;
  std::atomic<int> refused{0};
  std::atomic<int> sharedRefused{0};
  Turns allocated;  // turn n: n threads have allocated
  Turns sharedFreed;
  ScopedCheckThrows throws;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      if (cached) pool.OnThreadStart();
      uint64 state = 0x9E3779B97F4A7C15ull * (t + 1);
      for (int i = 0; i < kBlocks; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const uint64 size = 1 + (state >> 33) % (i % 64 == 0 ? 40000 : 600);
        blocks[t].push_back(pool.Allocate(size, 0));
      }
      if (t == 0) shared = pool.Allocate(48, 0);
      allocated.WaitFor(t);
      allocated.Pass();
      allocated.WaitFor(kThreads);
      // Each thread frees the blocks of the next one, in an order of its own.
      std::vector<void*>& mine = blocks[(t + 1) % kThreads];
      for (int i = 0; i < kBlocks; ++i) {
        if (i == kBlocks / 2 && t == 0) {
          pool.Free(shared);
          sharedFreed.Pass();
        }
        if (i == kBlocks / 2 && t == kThreads - 1) {
          sharedFreed.WaitFor(1);
          try {
            pool.Free(shared);
          } catch (const CheckFailedError&) {
            sharedRefused.fetch_add(1);
          }
        }
        const int at = (i * 7 + t * 13) % kBlocks;  // 7 is prime to kBlocks: each once
        try {
          pool.Free(mine[at]);
        } catch (const CheckFailedError&) {
          refused.fetch_add(1);
        }
      }
      if (cached) pool.OnTaskCompleted();
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(sharedRefused.load(), 1);
  EXPECT_EQ(refused.load(), 0) << "legitimate frees refused";
}

// A block whose span went back to the system, its thread's cache handed back first, is refused
// when freed again, on that thread and on another, with a cache or without.
TEST_P(PooledAllocatorFaults, ASecondFreeAfterTheSpanWentBackIsRefused) {
  if (GetParam().kind == Kind::kHashed) GTEST_SKIP() << "an emptied page may leave the address space";
  const bool cached = GetParam().cached;
  Allocator& pool = *pool_;
  for (bool otherThread : {false, true}) {
    for (uint64 size : {uint64{16}, uint64{3000}}) {
      SCOPED_TRACE(::testing::Message() << size << " bytes, " << (otherThread ? "another" : "the same") << " thread");
      void* freed = nullptr;
      auto freeAgain = [&] {
        if (cached) pool.OnThreadStart();
        {
          ScopedCheckThrows throws;
          EXPECT_THROW(pool.Free(freed), CheckFailedError);
        }
        if (cached) pool.OnTaskCompleted();
      };
      std::thread first([&] {
        if (cached) pool.OnThreadStart();
        freed = pool.Allocate(size, 0);
        pool.Free(freed);
        if (cached) pool.OnTaskCompleted();
        pool.ReleaseUnused(true);
        if (!otherThread) freeAgain();
      });
      first.join();
      if (otherThread) std::thread(freeAgain).join();
    }
  }
}

// Two threads with caches free one block at once, or one frees it while the other moves it to
// a larger size: one of the two alone is accepted, round after round, and the pool hands out
// no block twice after.
TEST_P(PooledAllocatorFaults, TwoFreesOfOneBlockAtOnceAreAcceptedOnce) {
  if (!GetParam().cached) GTEST_SKIP() << "frees on threads without a cache meet under the class's lock";
  // The two frees race on the block's own bytes, as a program that frees a block twice at once
  // does: the race detector reports the program.
  if (kThreadSanitizerBuild) GTEST_SKIP() << "the race detector reports the program's own race";
  // The hashed pool judges a free by the block's own words and its owner's lists: a free that
  // finds another cache's tag reads lists that thread is changing, so two frees at the very same
  // time can still both pass while the machine is busy (sequential second frees are refused).
  if (GetParam().kind == Kind::kHashed) GTEST_SKIP() << "two frees at the same instant are not told apart";
  constexpr int kRounds = 2000;
  Allocator& pool = *pool_;
  for (bool reallocates : {false, true}) {
    SCOPED_TRACE(reallocates ? "a free and a move" : "two frees");
    std::atomic<int> go{0};
    std::atomic<int> done{0};
    std::atomic<int> refused{0};
    std::atomic<void*> block{nullptr};
    std::atomic<void*> moved{nullptr};
    ScopedCheckThrows throws;
    auto freer = [&](bool moves) {
      pool.OnThreadStart();
      for (int round = 0; round < kRounds; ++round) {
        while (go.load() != 2 * round + 1) std::this_thread::yield();
        try {
          if (moves) {
            moved.store(pool.Reallocate(block.load(), 300, 0));
          } else {
            pool.Free(block.load());
          }
        } catch (const CheckFailedError&) {
          refused.fetch_add(1);
        }
        done.fetch_add(1);
      }
      pool.OnTaskCompleted();
    };
    std::thread one(freer, false);
    std::thread other(freer, reallocates);
    pool.OnThreadStart();
    int wrongRounds = 0;
    for (int round = 0; round < kRounds; ++round) {
      block.store(pool.Allocate(64, 0));
      const int before = refused.load();
      go.store(2 * round + 1);
      while (done.load() != 2 * (round + 1)) std::this_thread::yield();
      wrongRounds += refused.load() - before == 1 ? 0 : 1;
      if (void* result = moved.exchange(nullptr)) pool.Free(result);
      go.store(2 * round + 2);
    }
    one.join();
    other.join();
    std::set<void*> handedOut;
    for (int i = 0; i < 200; ++i) EXPECT_TRUE(handedOut.insert(pool.Allocate(64, 0)).second);
    for (void* b : handedOut) pool.Free(b);
    pool.OnTaskCompleted();
    EXPECT_EQ(wrongRounds, 0) << "rounds with both frees accepted";
  }
}

// A block freed on a thread that then ended without handing its cache back (the cache went
// back as the thread exited) is refused when freed again, on a thread with a cache or without.
TEST_P(PooledAllocatorFaults, ASecondFreeAfterTheFirstThreadEndedIsRefused) {
  if (!GetParam().cached) GTEST_SKIP() << "no cache goes back at a thread's exit";
  Allocator& pool = *pool_;
  for (uint64 size : {uint64{16}, uint64{3000}}) {
    void* kept = nullptr;
    void* freed = nullptr;
    std::thread([&] {
      pool.OnThreadStart();
      kept = pool.Allocate(size, 0);  // keeps the span in use
      freed = pool.Allocate(size, 0);
      pool.Free(freed);
    }).join();
    for (bool secondCached : {false, true}) {
      std::thread([&] {
        if (secondCached) pool.OnThreadStart();
        {
          ScopedCheckThrows throws;
          EXPECT_THROW(pool.Free(freed), CheckFailedError) << size << (secondCached ? " with" : " without") << " a cache";
        }
        if (secondCached) pool.OnTaskCompleted();
      }).join();
    }
    pool.Free(kept);
  }
}

// Of every class, the blocks at the edges of the spans a thread filled (the first and the last
// it got, and each one beside a gap in their addresses) are refused when freed again on
// another thread, and each of their neighbours is freed there once, as its owner's.
TEST_P(PooledAllocatorFaults, BlocksAtTheEdgesOfEverySpanAreRefusedWhenFreedAgain) {
  Allocator& pool = *pool_;
  const bool cached = GetParam().cached;
  // The hashed pool's blocks above 32,752 bytes are large ones, whose second free ends the
  // process (see ALargeBlockFreedOnAnotherThreadIsRefused).
  const uint64 largest = GetParam().kind == Kind::kHashed ? 32752 : 65536;
  std::vector<uint64> classes;
  for (uint64 size = 1; size <= largest; ++size) {
    const uint64 rounded = pool.RoundedBlockSize(size, 0);
    if (classes.empty() || classes.back() != rounded) classes.push_back(rounded);
  }
  for (uint64 size : classes) {
    SCOPED_TRACE(::testing::Message() << size << " bytes");
    const uint64 count = std::max<uint64>(8, (uint64{1} << 19) / size);
    std::vector<void*> blocks;
    std::vector<void*> edges;
    std::thread([&] {
      if (cached) pool.OnThreadStart();
      for (uint64 i = 0; i < count; ++i) blocks.push_back(pool.Allocate(size, 0));
      std::vector<uint8*> sorted;
      for (void* block : blocks) sorted.push_back(static_cast<uint8*>(block));
      std::sort(sorted.begin(), sorted.end());
      const auto next = [&](uint64 i) { return sorted[i + 1] - sorted[i] == static_cast<int64>(size); };
      for (uint64 i = 0; i < count; ++i) {
        if (i == 0 || i + 1 == count || !next(i - 1) || !next(i)) edges.push_back(sorted[i]);
      }
      for (void* edge : edges) pool.Free(edge);
      if (cached) pool.OnTaskCompleted();
    }).join();
    std::thread([&] {
      if (cached) pool.OnThreadStart();
      {
        ScopedCheckThrows throws;
        for (void* edge : edges) EXPECT_THROW(pool.Free(edge), CheckFailedError) << edge;
        const std::set<void*> freed(edges.begin(), edges.end());
        for (void* block : blocks) {
          if (freed.count(block) == 0) {
            EXPECT_NO_THROW(pool.Free(block)) << block;
          }
        }
      }
      if (cached) pool.OnTaskCompleted();
    }).join();
  }
}

// A live block whose bytes happen to look like a free block's (its words copied from one that
// waits in the cache, or from one back in its span) is freed as any other: the likeness only
// makes the free look further.
TEST_P(PooledAllocatorFaults, ALiveBlockThatLooksCachedIsFreedAsAnyOther) {
  if (!GetParam().cached) GTEST_SKIP() << "blocks that no cache keeps";
  OnTestThread([](Allocator& pool) {
    for (bool backInItsSpan : {false, true}) {
      for (uint64 size : {uint64{16}, uint64{100}}) {
        void* kept = pool.Allocate(size, 0);  // keeps the span in use, so its memory stays readable
        auto* listed = static_cast<uint8*>(pool.Allocate(size, 0));
        auto* after = static_cast<uint8*>(pool.Allocate(size, 0));
        pool.Free(listed);
        pool.Free(after);
        if (backInItsSpan) {
          // The cache handed back sends its blocks back to their spans.
          pool.OnTaskCompleted();
          pool.OnThreadStart();
        }
        uint8 look[16];
        std::memcpy(look, listed, sizeof(look));  // a free block's words, as the pool wrote them
        std::vector<uint8*> live;
        for (int i = 0; i < 4; ++i) {
          live.push_back(static_cast<uint8*>(pool.Allocate(size, 0)));
          std::memcpy(live.back(), look, sizeof(look));
        }
        for (uint8* block : live) pool.Free(block);  // no check fails
        std::set<void*> handedOut;
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(handedOut.insert(pool.Allocate(size, 0)).second) << size;
        for (void* block : handedOut) pool.Free(block);
        pool.Free(kept);
      }
    }
  });
}

// An address inside a block is refused, and never handed out later.
TEST_P(PooledAllocatorFaults, AnAddressInsideABlockIsRefused) {
  OnTestThread([](Allocator& pool) {
    auto* block = static_cast<uint8*>(pool.Allocate(100, 0));
    for (uint64 offset : {8, 16, 40, 96}) {
      ScopedCheckThrows throws;
      EXPECT_THROW(pool.Free(block + offset), CheckFailedError) << offset;
    }
    void* next[4];
    for (void*& b : next) {
      b = pool.Allocate(100, 0);
      EXPECT_TRUE(b < block || b >= block + 100);
    }
    for (void* b : next) pool.Free(b);
    pool.Free(block);
  });
}

// A block that moves keeps every byte BlockSizeOf reported as its own, up to the new size.
TEST_P(PooledAllocatorFaults, AMoveKeepsTheBytesTheBlockReported) {
  OnTestThread([](Allocator& pool) {
    for (uint64 size : {uint64{100}, uint64{20000}, uint64{200000}, uint64{300001}}) {
      void* block = pool.Allocate(size, 0);
      uint64 room = 0;
      ASSERT_TRUE(pool.BlockSizeOf(block, &room));
      ASSERT_GE(room, size);
      Fill(block, room, 9);
      void* moved = pool.Reallocate(block, room + 100000, 0);
      ASSERT_NE(moved, block) << size;
      EXPECT_TRUE(Holds(moved, room, 9)) << size << " reported " << room;
      void* shrunk = pool.Reallocate(moved, room / 2, 0);
      EXPECT_TRUE(Holds(shrunk, room / 2, 9)) << size;
      pool.Free(shrunk);
    }
  });
}

// Requests the pools answer the same with a cache or without.
using PooledAllocatorRequests = PooledAllocatorFaults;

// A request no address space can hold is reported with the size asked for.
TEST_P(PooledAllocatorRequests, ARequestNearTheTopOfTheAddressSpaceIsReportedAsAsked) {
  Allocator& pool = *pool_;
  for (uint64 size : {~uint64{0} - 8, ~uint64{0} - 4095}) {
    EXPECT_DEATH(pool.Allocate(size, 0), std::to_string(size) + " bytes requested") << size;
  }
}

const PoolCase kEvery[] = {{Kind::kRange, false, "Range"},
                           {Kind::kConfigurable, false, "Configurable"},
                           {Kind::kDetached, false, "Detached"},
                           {Kind::kHashed, false, "Hashed"},
                           {Kind::kLocked, false, "Locked"},
                           {Kind::kPooledBase, false, "PooledBase"},
                           {Kind::kRange, true, "RangeCached"},
                           {Kind::kConfigurable, true, "ConfigurableCached"},
                           {Kind::kDetached, true, "DetachedCached"},
                           {Kind::kHashed, true, "HashedCached"},
                           {Kind::kPooledBase, true, "PooledBaseCached"}};
constexpr int kUncachedCount = 6;

std::string CaseName(const ::testing::TestParamInfo<PoolCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(EveryPool, PooledAllocatorFaults,
                         ::testing::ValuesIn(kEvery), CaseName);
INSTANTIATE_TEST_SUITE_P(EveryPool, PooledAllocatorRequests,
                         ::testing::ValuesIn(kEvery, kEvery + kUncachedCount), CaseName);

}  // namespace
}  // namespace keel
