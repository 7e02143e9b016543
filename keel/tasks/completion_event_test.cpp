#include "keel/tasks/completion_event.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "keel/base/check_testing.h"
#include "keel/base/random15.h"
#include "keel/tasks/dependent_task.h"
#include "keel/tasks/task_testing.h"

namespace keel {
namespace {

using CompletionEventTest = SchedulerFixture;

// An event nobody completes but the test.
CompletionEventRef OpenEvent() { return CompletionEventRef(CompletionEvent::Alloc()); }

TEST_F(CompletionEventTest, WaitingTasksAreReleasedInSubscriptionOrder) {
  CompletionEventRef gate = OpenEvent();
  CompletionEventArray prerequisites;
  prerequisites.Add(gate.Get());
  std::vector<int> order;
  for (int i = 1; i <= 5; ++i) {
    LaunchTaskAfter(&prerequisites, 0, [&order, i] { order.push_back(i); });
  }
  scheduler_->ProcessThreadUntilIdle(0);
  EXPECT_TRUE(order.empty());
  EXPECT_FALSE(gate->IsComplete());
  gate->Complete(0);
  EXPECT_TRUE(gate->IsComplete());
  scheduler_->ProcessThreadUntilIdle(0);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(CompletionEventTest, PrerequisitesCompleteBeforeTheLaunchQueueItAtOnce) {
  CompletionEventRef done = OpenEvent();
  done->Complete(0);
  CompletionEventArray prerequisites;
  prerequisites.Add(done.Get());
  prerequisites.Add(nullptr);  // counts as complete
  bool ran = false;
  CompletionEventRef task = LaunchTaskAfter(&prerequisites, 0, [&] { ran = true; });
  scheduler_->ProcessThreadUntilIdle(0);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(task->IsComplete());
}

TEST_F(CompletionEventTest, NestedEventsKeepTheEventOpenUntilTheyComplete) {
  for (const bool inline_release : {true, false}) {
    SetSkipCompletedNestedEvents(inline_release);
    CompletionEventRef outer = OpenEvent();
    CompletionEventRef nested = OpenEvent();
    outer->SetFollowUpSelector(0);
    outer->AddNestedEvent(nested.Get());
    outer->Complete(0);
    scheduler_->ProcessThreadUntilIdle(0);
    EXPECT_FALSE(outer->IsComplete());
    nested->Complete(0);
    EXPECT_FALSE(outer->IsComplete());  // the follow-up task waits in thread 0's queue
    scheduler_->ProcessThreadUntilIdle(0);
    EXPECT_TRUE(outer->IsComplete());

    // Nested events complete already: released at once when allowed.
    CompletionEventRef second = OpenEvent();
    CompletionEventRef finished = OpenEvent();
    finished->Complete(0);
    second->SetFollowUpSelector(0);
    second->AddNestedEvent(finished.Get());
    second->Complete(0);
    EXPECT_EQ(second->IsComplete(), inline_release);
    scheduler_->ProcessThreadUntilIdle(0);
    EXPECT_TRUE(second->IsComplete());
  }
  SetSkipCompletedNestedEvents(true);
}

TEST_F(CompletionEventTest, TheLastReferenceRecyclesTheEvent) {
  CompletionEvent* event = CompletionEvent::Alloc();
  EXPECT_EQ(event->RefCount(), 1);
  event->AddReference();
  event->Complete(0);
  event->Release();
  EXPECT_EQ(event->RefCount(), 1);
  event->Release();
  // This thread's bundle hands the same block out again, fresh.
  CompletionEvent* again = CompletionEvent::Alloc();
  EXPECT_EQ(again, event);
  EXPECT_EQ(again->RefCount(), 1);
  EXPECT_FALSE(again->IsComplete());
  again->Complete(0);
  again->Release();
}

TEST_F(CompletionEventTest, RecyclingAnOpenEventIsACheckedError) {
  ScopedCheckThrows throws;
  CompletionEventRef open = OpenEvent();
  EXPECT_THROW(CompletionEvent::Recycle(open.Get()), CheckFailedError);
  open->Complete(0);
  EXPECT_THROW(LaunchFunctionTask(0, BoundFunction<void()>()), CheckFailedError);
}

// A random graph of tasks on the workers: each task checks that its prerequisites ran first,
// and every task runs once. The test drops the references of older tasks as it goes, so it
// waits for the last of all the tasks to have run rather than for the ones it kept.
TEST_F(CompletionEventTest, RandomTaskGraphsRunInDependencyOrder) {
  const int kTasks = 20000 / kStressScale;
  std::unique_ptr<std::atomic<int>[]> runs(new std::atomic<int>[kTasks]());
  std::vector<CompletionEventRef> events(kTasks);
  std::atomic<int> violations{0};
  std::atomic<int> finished{0};
  CompletionEventRef allRan = OpenEvent();
  const int32 selectors[] = {kAnyWorkerThread, kAnyWorkerHighPriority, 0};
  for (int i = 0; i < kTasks; ++i) {
    CompletionEventArray prerequisites;
    std::vector<int> before;
    const int count = i == 0 ? 0 : Random15() % 4;
    for (int k = 0; k < count; ++k) {
      const int j = i - 1 - Random15() % (i < 64 ? i : 64);
      before.push_back(j);
      prerequisites.Add(events[j].Get());
    }
    events[i] = LaunchTaskAfter(&prerequisites, selectors[i % 3], [&, i, before] {
      for (int j : before) {
        if (runs[j].load() != 1) violations.fetch_add(1);
      }
      runs[i].fetch_add(1);
      if (finished.fetch_add(1) + 1 == kTasks) allRan->Complete(kAnyWorkerThread);
    });
    // Every task keeps its own reference until the end; older ones may be dropped.
    if (i > 100 && i % 7 == 0) events[i - 100].Reset();
  }
  // The test's thread runs the tasks addressed to it while it waits.
  Wait(allRan.Get());
  EXPECT_EQ(violations.load(), 0);
  for (int i = 0; i < kTasks; ++i) ASSERT_EQ(runs[i].load(), 1) << i;
}

// Subscribing and completing race: every subscriber runs once, whether it got in before the
// completion or found the event complete.
TEST_F(CompletionEventTest, SubscribersRacingTheCompletionRunOnce) {
  const int kRounds = 400 / kStressScale;
  constexpr int kSubscribers = 3;
  constexpr int kTasksEach = 5;
  for (int round = 0; round < kRounds; ++round) {
    CompletionEventRef gate = OpenEvent();
    std::array<std::atomic<int>, kSubscribers * kTasksEach> runs{};
    std::array<std::vector<CompletionEventRef>, kSubscribers> launched;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kSubscribers; ++t) {
      threads.emplace_back([&, t] {
        while (!go.load()) {
        }
        CompletionEventArray prerequisites;
        prerequisites.Add(gate.Get());
        for (int k = 0; k < kTasksEach; ++k) {
          std::atomic<int>* counter = &runs[size_t(t * kTasksEach + k)];
          launched[size_t(t)].push_back(
              LaunchTaskAfter(&prerequisites, kAnyWorkerThread, [counter] { counter->fetch_add(1); }));
        }
      });
    }
    go.store(true);
    gate->Complete(255);
    for (std::thread& thread : threads) thread.join();
    CompletionEventArray all;
    for (const auto& refs : launched) {
      for (const CompletionEventRef& ref : refs) all.Add(ref.Get());
    }
    Wait(all);
    for (size_t i = 0; i < runs.size(); ++i) {
      ASSERT_EQ(runs[i].load(), 1) << "round " << round << ", subscriber task " << i;
    }
  }
}

}  // namespace
}  // namespace keel
