#include "keel/tasks/async_launch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "keel/base/check_testing.h"
#include "keel/base/native_thread.h"
#include "keel/base/thread_id.h"
#include "keel/tasks/dependent_task.h"
#include "keel/tasks/task_testing.h"
#include "keel/tasks/thread_pool.h"

namespace keel {
namespace {

class AsyncLaunchTest : public SchedulerFixture {
 protected:
  void SetUp() override {
    SchedulerFixture::SetUp();
    ASSERT_TRUE(pool_.Create(2));
    SetGlobalThreadPool(&pool_);
  }
  void TearDown() override {
    SetGlobalThreadPool(nullptr);
    pool_.Destroy();
    SchedulerFixture::TearDown();
  }
  // Waits for a future of a task for named thread 2, which nobody else runs: this thread
  // plays it.
  void RunNamedThread2() {
    std::thread([this] {
      scheduler_->AttachToThread(2);
      scheduler_->ProcessThreadUntilIdle(2);
    }).join();
  }

  ThreadPool pool_;
};

// The callable and then the completion action run once, on the same thread, for every mode.
TEST_F(AsyncLaunchTest, EachModeRunsTheCallableThenTheCompletionOnce) {
  for (const AsyncExecution mode : {AsyncExecution::kAnyTaskThread, AsyncExecution::kNamedTaskThread,
                                    AsyncExecution::kNewThread, AsyncExecution::kQueuedOnPool}) {
    SCOPED_TRACE(static_cast<int>(mode));
    std::atomic<int> calls{0};
    std::atomic<uint32> callableThread{0};
    std::atomic<uint32> completionThread{0};
    std::atomic<bool> completionSawCallable{false};
    Future future = LaunchAsync(
        mode,
        [&] {
          callableThread = CurrentThreadId();
          calls.fetch_add(1);
        },
        [&] {
          completionThread = CurrentThreadId();
          completionSawCallable = calls.load() == 1;
          calls.fetch_add(10);
        });
    if (mode == AsyncExecution::kNamedTaskThread) {
      EXPECT_FALSE(future.Wait(5));
      RunNamedThread2();
    }
    ASSERT_TRUE(future.Wait(10000));
    EXPECT_TRUE(future.IsComplete());
    // The completion action follows the flag; wait for it to finish.
    while (calls.load() != 11) std::this_thread::yield();
    EXPECT_TRUE(completionSawCallable.load());
    EXPECT_EQ(completionThread.load(), callableThread.load());
    EXPECT_NE(callableThread.load(), CurrentThreadId());
  }
}

// A callable that throws, in every mode: its future completes, the completion runs, Wait only
// waits, and every Get rethrows the exception; a callable that returns gives its result.
TEST_F(AsyncLaunchTest, GetRethrowsTheExceptionOfTheCallableInEveryMode) {
  for (const AsyncExecution mode : {AsyncExecution::kAnyTaskThread, AsyncExecution::kNamedTaskThread,
                                    AsyncExecution::kNewThread, AsyncExecution::kQueuedOnPool}) {
    SCOPED_TRACE(static_cast<int>(mode));
    std::atomic<bool> completed{false};
    Future future = LaunchAsync(
        mode, [] { throw std::runtime_error("thrown by the callable"); },
        [&] { completed.store(true); });
    if (mode == AsyncExecution::kNamedTaskThread) RunNamedThread2();
    ASSERT_TRUE(future.Wait());
    for (int call = 0; call < 2; ++call) {
      try {
        future.Get();
        ADD_FAILURE() << "Get returned";
      } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "thrown by the callable");
      }
    }
    while (!completed.load()) std::this_thread::yield();
    EXPECT_EQ(LaunchAsync(mode == AsyncExecution::kNamedTaskThread ? AsyncExecution::kAnyTaskThread
                                                                   : mode,
                          [] {})
                  .Get(),
              0);
  }
}

// On named thread 2 itself, a future of a task queued for that thread runs the thread's queue
// while it waits: a timed Wait, Wait and Get each return once the callable ran there.
TEST_F(AsyncLaunchTest, NamedThreadTwoWaitingForItsOwnTaskRunsIt) {
  std::thread([&] {
    scheduler_->AttachToThread(2);
    for (int how = 0; how < 3; ++how) {
      SCOPED_TRACE(how);
      std::atomic<uint32> ranOn{0};
      Future future =
          LaunchAsync(AsyncExecution::kNamedTaskThread, [&] { ranOn = CurrentThreadId(); });
      EXPECT_TRUE(how == 0 ? future.Wait(60000) : how == 1 ? future.Wait() : future.Get() == 0);
      EXPECT_EQ(ranOn.load(), CurrentThreadId());
    }
  }).join();
}

