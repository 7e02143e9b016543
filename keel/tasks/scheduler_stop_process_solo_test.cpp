// The task scheduler taken down by StopProcess, in a process of its own: the start-up sequence
// makes the main thread the scheduler's named thread 2, as a program's main thread is.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "keel/base/thread_id.h"
#include "keel/startup/sequence/process_startup.h"
#include "keel/startup/sequence/process_startup_testing.h"
#include "keel/tasks/dependent_task.h"
#include "keel/tasks/task_scheduler.h"
#include "keel/tasks/task_testing.h"

namespace keel {
namespace {

// A worker's task waits for a task it queued for the main thread when StopProcess begins: the
// main thread runs that task while it takes the scheduler down, and the stop ends, in a second
// start of the process as in the first.
TEST(SchedulerStopProcessTest, StopProcessEndsWhileAWorkerWaitsForATaskOfTheMainThread) {
  ScratchUserDirectories directories;
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    ASSERT_TRUE(StartProcess(u"-unattended"));
    ASSERT_TRUE(TaskScheduler::Exists());
    const uint32 mainThread = CurrentThreadId();
    std::atomic<bool> waiting{false};
    std::atomic<uint32> mainTaskRanOn{0};
    std::atomic<bool> workerSawIt{false};
    LaunchFunctionTask(kAnyWorkerThread, [&] {
      CompletionEventRef onMain =
          LaunchTaskAfter(nullptr, kNamedThread2, [&] { mainTaskRanOn = CurrentThreadId(); });
      CompletionEventArray wait;
      wait.Add(onMain.Get());
      waiting.store(true);
      TaskScheduler::Get()->WaitUntilTasksComplete(wait, kAnyWorkerThread);
      workerSawIt.store(mainTaskRanOn.load() != 0);
    });
    while (!waiting.load()) std::this_thread::yield();
    {
      HangGuard guard("StopProcess", 120);
      StopProcess();
    }
    EXPECT_FALSE(TaskScheduler::Exists());
    EXPECT_EQ(mainTaskRanOn.load(), mainThread);
    EXPECT_TRUE(workerSawIt.load());
  }
}

}  // namespace
}  // namespace keel
