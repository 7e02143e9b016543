// Support for the task tests: a fixture that makes a scheduler with a chosen number of workers
// per set and worker sets, attaches the test's thread as named thread 0 and destroys it again.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "keel/platform/run_time_switches.h"
#include "keel/tasks/completion_event.h"
#include "keel/tasks/task_scheduler.h"

namespace keel {

// Stress tests run this many times smaller under the sanitizers.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr int kStressScale = 4;
#else
inline constexpr int kStressScale = 1;
#endif

// For a test program of its own whose tests all run on the process's one task scheduler:
// made before the first test, destroyed after the last.
class SchedulerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { CreateTaskScheduler(); }
  void TearDown() override { DestroyTaskScheduler(); }
};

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

class SchedulerFixture : public ::testing::Test {
 protected:
  static constexpr int32 kWorkersPerSet = 3;

  void SetUp() override { Start(false, false); }
  void TearDown() override { Stop(); }

  void Start(bool highSet, bool backgroundSet) {
    Stop();
    // Forced: the machine's processors (or the affinity the tests run under) would cut it.
    SetTaskWorkersPerSetOverride(kWorkersPerSet);
    SetWorkerThreadMaximum(kWorkersPerSet);
    SetEnableHighTaskSet(highSet ? 1 : 0);
    SetEnableBackgroundTaskSet(backgroundSet ? 1 : 0);
    scheduler_ = CreateTaskScheduler();
    scheduler_->AttachToThread(0);
  }
  void Stop() {
    if (scheduler_ != nullptr) DestroyTaskScheduler();
    scheduler_ = nullptr;
    SetTaskWorkersPerSetOverride(0);
    SetEnableHighTaskSet(0);
    SetEnableBackgroundTaskSet(0);
  }
  // Waits on the test's thread (named thread 0, which runs its own queue meanwhile).
  void Wait(const CompletionEventArray& events) { scheduler_->WaitUntilTasksComplete(events, 0); }
  void Wait(CompletionEvent* event) {
    CompletionEventArray events;
    events.Add(event);
    Wait(events);
  }

  TaskScheduler* scheduler_ = nullptr;
};

}  // namespace keel
