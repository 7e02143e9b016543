#include "keel/base/internal/large_stack_call.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <thread>
#include <vector>

namespace keel {
namespace {

struct Seen {
  bool onLargeStack = false;
  pthread_t thread{};
  bool nestedOnLargeStack = false;
  bool nestedOnTheSameThread = false;
  int runs = 0;
};

void Nested(void* context) {
  auto* seen = static_cast<Seen*>(context);
  seen->nestedOnLargeStack = IsOnLargeStack();
  seen->nestedOnTheSameThread = pthread_equal(pthread_self(), seen->thread) != 0;
  ++seen->runs;
}

void Outer(void* context) {
  auto* seen = static_cast<Seen*>(context);
  seen->onLargeStack = IsOnLargeStack();
  seen->thread = pthread_self();
  ++seen->runs;
  // A call made from the large stack runs at once, where it is: the stack is in use.
  EXPECT_TRUE(CallOnLargeStack(&Nested, seen));
}

TEST(LargeStackCallTest, ACallRunsOnTheLargeStackAndACallFromThereRunsAtOnce) {
  EXPECT_FALSE(IsOnLargeStack());
  Seen seen;
  ASSERT_TRUE(CallOnLargeStack(&Outer, &seen));
  EXPECT_EQ(seen.runs, 2);
  EXPECT_TRUE(seen.onLargeStack);
  EXPECT_FALSE(pthread_equal(seen.thread, pthread_self()));
  EXPECT_TRUE(seen.nestedOnLargeStack);
  EXPECT_TRUE(seen.nestedOnTheSameThread);
  EXPECT_FALSE(IsOnLargeStack());
  // The stack is reserved once and taken again by the next call.
  Seen again;
  ASSERT_TRUE(CallOnLargeStack(&Outer, &again));
  EXPECT_EQ(again.runs, 2);
}

// Callers on several threads each get their call run, one at a time on the one stack.
TEST(LargeStackCallTest, CallsFromManyThreadsRunOneAtATime) {
  struct Shared {
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
    std::atomic<int> runs{0};
  } shared;
  auto call = [](void* context) {
    auto* s = static_cast<Shared*>(context);
    const int now = s->inside.fetch_add(1) + 1;
    int most = s->mostInside.load();
    while (now > most && !s->mostInside.compare_exchange_weak(most, now)) {
    }
    // Touch the stack well below the frame, as the lookups do.
    volatile char deep[256 * 1024];
    deep[0] = 1;
    deep[sizeof(deep) - 1] = 1;
    s->runs.fetch_add(1);
    s->inside.fetch_sub(1);
  };
  constexpr int kThreads = 8;
  constexpr int kCalls = 20;
  std::vector<std::thread> threads;
  std::atomic<int> failed{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kCalls; ++i) {
        if (!CallOnLargeStack(call, &shared)) failed.fetch_add(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(shared.runs.load(), kThreads * kCalls);
  EXPECT_EQ(shared.mostInside.load(), 1);
}

}  // namespace
}  // namespace keel
