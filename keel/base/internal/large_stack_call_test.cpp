#include "keel/base/internal/large_stack_call.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "keel/base/child_process_testing.h"
#include "keel/base/sanitizer_build.h"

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

// A child forked while another thread's call runs on the large stack has that stack to itself:
// the helper thread is not copied into it, so its own calls must not wait for the parent's.
TEST(LargeStackCallTest, AChildForkedDuringACallCallsOnTheLargeStack) {
  if (kThreadSanitizerBuild) {
    GTEST_SKIP() << "the thread sanitizer ends a child of a process with threads that starts one";
  }
  struct Gate {
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
  } gate;
  std::thread caller([&gate] {
    CallOnLargeStack(
        [](void* context) {
          auto* g = static_cast<Gate*>(context);
          g->inside.store(true);
          while (!g->release.load()) sched_yield();
        },
        &gate);
  });
  while (!gate.inside.load()) sched_yield();
  const pid_t child = fork();
  if (child == 0) {
    bool onLargeStack = false;
    const bool called =
        CallOnLargeStack([](void* context) { *static_cast<bool*>(context) = IsOnLargeStack(); }, &onLargeStack);
    _exit(called && onLargeStack ? 0 : 1);
  }
  gate.release.store(true);
  caller.join();
  ASSERT_GT(child, 0);
  EXPECT_EQ(testing::WaitForChild(child), 0);
}

}  // namespace
}  // namespace keel
