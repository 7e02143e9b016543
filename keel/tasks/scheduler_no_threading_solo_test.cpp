// The task scheduler of a process whose command line forbids threads: a program of its own,
// since the decision is taken once per process.
#include <gtest/gtest.h>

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
