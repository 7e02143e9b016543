// The task scheduler of a process whose command line forbids threads: a program of its own,
// since the decision is taken once per process.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "keel/base/thread_id.h"
#include "keel/diagnostics/command_line.h"
#include "keel/platform/run_time_switches.h"
#include "keel/tasks/async_launch.h"
#include "keel/tasks/dependent_task.h"
#include "keel/tasks/task_scheduler.h"

namespace keel {
namespace {

class NoThreadingEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override { CommandLineSet(u"-nothreading"); }
};

const ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new NoThreadingEnvironment);

// Three named threads and one worker that never runs: named thread 2 takes every task
// addressed to any worker, of any set.
TEST(SchedulerWithoutThreadsTest, NamedThreadTwoTakesTheWorkersTasks) {
  ASSERT_FALSE(TaskThreadsEnabled());
  SetEnableHighTaskSet(1);
  SetEnableBackgroundTaskSet(1);
  TaskScheduler* scheduler = CreateTaskScheduler();
  EXPECT_EQ(EnableHighTaskSet(), 0);
  EXPECT_EQ(EnableBackgroundTaskSet(), 0);
  const TaskThreadLayout& layout = scheduler->Layout();
  EXPECT_EQ(layout.numNamedThreads, 3);
  EXPECT_EQ(layout.numThreads, 4);
  EXPECT_EQ(layout.numPrioritySets, 1);
  EXPECT_EQ(scheduler->GetNumWorkerThreads(), 1);

  scheduler->AttachToThread(2);
  std::vector<uint32> ranOn;
  for (const int32 selector : {kAnyWorkerThread, kHighSetHighPriority, kBackgroundSetNormalPriority}) {
    LaunchFunctionTask(selector, [&] { ranOn.push_back(scheduler->CurrentThreadIndex()); });
  }
  EXPECT_TRUE(ranOn.empty());
  scheduler->ProcessThreadUntilIdle(2);
  EXPECT_EQ(ranOn, (std::vector<uint32>{2, 2, 2}));

  // A wait on named thread 2 runs the tasks it waits for.
  CompletionEventRef event = LaunchTaskAfter(nullptr, kAnyWorkerThread, [&] { ranOn.push_back(7); });
  CompletionEventArray events;
  events.Add(event.Get());
  scheduler->WaitUntilTasksComplete(events, 2);
  EXPECT_TRUE(event->IsComplete());
  EXPECT_EQ(ranOn.back(), 7u);
  event.Reset();
  DestroyTaskScheduler();
}

// Without workers every launch for the task threads waits in named thread 2's queue: when the
// thread that waits for its future is that thread, a timed Wait, Wait and Get run the queue
// meanwhile and return once the callable ran there. Another thread's wait sleeps until named
// thread 2 runs its queue.
TEST(SchedulerWithoutThreadsTest, NamedThreadTwoWaitingForAFutureRunsItsTask) {
  TaskScheduler* scheduler = CreateTaskScheduler();
  scheduler->AttachToThread(2);
  for (const AsyncExecution mode : {AsyncExecution::kAnyTaskThread, AsyncExecution::kNamedTaskThread}) {
    for (int how = 0; how < 3; ++how) {
      SCOPED_TRACE(::testing::Message() << "mode " << static_cast<int>(mode) << " wait " << how);
      uint32 ranOn = 0;
      Future future = LaunchAsync(mode, [&] { ranOn = CurrentThreadId(); });
      EXPECT_FALSE(future.IsComplete());
      EXPECT_TRUE(how == 0 ? future.Wait(60000) : how == 1 ? future.Wait() : future.Get() == 0);
      EXPECT_EQ(ranOn, CurrentThreadId());
    }
  }
  std::atomic<uint32> ranOn{0};
  Future future = LaunchAsync(AsyncExecution::kAnyTaskThread, [&] { ranOn = CurrentThreadId(); });
  std::thread waiter([&] { EXPECT_TRUE(future.Wait()); });
  while (ranOn.load() == 0) scheduler->ProcessThreadUntilIdle(2);
  waiter.join();
  EXPECT_EQ(ranOn.load(), CurrentThreadId());
  DestroyTaskScheduler();
}

// Each callable launches the next and waits for its future, as on workers; a task waits for a
// task it launched. Named thread 2 runs them all, each wait running its queue on top of the
// task that waits.
int LaunchChain(int links) {
  if (links == 0) return 0;
  int rest = -1;
  const Future next = LaunchAsync(AsyncExecution::kAnyTaskThread, [&] { rest = LaunchChain(links - 1); });
  EXPECT_EQ(next.Get(), 0);
  return rest + 1;
}

TEST(SchedulerWithoutThreadsTest, WaitsInsideTasksOfNamedThreadTwoRunItsQueue) {
  TaskScheduler* scheduler = CreateTaskScheduler();
  scheduler->AttachToThread(2);
  EXPECT_EQ(LaunchChain(200), 200);
  std::vector<int> order;
  CompletionEventRef outer = LaunchTaskAfter(nullptr, kAnyWorkerThread, [&] {
    CompletionEventRef inner = LaunchTaskAfter(nullptr, kAnyWorkerThread, [&] { order.push_back(1); });
    CompletionEventArray events;
    events.Add(inner.Get());
    TaskScheduler::Get()->WaitUntilTasksComplete(events, kAnyWorkerThread);
    order.push_back(2);
  });
  CompletionEventArray events;
  events.Add(outer.Get());
  scheduler->WaitUntilTasksComplete(events, 2);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  outer.Reset();
  DestroyTaskScheduler();
}

// A launch on a thread of its own has run, completion action and all, before it returns.
TEST(SchedulerWithoutThreadsTest, ALaunchOnANewThreadRunsAtOnceHere) {
  uint32 callableThread = 0;
  uint32 completionThread = 0;
  Future future = LaunchAsync(
      AsyncExecution::kNewThread, [&] { callableThread = CurrentThreadId(); },
      [&] { completionThread = CurrentThreadId(); });
  EXPECT_TRUE(future.IsComplete());
  EXPECT_EQ(callableThread, CurrentThreadId());
  EXPECT_EQ(completionThread, CurrentThreadId());
}

}  // namespace
}  // namespace keel
