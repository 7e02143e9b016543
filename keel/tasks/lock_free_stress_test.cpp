// Many threads on one list, queue or queue set at once: every payload must come out exactly
// once and no stalled consumer may miss its wake-up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "keel/base/sanitizer_build.h"
#include "keel/memory/lock_free_link_list.h"
#include "keel/memory/race_test_delay.h"
#include "keel/tasks/lock_free_link_queue.h"
#include "keel/tasks/stalling_queue_set.h"

namespace keel {
namespace {

constexpr bool kSanitized = kSanitizerBuild;

// Payload values are 1 + thread × per-thread + sequence, so null never occurs.
void* Encode(uint64 value) { return reinterpret_cast<void*>(value + 1); }
uint64 Decode(void* payload) { return reinterpret_cast<uint64>(payload) - 1; }

// Runs threads that each make `operations` random pushes and pops (about half each), then
// drains what is left; checks that every pushed payload was popped exactly once.
template <class Push, class Pop>
void RunMixed(int threads, int operations, Push push, Pop pop) {
  const uint64 perThread = static_cast<uint64>(operations);
  std::unique_ptr<std::atomic<uint8>[]> seen(new std::atomic<uint8>[threads * perThread]());
  std::atomic<uint64> pushed{0};
  std::atomic<int> duplicates{0};
  const auto take = [&](void* payload) {
    if (seen[Decode(payload)].fetch_add(1, std::memory_order_relaxed) != 0) ++duplicates;
  };
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      uint64 random = 0x9e3779b97f4a7c15ull * (t + 1);
      uint64 next = 0;
      for (int i = 0; i < operations; ++i) {
        random ^= random << 13;
        random ^= random >> 7;
        random ^= random << 17;
        if ((random & 1) != 0) {
          push(Encode(t * perThread + next++));
        } else if (void* payload = pop()) {
          take(payload);
        }
      }
      pushed += next;
    });
  }
  for (auto& worker : workers) worker.join();
  while (void* payload = pop()) take(payload);
  EXPECT_EQ(duplicates.load(), 0);
  uint64 seenOnce = 0;
  for (uint64 i = 0; i < threads * perThread; ++i) seenOnce += seen[i].load() == 1;
  EXPECT_EQ(seenOnce, pushed.load());
}

int StressOperations() { return kSanitized ? 20000 : 1000000; }

TEST(LockFreeStressTest, QueueHandsOutEveryPayloadExactlyOnce) {
  LockFreeLinkQueue queue;
  RunMixed(
      16, StressOperations(), [&](void* p) { queue.Enqueue(p); }, [&] { return queue.Dequeue(); });
}

TEST(LockFreeStressTest, ListHandsOutEveryPayloadExactlyOnce) {
  LockFreeLinkList list;
  RunMixed(
      16, StressOperations(), [&](void* p) { list.Push(p); }, [&] { return list.Pop(); });
}

TEST(LockFreeStressTest, RaceTestDelaysKeepTheQueueCorrect) {
  SetRaceTestDelays(1);
  LockFreeLinkQueue queue;
  RunMixed(
      4, 4000, [&](void* p) { queue.Enqueue(p); }, [&] { return queue.Dequeue(); });
  SetRaceTestDelays(0);
}

// Consumers that sleep when they stall and producers that wake whom they claim. With
// oneAtATime the producers claim one consumer at a time, and a consumer that takes an item
// wakes the next while more are queued.
struct StallCase {
  bool oneAtATime;
  bool raceDelays;
  int itemsPerProducer;
};

void RunStalledConsumers(const StallCase& run) {
  constexpr int kConsumers = 4;
  constexpr int kProducers = 2;
  SetRaceTestDelays(run.raceDelays ? 1 : 0);
  StallingQueueSet set;
  std::atomic<bool> wake[kConsumers] = {};
  std::atomic<int> consumed{0};
  std::atomic<bool> finished{false};
  std::vector<std::thread> threads;
  for (int c = 0; c < kConsumers; ++c) {
    threads.emplace_back([&, c] {
      while (!finished.load()) {
        if (set.PopOrStall(c, true) != nullptr) {
          ++consumed;
          if (run.oneAtATime) {
            const int32 claimed = set.ClaimIfQueued();
            if (claimed >= 0) wake[claimed].store(true);
          }
          continue;
        }
        // Stalled: sleep until a producer claims this consumer.
        while (!wake[c].exchange(false) && !finished.load()) std::this_thread::yield();
        set.EndStall(c);
      }
    });
  }
  int item = 0;
  for (int p = 0; p < kProducers; ++p) {
    threads.emplace_back([&, p] {
      for (int i = 0; i < run.itemsPerProducer; ++i) {
        const int32 queue = (i + p) % 2;
        const int32 claimed =
            run.oneAtATime ? set.PushAndWakeOne(&item, queue) : set.PushAndWake(&item, queue);
        if (claimed >= 0) wake[claimed].store(true);
      }
    });
  }
  for (int p = 0; p < kProducers; ++p) threads[kConsumers + p].join();
  // A lost wake-up leaves items queued while every consumer sleeps.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (consumed.load() < kProducers * run.itemsPerProducer &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_EQ(consumed.load(), kProducers * run.itemsPerProducer);
  finished.store(true);
  for (int c = 0; c < kConsumers; ++c) threads[c].join();
  SetRaceTestDelays(0);
}

TEST(LockFreeStressTest, StalledConsumersAreAlwaysWokenForNewItems) {
  const int items = kSanitized ? 5000 : 50000;
  const StallCase cases[] = {
      {false, false, items},
      {true, false, items},
      {true, true, 1000},
  };
  for (const StallCase& run : cases) {
    SCOPED_TRACE(::testing::Message() << "one at a time " << run.oneAtATime << ", race delays "
                                      << run.raceDelays);
    RunStalledConsumers(run);
  }
}

}  // namespace
}  // namespace keel