// A task of named thread 2's queue that waits for another task queued there, through a
// future (a timed Wait, Wait, Get, which rethrows what the task threw), through the task's
// event, or through a worker's task that waits for it: the wait runs the queue on top of the
// task that waits, and returns once the other ran.
TEST_F(AsyncLaunchTest, ATaskOfNamedThreadTwoWaitingForAnotherTaskOfItsQueueRunsIt) {
  HangGuard guard("a task of named thread 2 waiting for another one", 120);
  std::thread([&] {
    scheduler_->AttachToThread(2);
    for (int how = 0; how < 5; ++how) {
      SCOPED_TRACE(how);
      std::atomic<uint32> innerRanOn{0};
      std::atomic<bool> waitSawIt{false};
      Future outer = LaunchAsync(AsyncExecution::kNamedTaskThread, [&] {
        if (how == 4) {
          Future onWorker = LaunchAsync(AsyncExecution::kAnyTaskThread, [&] {
            LaunchAsync(AsyncExecution::kNamedTaskThread, [&] {
              innerRanOn = CurrentThreadId();
            }).Get();
          });
          waitSawIt = onWorker.Get() == 0 && innerRanOn.load() != 0;
          return;
        }
        if (how == 3) {
          CompletionEventRef inner = LaunchTaskAfter(nullptr, kNamedThread2, [&] {
            innerRanOn = CurrentThreadId();
          });
          CompletionEventArray events;
          events.Add(inner.Get());
          TaskScheduler::Get()->WaitUntilTasksComplete(events, kNamedThread2);
          waitSawIt = innerRanOn.load() != 0;
          return;
        }
        Future inner = LaunchAsync(AsyncExecution::kNamedTaskThread, [&] {
          innerRanOn = CurrentThreadId();
          throw std::runtime_error("thrown on named thread 2");
        });
        if (how == 0) {
          waitSawIt = inner.Wait(60000);
        } else if (how == 1) {
          waitSawIt = inner.Wait();
        } else {
          try {
            inner.Get();
          } catch (const std::runtime_error& error) {
            waitSawIt = std::string(error.what()) == "thrown on named thread 2";
          }
        }
      });
      EXPECT_EQ(outer.Get(), 0);
      EXPECT_EQ(innerRanOn.load(), CurrentThreadId());
      EXPECT_TRUE(waitSawIt.load());
    }
  }).join();
}

// Every worker runs a task that waits for a future of a task launched for any worker: the
// waiting workers run those tasks themselves instead of all sleeping.
TEST_F(AsyncLaunchTest, WorkersWaitingForFuturesRunTheirTasks) {
  std::atomic<int> started{0};
  std::atomic<int> inner{0};
  std::vector<CompletionEventRef> refs;
  CompletionEventArray events;
  for (int i = 0; i < kWorkersPerSet; ++i) {
    refs.push_back(LaunchTaskAfter(nullptr, kAnyWorkerThread, [&] {
      started.fetch_add(1);
      while (started.load() < kWorkersPerSet) std::this_thread::yield();
      Future future = LaunchAsync(AsyncExecution::kAnyTaskThread, [&] { inner.fetch_add(1); });
      EXPECT_TRUE(future.Wait());
    }));
    events.Add(refs.back().Get());
  }
  Wait(events);
  EXPECT_EQ(inner.load(), kWorkersPerSet);
}

TEST_F(AsyncLaunchTest, ACompletedFutureAnswersAtOnceToManyWaiters) {
  Future future = LaunchAsync(AsyncExecution::kAnyTaskThread, [] {});
  ASSERT_TRUE(future.Wait());
  std::vector<std::thread> waiters;
  std::atomic<int> passed{0};
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      for (int k = 0; k < 100; ++k) passed.fetch_add(future.Wait(0) ? 1 : 0);
    });
  }
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_EQ(passed.load(), 400);
}

