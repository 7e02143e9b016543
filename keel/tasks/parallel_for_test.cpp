#include "keel/tasks/parallel_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "keel/base/check_testing.h"
#include "keel/base/thread_id.h"
#include "keel/tasks/task_testing.h"

namespace keel {
namespace {

struct PartitionCase {
  int32 n;
  int32 batches;
  bool lastForCaller;
  int32 flags;
  int32 blocks;
  int32 perBlock;
  int32 remainder;
};

TEST(ParallelForPartitionTest, AboutSixBlocksPerParticipant) {
  const PartitionCase cases[] = {
      {1000, 8, false, 0, 50, 20, 0},       // 7 workers and the caller
      {1003, 8, false, 0, 50, 20, 3},       // the last block carries the rest
      {10, 4, false, 0, 10, 1, 0},          // a short range: fewer blocks each
      {10, 4, false, kParallelForSingleItems, 10, 1, 0},
      {100, 4, false, kParallelForSingleItems, 100, 1, 0},
      {9, 8, true, 0, 9, 1, 0},             // room for the caller's own last block
      {2, 2, false, 0, 2, 1, 0},
  };
  for (const PartitionCase& c : cases) {
    const ParallelForPartition p = PartitionParallelFor(c.n, c.batches, c.lastForCaller, c.flags);
    SCOPED_TRACE(::testing::Message() << "n " << c.n << " batches " << c.batches);
    EXPECT_EQ(p.numBlocks, c.blocks);
    EXPECT_EQ(p.itemsPerBlock, c.perBlock);
    EXPECT_EQ(p.remainder, c.remainder);
    EXPECT_EQ(p.numBlocks * p.itemsPerBlock + p.remainder, c.n);
  }
  ScopedCheckThrows throws;
  EXPECT_THROW(PartitionParallelFor(3, 4, false, 0), CheckFailedError);
}

using ParallelForTest = SchedulerFixture;

TEST_F(ParallelForTest, EveryIndexRunsExactlyOnce) {
  struct LoopCase {
    int32 n;
    int32 flags;
  };
  const LoopCase cases[] = {
      {2, 0}, {3, 0}, {5, 0}, {1000, 0}, {1003, 0}, {100000, 0}, {777, kParallelForSingleItems},
      {1001, kParallelForPumpWhileWaiting}, {5000, kParallelForBackground},
  };
  for (const LoopCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "n " << c.n << " flags " << c.flags);
    std::unique_ptr<std::atomic<int32>[]> hits(new std::atomic<int32>[c.n]());
    ParallelFor(c.n, [&](int32 i) { hits[i].fetch_add(1, std::memory_order_relaxed); }, c.flags);
    for (int32 i = 0; i < c.n; ++i) ASSERT_EQ(hits[i].load(), 1) << i;
  }
}

TEST_F(ParallelForTest, TheWorkIsSharedWithTheWorkers) {
  // Blocks slow enough that the workers join in before the caller is done.
  std::mutex mutex;
  std::set<uint32> threads;
  ParallelFor(
      64,
      [&](int32) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard<std::mutex> hold(mutex);
        threads.insert(CurrentThreadId());
      },
      kParallelForSingleItems);
  EXPECT_GT(threads.size(), 1u);
  EXPECT_LE(threads.size(), static_cast<size_t>(kWorkersPerSet + 1));
}

TEST_F(ParallelForTest, SmallRangesAndTheCallerOnlyFlagStayOnTheCaller) {
  struct CallerCase {
    int32 n;
    int32 flags;
  };
  for (const CallerCase c : {CallerCase{0, 0}, CallerCase{1, 0}, CallerCase{50, kParallelForCallerOnly}}) {
    std::vector<int32> order;
    std::set<uint32> threads;
    ParallelFor(c.n, [&](int32 i) {
      order.push_back(i);
      threads.insert(CurrentThreadId());
    }, c.flags);
    ASSERT_EQ(order.size(), static_cast<size_t>(c.n));
    for (int32 i = 0; i < c.n; ++i) EXPECT_EQ(order[i], i);
    EXPECT_LE(threads.size(), 1u);
    if (c.n > 0) {
      EXPECT_EQ(*threads.begin(), CurrentThreadId());
    }
  }
  ScopedCheckThrows throws;
  EXPECT_THROW(ParallelFor(-1, [](int32) {}), CheckFailedError);
}

