// The task scheduler taken down by StopProcess, in a process of its own: the start-up sequence
// makes the main thread the scheduler's named thread 2, as a program's main thread is.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "keel/base/thread_id.h"
#include "keel/startup/sequence/process_startup.h"
#include "keel/startup/sequence/process_startup_testing.h"
#include "keel/tasks/dependent_task.h"
#include "keel/tasks/task_scheduler.h"

namespace keel {
namespace {

// Ends the process with a message when the scope is not left in time: a hang would otherwise
// hold the test until the suite's limit.
class HangGuard {
 public:
  HangGuard(const char* what, int seconds)
      : thread_([this, what, seconds] {
          std::unique_lock<std::mutex> hold(mutex_);
          if (!left_.wait_for(hold, std::chrono::seconds(seconds), [this] { return done_; })) {
            std::fprintf(stderr, "%s did not end within %d s\n", what, seconds);
            std::_Exit(1);
          }
        }) {}
  ~HangGuard() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      done_ = true;
    }
    left_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable left_;
  bool done_ = false;
  std::thread thread_;
};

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