TEST_F(AsyncLaunchTest, WaitsTimeOutWhileTheCallableRuns) {
  std::atomic<bool> release{false};
  Future future = LaunchAsync(AsyncExecution::kQueuedOnPool, [&] {
    while (!release.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
  });
  EXPECT_FALSE(future.Wait(5));
  EXPECT_FALSE(future.IsComplete());
  release.store(true);
  EXPECT_TRUE(future.Wait());
}

TEST_F(AsyncLaunchTest, WorkThePoolAbandonsCompletesWithoutRunning) {
  ThreadPool pool;
  ASSERT_TRUE(pool.Create(1));
  SetGlobalThreadPool(&pool);
  std::atomic<bool> release{false};
  std::atomic<int> ran{0};
  Future busy = LaunchAsync(AsyncExecution::kQueuedOnPool, [&] {
    while (!release.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
  });
  Future queued = LaunchAsync(AsyncExecution::kQueuedOnPool, [&] { ran.fetch_add(1); });
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release.store(true);
  });
  pool.Destroy();
  releaser.join();
  SetGlobalThreadPool(&pool_);
  EXPECT_TRUE(busy.Wait(0));
  EXPECT_TRUE(queued.Wait(0));
  EXPECT_EQ(ran.load(), 0);
}

TEST_F(AsyncLaunchTest, BadLaunchesAreCheckedErrors) {
  ScopedCheckThrows throws;
  EXPECT_THROW(LaunchAsync(static_cast<AsyncExecution>(4), [] {}), CheckFailedError);
  EXPECT_THROW(LaunchAsync(static_cast<AsyncExecution>(-1), [] {}), CheckFailedError);
  EXPECT_THROW(LaunchAsync(AsyncExecution::kAnyTaskThread, BoundFunction<void()>()),
               CheckFailedError);
  EXPECT_THROW(Future().Get(), CheckFailedError);
  Promise promise;
  Future first = promise.GetFuture();
  EXPECT_THROW(promise.GetFuture(), CheckFailedError);
  promise.Complete(0);
  EXPECT_THROW(promise.Complete(0), CheckFailedError);
  EXPECT_THROW(Future().Wait(0), CheckFailedError);
  EXPECT_TRUE(first.IsComplete());
}

TEST_F(AsyncLaunchTest, ThreadNumbersFollowTheLaunchOrder) {
  const int32 first = NextAsyncThreadNumber();
  std::atomic<int32> seen{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int k = 0; k < 50; ++k) seen.fetch_add(NextAsyncThreadNumber() > first ? 1 : 0);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(seen.load(), 200);
  EXPECT_EQ(NextAsyncThreadNumber(), first + 201);
  // A launch on a thread of its own runs on a thread named after the next number.
  char8 name[16] = {};
  Future future =
      LaunchAsync(AsyncExecution::kNewThread, [&] { GetCurrentThreadName(name, sizeof(name)); });
  ASSERT_TRUE(future.Wait());
  EXPECT_STREQ(name, ("Async " + std::to_string(first + 202)).c_str());
}

// Many launches from several threads in the modes that need no helper: each callable runs
// once and each future completes.
TEST_F(AsyncLaunchTest, ManyLaunchesAllComplete) {
  const int kPerThread = 2000 / kStressScale;
  const int kThreads = 4;
  std::unique_ptr<std::atomic<int>[]> runs(new std::atomic<int>[kThreads * kPerThread]());
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<Future> futures;
      for (int i = 0; i < kPerThread; ++i) {
        const int id = t * kPerThread + i;
        const AsyncExecution mode = i % 50 == 0   ? AsyncExecution::kNewThread
                                    : i % 2 == 0 ? AsyncExecution::kQueuedOnPool
                                                 : AsyncExecution::kAnyTaskThread;
        futures.push_back(LaunchAsync(mode, [&runs, id] { runs[id].fetch_add(1); }));
      }
      for (Future& future : futures) EXPECT_TRUE(future.Wait());
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kThreads * kPerThread; ++i) ASSERT_EQ(runs[i].load(), 1) << i;
}

// Without a scheduler the callable runs on the caller: its exception still completes the
// future instead of leaving the launch, and Get rethrows it.
TEST(AsyncLaunchWithoutRunnersTest, TheCallersOwnRunKeepsTheExceptionForGet) {
  ASSERT_FALSE(TaskScheduler::Exists());
  Future future =
      LaunchAsync(AsyncExecution::kAnyTaskThread, [] { throw std::logic_error("on the caller"); });
  EXPECT_TRUE(future.IsComplete());
  EXPECT_THROW(future.Get(), std::logic_error);
}

}  // namespace
}  // namespace keel