TEST_F(ParallelForTest, LoopsRunFromWorkersAndManyThreadsAtOnce) {
  // Outer loop on the caller and workers, inner loops started on workers; several outside
  // threads run loops at the same time.
  std::atomic<int64> sum{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      ParallelFor(20, [&](int32) {
        ParallelFor(100, [&](int32 i) { sum.fetch_add(i, std::memory_order_relaxed); });
      });
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(sum.load(), 3 * 20 * (99 * 100 / 2));
}

// A body that throws, on a worker or on the calling thread: the first exception reaches the
// caller once no body runs any more, and the blocks not yet handed out do not run.
TEST_F(ParallelForTest, TheFirstExceptionOfABodyReachesTheCaller) {
  struct ThrowCase {
    bool onWorker;
    int32 flags;
  };
  const ThrowCase cases[] = {
      {true, kParallelForSingleItems}, {false, kParallelForSingleItems}, {true, 0},
      {false, 0}, {true, kParallelForPumpWhileWaiting}, {false, kParallelForBackground},
  };
  const int32 n = 1 << 20;
  const uint32 caller = CurrentThreadId();
  for (const ThrowCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "on a worker " << c.onWorker << " flags " << c.flags);
    std::atomic<int32> running{0};
    std::atomic<int32> ran{0};
    std::atomic<bool> workerRan{false};
    std::atomic<bool> thrown{false};
    bool caught = false;
    try {
      ParallelFor(
          n,
          [&](int32 i) {
            running.fetch_add(1);
            ran.fetch_add(1);
            const bool onCaller = CurrentThreadId() == caller;
            if (!onCaller) workerRan.store(true);
            // The caller holds its first index until a worker has run one, so that a worker
            // is there to throw.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (c.onWorker && onCaller && !workerRan.load() &&
                   std::chrono::steady_clock::now() < deadline) {
              std::this_thread::yield();
            }
            if (onCaller != c.onWorker && !thrown.exchange(true)) {
              running.fetch_sub(1);
              throw std::runtime_error("index " + std::to_string(i));
            }
            running.fetch_sub(1);
          },
          c.flags);
    } catch (const std::runtime_error& error) {
      caught = true;
      EXPECT_EQ(std::string(error.what()).rfind("index ", 0), 0u) << error.what();
      EXPECT_EQ(running.load(), 0) << "a body still ran when the exception reached the caller";
    }
    EXPECT_TRUE(caught);
    EXPECT_TRUE(thrown.load());
    EXPECT_LT(ran.load(), n / 2) << "the loop went on handing out blocks";
  }
  // Later loops run every index as before.
  std::atomic<int32> after{0};
  ParallelFor(1000, [&](int32) { after.fetch_add(1); });
  EXPECT_EQ(after.load(), 1000);
}

// Without workers the body runs on the caller, and its first exception ends the loop there.
TEST(ParallelForWithoutSchedulerTest, AnExceptionEndsTheLoopOnTheCaller) {
  int32 calls = 0;
  EXPECT_THROW(ParallelFor(100, [&](int32 i) {
                 ++calls;
                 if (i == 10) throw std::runtime_error("index 10");
               }),
               std::runtime_error);
  EXPECT_EQ(calls, 11);
}

TEST(ParallelForWithoutSchedulerTest, RunsOnTheCaller) {
  ASSERT_FALSE(TaskScheduler::Exists());
  int32 calls = 0;
  ParallelFor(100, [&](int32 i) { calls += i == calls ? 1 : 1000; });
  EXPECT_EQ(calls, 100);
}

}  // namespace
}  // namespace keel
