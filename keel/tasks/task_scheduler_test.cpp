#include "keel/tasks/task_scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "keel/base/check_testing.h"
#include "keel/base/native_thread.h"
#include "keel/base/sync_event.h"
#include "keel/base/thread_id.h"
#include "keel/diagnostics/console/console_registry.h"
#include "keel/diagnostics/console/console_testing.h"
#include "keel/diagnostics/log_device.h"
#include "keel/platform/trace_hook.h"
#include "keel/platform/scratch_directory_testing.h"
#include "keel/tasks/dependent_task.h"
#include "keel/tasks/task_testing.h"
#include "keel/tasks/thread_testing.h"

namespace keel {
namespace {

struct LayoutCase {
  bool taskThreads;
  int32 workers;
  bool high;
  bool background;
  int32 named;
  int32 threads;
  int32 sets;
  int32 perSet;
};

TEST(TaskThreadLayoutTest, CountsFollowTheSettings) {
  const LayoutCase cases[] = {
      // Without task threads: three named threads and one worker, only the normal set.
      {false, 8, true, true, 3, 4, 1, 1},
      {true, 8, true, true, 4, 28, 3, 8},
      {true, 8, false, false, 4, 12, 1, 8},
      {true, 3, true, false, 4, 10, 2, 3},
      {true, 3, false, true, 4, 10, 2, 3},
      // Too many workers: each set gets what fits into 30 threads.
      {true, 20, true, true, 4, 28, 3, 8},
      {true, 40, false, false, 4, 30, 1, 26},
      // At least one worker.
      {true, 0, false, false, 4, 5, 1, 1},
  };
  for (const LayoutCase& c : cases) {
    const TaskThreadLayout layout =
        ComputeTaskThreadLayout(c.taskThreads, c.workers, c.high, c.background);
    SCOPED_TRACE(::testing::Message() << "threads " << c.taskThreads << " workers " << c.workers
                                      << " high " << c.high << " background " << c.background);
    EXPECT_EQ(layout.numNamedThreads, c.named);
    EXPECT_EQ(layout.numDedicatedThreads, c.named - 1);
    EXPECT_EQ(layout.numThreads, c.threads);
    EXPECT_EQ(layout.numPrioritySets, c.sets);
    EXPECT_EQ(layout.threadsPerSet, c.perSet);
    EXPECT_LE(layout.numThreads, kMaxTaskThreads);
  }
}

using TaskSchedulerTest = SchedulerFixture;

TEST_F(TaskSchedulerTest, ThreadsKnowWhichSchedulerThreadTheyAre) {
  EXPECT_EQ(scheduler_->CurrentThreadIndex(), 0u);
  EXPECT_EQ(scheduler_->CurrentThreadSelector(true), 0x100u);
  EXPECT_EQ(scheduler_->GetNumWorkerThreads(), kWorkersPerSet);
  uint32 outside = 0;
  std::thread([&] { outside = scheduler_->CurrentThreadIndex(); }).join();
  EXPECT_EQ(outside, 255u);
  std::atomic<uint32> onWorker{0};
  Wait(LaunchTaskAfter(nullptr, kAnyWorkerThread,
                       [&] { onWorker = scheduler_->CurrentThreadSelector(true); })
           .Get());
  // A worker has no local queue; its index lies past the named threads.
  EXPECT_GE(onWorker.load(), 4u);
  EXPECT_LT(onWorker.load(), 4u + kWorkersPerSet);
}

// Each task reports where it ran: the set bits of the worker's index tell its set.
TEST_F(TaskSchedulerTest, TasksReachTheWorkerSetTheirSelectorNames) {
  struct SetCase {
    bool high;
    bool background;
    int32 selector;
    uint32 expectedSet;
  };
  const SetCase cases[] = {
      {true, true, kAnyWorkerThread, 0},
      {true, true, kHighSetHighPriority, 1},
      {true, true, kBackgroundSetNormalPriority, 2},
      {true, true, kBackgroundSetHighPriority, 2},
      // A disabled set's tasks go to the normal set.
      {false, false, kHighSetHighPriority, 0},
      {false, false, kBackgroundSetNormalPriority, 0},
      // Only the background set: it takes the second queue set.
      {false, true, kBackgroundSetNormalPriority, 2},
      {false, true, kHighSetHighPriority, 0},
  };
  for (const SetCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "selector " << c.selector << " high " << c.high
                                      << " background " << c.background);
    Start(c.high, c.background);
    std::atomic<uint32> ranOn{0};
    Wait(LaunchTaskAfter(nullptr, c.selector, [&] { ranOn = scheduler_->CurrentThreadIndex(); })
             .Get());
    EXPECT_EQ(ranOn.load() >> kWorkerSetShift, c.expectedSet);
    EXPECT_NE(scheduler_->WorkerThread(static_cast<int32>(ranOn.load() & 0xff)), nullptr);
  }
}

TEST_F(TaskSchedulerTest, TasksForANamedThreadRunWhenItProcessesItsQueue) {
  std::vector<int> order;
  // Both queues of named thread 0, queued from another thread and from itself.
  std::thread([&] {
    LaunchFunctionTask(0, [&] { order.push_back(1); });
    LaunchFunctionTask(0x100, [&] { order.push_back(10); });
  }).join();
  LaunchFunctionTask(0, [&] { order.push_back(2); });
  EXPECT_TRUE(order.empty());
  scheduler_->ProcessThreadUntilIdle(0);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  scheduler_->ProcessThreadUntilIdle(0x100);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 10}));
}

TEST_F(TaskSchedulerTest, ProcessingAnotherThreadsQueueIsACheckedError) {
  ScopedCheckThrows throws;
  EXPECT_THROW(scheduler_->ProcessThreadUntilIdle(1), CheckFailedError);
  EXPECT_THROW(scheduler_->AttachToThread(4), CheckFailedError);  // a worker's index
  EXPECT_THROW(scheduler_->WaitUntilTasksComplete(CompletionEventArray(), 2), CheckFailedError);
  EXPECT_THROW(CreateTaskScheduler(), CheckFailedError);
}

// The waiting named thread runs the tasks addressed to it meanwhile, so a worker task that
// depends on one of them still completes.
TEST_F(TaskSchedulerTest, AWaitingNamedThreadRunsItsOwnQueue) {
  std::atomic<uint32> namedRanOn{0};
  std::atomic<bool> workerSawNamed{false};
  CompletionEventRef named = LaunchTaskAfter(nullptr, 0, [&] { namedRanOn = CurrentThreadId(); });
  CompletionEventArray prerequisites;
  prerequisites.Add(named.Get());
  CompletionEventRef worker = LaunchTaskAfter(&prerequisites, kAnyWorkerThread,
                                              [&] { workerSawNamed = namedRanOn.load() != 0; });
  Wait(worker.Get());
  EXPECT_EQ(namedRanOn.load(), CurrentThreadId());
  EXPECT_TRUE(workerSawNamed.load());
  EXPECT_TRUE(worker->IsComplete());
}

TEST_F(TaskSchedulerTest, AThreadOutsideTheSchedulerWaitsBySleeping) {
  std::atomic<int> ran{0};
  std::thread([&] {
    CompletionEventArray events;
    std::vector<CompletionEventRef> refs;
    for (int i = 0; i < 20; ++i) {
      refs.push_back(LaunchTaskAfter(nullptr, kAnyWorkerThread, [&] { ran.fetch_add(1); }));
      events.Add(refs.back().Get());
    }
    scheduler_->WaitUntilTasksComplete(events, kAnyWorkerThread);
    EXPECT_EQ(ran.load(), 20);
  }).join();
}

// Many producers, tasks that launch tasks: every task runs exactly once.
TEST_F(TaskSchedulerTest, NoTaskIsLostOrRunTwiceUnderLoad) {
  const int kProducers = 4;
  const int kTasksEach = 40000 / kStressScale;
  std::unique_ptr<std::atomic<uint8>[]> runs(new std::atomic<uint8>[kProducers * kTasksEach * 2]());
  std::atomic<int> total{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      const int32 selectors[] = {kAnyWorkerThread, kAnyWorkerHighPriority};
      for (int i = 0; i < kTasksEach; ++i) {
        const int id = (p * kTasksEach + i) * 2;
        LaunchFunctionTask(selectors[i % 2], [&, id] {
          runs[id].fetch_add(1);
          total.fetch_add(1);
          // A second task launched from the worker itself.
          LaunchFunctionTask(kAnyWorkerThread, [&, id] {
            runs[id + 1].fetch_add(1);
            total.fetch_add(1);
          });
        });
      }
    });
  }
  for (std::thread& producer : producers) producer.join();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (total.load() < kProducers * kTasksEach * 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(total.load(), kProducers * kTasksEach * 2);
  for (int i = 0; i < kProducers * kTasksEach * 2; ++i) ASSERT_EQ(runs[i].load(), 1) << i;
}

// Pushes wake one sleeping worker at a time, and a woken worker wakes the next while tasks
// wait: a burst of tasks that each wait for all the others still reaches every worker.
TEST_F(TaskSchedulerTest, ABurstReachesEveryWorkerOfTheSet) {
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> arrived{0};
    std::atomic<int> together{0};
    CompletionEventArray events;
    std::vector<CompletionEventRef> refs;
    for (int i = 0; i < kWorkersPerSet; ++i) {
      refs.push_back(LaunchTaskAfter(nullptr, kAnyWorkerThread, [&] {
        arrived.fetch_add(1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (arrived.load() < kWorkersPerSet && std::chrono::steady_clock::now() < deadline) {
          std::this_thread::yield();
        }
        if (arrived.load() == kWorkersPerSet) together.fetch_add(1);
      }));
      events.Add(refs.back().Get());
    }
    Wait(events);
    ASSERT_EQ(together.load(), kWorkersPerSet) << "round " << round;
  }
}

// Destroying the scheduler runs what is still queued, also on named threads nobody processes.
TEST_F(TaskSchedulerTest, DestructionRunsEveryQueuedTaskOnce) {
  const int kTasks = 2000 / kStressScale;
  std::unique_ptr<std::atomic<uint8>[]> runs(new std::atomic<uint8>[kTasks]());
  for (int i = 0; i < kTasks; ++i) {
    const int32 selector = i % 3 == 0 ? 1 : (i % 3 == 1 ? 0x102 : kAnyWorkerThread);
    LaunchFunctionTask(selector, [&, i] {
      runs[i].fetch_add(1);
      if (i % 100 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    });
  }
  Stop();
  for (int i = 0; i < kTasks; ++i) ASSERT_EQ(runs[i].load(), 1) << i;
}

// Destroying the scheduler ends while another thread keeps queueing faster than the workers
// run: each worker leaves once what was queued before the destruction began has run, and what
// is queued later runs on the thread that queues it, so every task runs exactly once.
TEST_F(TaskSchedulerTest, DestructionEndsWhileAnotherThreadKeepsQueueing) {
  std::atomic<bool> stop{false};
  std::atomic<int64> launched{0};
  std::atomic<int64> ran{0};
  std::thread producer([&] {
    while (!stop.load()) {
      LaunchFunctionTask(kAnyWorkerThread, [&] {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        ran.fetch_add(1);
      });
      launched.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
  });
  while (ran.load() < 100) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::atomic<bool> destroyed{false};
  std::thread destroyer([&] {
    Stop();
    destroyed.store(true);
  });
  // Far longer than the destruction takes; one that waits for the queues to empty never ends
  // while the producer runs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!destroyed.load() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(destroyed.load()) << "the scheduler was not destroyed while tasks kept coming";
  stop.store(true);
  producer.join();
  destroyer.join();
  EXPECT_FALSE(TaskScheduler::Exists());
  EXPECT_EQ(ran.load(), launched.load());
}

// A task waits for a task it queued on another worker set while the scheduler is destroyed:
// that set's workers run it before they leave, so the destruction ends and the task ran where
// it was queued, before the wait gave up.
TEST_F(TaskSchedulerTest, DestructionEndsWhileATaskWaitsForOneOfAnotherSet) {
  Start(true, false);
  // Every high worker is held in a task until every worker has been asked to leave, so the
  // task queued for the high set waits behind them.
  std::atomic<int> highHeld{0};
  std::atomic<bool> releaseHigh{false};
  for (int32 position = 0; position < kWorkersPerSet; ++position) {
    LaunchFunctionTask(scheduler_->WorkerIndexOf(1, position), [&] {
      highHeld.fetch_add(1);
      while (!releaseHigh.load()) std::this_thread::yield();
    });
  }
  auto waitFor = [](auto condition, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    return condition();
  };
  ASSERT_TRUE(waitFor([&] { return highHeld.load() == kWorkersPerSet; }, 60));
  std::atomic<bool> queued{false};
  std::atomic<bool> giveUp{false};
  std::atomic<bool> innerRan{false};
  std::atomic<bool> sawInner{false};
  // The last worker of the normal set waits for the high set's task; the first one is joined,
  // and its thread object deleted, only once every worker has been asked to leave.
  LaunchFunctionTask(scheduler_->WorkerIndexOf(0, kWorkersPerSet - 1), [&] {
    CompletionEventRef inner =
        LaunchTaskAfter(nullptr, kHighSetHighPriority, [&] { innerRan.store(true); });
    queued.store(true);
    while (!inner->IsComplete() && !giveUp.load()) std::this_thread::yield();
    sawInner.store(inner->IsComplete());
  });
  ThreadObject* firstJoined = scheduler_->WorkerThread(scheduler_->WorkerIndexOf(0, 0));
  ASSERT_TRUE(waitFor([&] { return queued.load(); }, 60));
  std::atomic<bool> destroyed{false};
  std::thread destroyer([&] {
    DestroyTaskScheduler();
    destroyed.store(true);
  });
  const bool asked = waitFor([&] { return !IsRegistered(firstJoined); }, 60);
  releaseHigh.store(true);
  // Far longer than the destruction takes; one that hangs never ends until the wait gives up.
  EXPECT_TRUE(waitFor([&] { return destroyed.load(); }, 20)) << "the destruction hangs";
  giveUp.store(true);
  destroyer.join();
  scheduler_ = nullptr;
  EXPECT_TRUE(asked);
  EXPECT_TRUE(innerRan.load());
  EXPECT_TRUE(sawInner.load()) << "the waiting task gave up before the high set ran its task";
}

// Another thread keeps launching tasks that launch a child and wait for it through the
// scheduler, as the library's own code does, while the scheduler is destroyed: what that thread
// launches during the destruction runs on it, and its waits there read nothing of the scheduler
// being freed; every task runs once.
TEST_F(TaskSchedulerTest, WaitsOfAnotherThreadDuringTheDestructionLeaveTheSchedulerAlone) {
  const int kRounds = 40 / kStressScale;
  for (int round = 0; round < kRounds; ++round) {
    Start(false, false);
    std::atomic<bool> stop{false};
    std::atomic<int64> launched{0};
    std::atomic<int64> ran{0};
    std::thread other([&] {
      while (!stop.load()) {
        LaunchFunctionTask(kAnyWorkerThread, [&] {
          CompletionEventRef child = LaunchTaskAfter(nullptr, kAnyWorkerThread, [] {});
          CompletionEventArray wait;
          wait.Add(child.Get());
          if (TaskScheduler* scheduler = TaskScheduler::Get()) {
            scheduler->WaitUntilTasksComplete(wait, kAnyWorkerThread);
          }
          EXPECT_TRUE(child->IsComplete());
          ran.fetch_add(1);
        });
        launched.fetch_add(1);
      }
    });
    while (ran.load() < 20) std::this_thread::yield();
    Stop();
    stop.store(true);
    other.join();
    ASSERT_EQ(ran.load(), launched.load()) << "round " << round;
  }
}

TEST_F(TaskSchedulerTest, ShutdownCallablesRunFirstAndOnce) {
  int calls = 0;
  bool sawScheduler = false;
  scheduler_->AddShutdownCallable([&] {
    ++calls;
    sawScheduler = TaskScheduler::Get() != nullptr;
  });
  Stop();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(sawScheduler);
  EXPECT_FALSE(TaskScheduler::Exists());
}

// The console's pause command holds back workers of every set; counts at or past the set size,
// negative ones and words that are no count change nothing and are answered as errors, and a
// scheduler destroyed while workers are paused still stops.
TEST_F(TaskSchedulerTest, ThePauseCommandHoldsBackWorkers) {
  RecordMainThread();
  struct PauseCase {
    const char16* line;
    int32 paused;
    bool refused;
  };
  const PauseCase cases[] = {
      {u"taskPauseWorkers 2", 2, false},   {u"taskPauseWorkers 3", 2, true},
      {u"taskPauseWorkers -1", 2, true},   {u"taskPauseWorkers 999", 2, true},
      {u"taskPauseWorkers two", 2, true},  {u"taskPauseWorkers 1x", 2, true},
      {u"taskPauseWorkers 2", 2, false},   {u"taskPauseWorkers", 2, false},
      {u"taskPauseWorkers 1", 1, false},   {u"taskPauseWorkers 0", 0, false},
      {u"taskPauseWorkers 2", 2, false},
  };
  for (const PauseCase& c : cases) {
    SCOPED_TRACE(NarrowTestText(c.line));
    RecordingLogDevice output;
    ConsoleRegistry::Get()->ProcessConsoleInput(c.line, output, nullptr);
    EXPECT_EQ(PausedWorkersPerSet(), c.paused);
    EXPECT_EQ(scheduler_->GetNumWorkerThreads(), kWorkersPerSet - c.paused);
    EXPECT_EQ(output.Count(kLogLevelError), c.refused ? 1 : 0);
    ASSERT_FALSE(output.Lines().empty());
    EXPECT_EQ(output.Texts().back(), u"Task workers paused per set: " +
                                            std::u16string(1, char16(u'0' + c.paused)) + u".");
  }
  {
    RecordingLogDevice output;
    ConsoleRegistry::Get()->ProcessConsoleInput(u"taskPauseWorkers 3", output, nullptr);
    ASSERT_EQ(output.Lines().size(), 2u);
    EXPECT_EQ(output.Texts()[0],
              u"taskPauseWorkers: 3 is out of range; 0 to 2 of the 3 workers of every set can "
              u"be held back.");
  }
  // The one worker left still runs tasks.
  std::atomic<int> ran{0};
  CompletionEventArray events;
  std::vector<CompletionEventRef> refs;
  for (int i = 0; i < 50; ++i) {
    refs.push_back(LaunchTaskAfter(nullptr, kAnyWorkerThread, [&] { ran.fetch_add(1); }));
    events.Add(refs.back().Get());
  }
  Wait(events);
  EXPECT_EQ(ran.load(), 50);
  refs.clear();
  Stop();
  EXPECT_EQ(PausedWorkersPerSet(), 0);
}

// The mode command reaches every worker, each taking the mode on its own thread, paused ones
// too; tasks keep running in every mode, and a word it does not know gives the normal mode.
TEST_F(TaskSchedulerTest, TheModeCommandReachesEveryWorkerOnItsOwnThread) {
  RecordMainThread();
  struct ModeCase {
    const char16* line;
    int32 mode;
    int32 paused;
    bool understood;
  };
  const ModeCase cases[] = {
      {u"taskWorkerMode spin", kWorkerModeSpin, 0, true},
      {u"taskWorkerMode YIELD", kWorkerModeYield, 0, true},
      {u"taskWorkerMode", kWorkerModeNormal, 0, true},
      {u"taskWorkerMode Spin", kWorkerModeSpin, 2, true},
      {u"taskWorkerMode sleepy", kWorkerModeNormal, 2, false},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "paused " << c.paused);
    scheduler_->PauseWorkers(c.paused);
    RecordingLogDevice output;
    ConsoleRegistry::Get()->ProcessConsoleInput(c.line, output, nullptr);
    // A word that is no mode is answered first, as an error.
    const size_t first = c.understood ? 0 : 1;
    const std::vector<std::u16string> lines = output.Texts();
    ASSERT_EQ(lines.size(), first + 1u + kWorkersPerSet);
    EXPECT_EQ(output.Count(kLogLevelError), c.understood ? 0 : 1);
    if (!c.understood) {
      EXPECT_NE(lines[0].find(u"not a mode"), std::u16string::npos);
    }
    EXPECT_NE(lines[first].find(u"taken by 3 of 3 workers"), std::u16string::npos);
    std::set<std::u16string> threads;
    for (size_t i = first + 1; i < lines.size(); ++i) threads.insert(lines[i]);
    EXPECT_EQ(threads.size(), static_cast<size_t>(kWorkersPerSet));
    for (int32 i = 0; i < kWorkersPerSet; ++i) {
      EXPECT_EQ(scheduler_->WorkerProcessingMode(scheduler_->WorkerIndexOf(0, i)), c.mode);
    }
    GrowableArray<uint32> takenBy;
    scheduler_->SetWorkerProcessingMode(c.mode, 60000, &takenBy);
    ASSERT_EQ(takenBy.Count(), kWorkersPerSet);
    std::set<uint32> ids;
    for (const uint32 id : takenBy) ids.insert(id);
    EXPECT_EQ(ids.size(), static_cast<size_t>(kWorkersPerSet));
    EXPECT_EQ(ids.count(0u), 0u);
    EXPECT_EQ(ids.count(CurrentThreadId()), 0u);
    std::atomic<int> ran{0};
    CompletionEventArray events;
    std::vector<CompletionEventRef> refs;
    for (int i = 0; i < 50; ++i) {
      refs.push_back(LaunchTaskAfter(nullptr, kAnyWorkerThread, [&] { ran.fetch_add(1); }));
      events.Add(refs.back().Get());
    }
    Wait(events);
    EXPECT_EQ(ran.load(), 50);
  }
  scheduler_->PauseWorkers(0);
}

// A worker inside a long task answers after it; a worker that runs the command itself
// answers at once instead of waiting for itself.
TEST_F(TaskSchedulerTest, BusyWorkersTakeTheModeAfterTheirTask) {
  std::atomic<bool> release{false};
  std::atomic<uint32> busyThread{0};
  CompletionEventRef busy = LaunchTaskAfter(nullptr, kAnyWorkerThread, [&] {
    busyThread = CurrentThreadId();
    while (!release.load()) std::this_thread::yield();
  });
  while (busyThread.load() == 0) std::this_thread::yield();
  GrowableArray<uint32> takenBy;
  scheduler_->SetWorkerProcessingMode(kWorkerModeYield, 50, &takenBy);
  ASSERT_EQ(takenBy.Count(), kWorkersPerSet);
  int32 waiting = -1;
  for (int32 i = 0; i < takenBy.Count(); ++i) {
    EXPECT_NE(takenBy[i], busyThread.load());
    if (takenBy[i] == 0) waiting = i;
  }
  ASSERT_GE(waiting, 0);
  const int32 index = scheduler_->WorkerIndexOf(0, waiting);
  EXPECT_EQ(scheduler_->WorkerProcessingMode(index), kWorkerModeNormal);
  release = true;
  Wait(busy.Get());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (scheduler_->WorkerProcessingMode(index) != kWorkerModeYield &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_EQ(scheduler_->WorkerProcessingMode(index), kWorkerModeYield);

  GrowableArray<uint32> fromWorker;
  std::atomic<uint32> commandThread{0};
  Wait(LaunchTaskAfter(nullptr, kAnyWorkerThread, [&] {
         commandThread = CurrentThreadId();
         scheduler_->SetWorkerProcessingMode(kWorkerModeSpin, 60000, &fromWorker);
       }).Get());
  std::set<uint32> ids;
  for (const uint32 id : fromWorker) ids.insert(id);
  EXPECT_EQ(ids.size(), static_cast<size_t>(kWorkersPerSet));
  EXPECT_EQ(ids.count(commandThread.load()), 1u);
}

// The mode is for a scheduler of one set: with more, the command refuses and changes nothing.
TEST_F(TaskSchedulerTest, TheModeCommandRefusesSeveralWorkerSets) {
  RecordMainThread();
  Start(true, false);
  RecordingLogDevice output;
  ConsoleRegistry::Get()->ProcessConsoleInput(u"taskWorkerMode spin", output, nullptr);
  ASSERT_EQ(output.Lines().size(), 1u);
  EXPECT_NE(output.Texts()[0].find(u"no mode was set"), std::u16string::npos);
  for (int32 i = 0; i < kWorkersPerSet; ++i) {
    EXPECT_EQ(scheduler_->WorkerProcessingMode(scheduler_->WorkerIndexOf(0, i)),
              kWorkerModeNormal);
  }
}

// Workers paused from one thread are released from another, and a scheduler destroyed while
// workers that another thread paused are held still stops.
TEST_F(TaskSchedulerTest, AnyThreadMayPauseAndReleaseWorkers) {
  std::thread([&] { scheduler_->PauseWorkers(2); }).join();
  EXPECT_EQ(PausedWorkersPerSet(), 2);
  scheduler_->PauseWorkers(0);
  EXPECT_EQ(PausedWorkersPerSet(), 0);
  // Every worker takes tasks again: three tasks that wait for each other finish.
  std::atomic<int> started{0};
  CompletionEventArray events;
  std::vector<CompletionEventRef> refs;
  for (int i = 0; i < kWorkersPerSet; ++i) {
    refs.push_back(LaunchTaskAfter(nullptr, kAnyWorkerThread, [&] {
      started.fetch_add(1);
      while (started.load() < kWorkersPerSet) std::this_thread::yield();
    }));
    events.Add(refs.back().Get());
  }
  Wait(events);
  refs.clear();
  std::thread([&] { scheduler_->PauseWorkers(1); }).join();
  Stop();
  EXPECT_EQ(PausedWorkersPerSet(), 0);
}

// Three threads pause and release workers of every set, each in its own rhythm, while tasks keep
// coming for every set: a worker that is released or held back while it looks for work stays a
// worker of its set, and once all are released every task has run and every worker takes tasks.
TEST_F(TaskSchedulerTest, PausesAndReleasesFromSeveralThreadsWhileTasksRun) {
  Start(true, true);
  const int kRounds = 20000 / kStressScale;
  std::atomic<bool> producing{true};
  std::atomic<int64> launched{0};
  std::atomic<int64> ran{0};
  std::thread producer([&] {
    const int32 selectors[] = {kAnyWorkerThread, kHighSetHighPriority,
                               kBackgroundSetNormalPriority};
    for (int i = 0; producing.load(); ++i) {
      LaunchFunctionTask(selectors[i % 3], [&] { ran.fetch_add(1); });
      launched.fetch_add(1);
      // The workers keep up: the queues stay short whatever the rounds take.
      while (launched.load() - ran.load() > 256 && producing.load()) std::this_thread::yield();
    }
  });
  std::vector<std::thread> pausers;
  for (int t = 0; t < 3; ++t) {
    pausers.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        // Releases come right after pauses, while the workers held back are still at work.
        scheduler_->PauseWorkers(round % 2 == 0 ? 1 + (round / 2 + t) % (kWorkersPerSet - 1) : 0);
        if (round % 7 == t) std::this_thread::yield();
      }
    });
  }
  for (std::thread& pauser : pausers) pauser.join();
  producing.store(false);
  producer.join();
  scheduler_->PauseWorkers(0);
  EXPECT_EQ(PausedWorkersPerSet(), 0);
  EXPECT_EQ(scheduler_->GetNumWorkerThreads(), kWorkersPerSet);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ran.load() < launched.load() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_EQ(ran.load(), launched.load());
  for (int32 set = 0; set < 3; ++set) {
    for (int32 position = 0; position < kWorkersPerSet; ++position) {
      const int32 index = scheduler_->WorkerIndexOf(set, position);
      std::atomic<uint32> ranAs{0};
      Wait(LaunchTaskAfter(nullptr, index, [&] {
             ranAs.store(TaskScheduler::Get()->CurrentThreadIndex());
           }).Get());
      EXPECT_EQ(ranAs.load() & kThreadIndexMask, static_cast<uint32>(index));
    }
  }
}

// Each worker runs a task that waits for a task of its own set: the waiting workers run those
// tasks themselves instead of all sleeping.
TEST_F(TaskSchedulerTest, WaitingWorkersRunTasksOfTheirSet) {
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> started{0};
    std::atomic<int> inner{0};
    CompletionEventArray events;
    std::vector<CompletionEventRef> refs;
    for (int i = 0; i < kWorkersPerSet; ++i) {
      refs.push_back(LaunchTaskAfter(nullptr, kAnyWorkerThread, [&] {
        // Every worker is busy with one of these before any waits.
        started.fetch_add(1);
        while (started.load() < kWorkersPerSet) std::this_thread::yield();
        CompletionEventRef child =
            LaunchTaskAfter(nullptr, kAnyWorkerThread, [&] { inner.fetch_add(1); });
        CompletionEventArray wait;
        wait.Add(child.Get());
        TaskScheduler::Get()->WaitUntilTasksComplete(wait, kAnyWorkerThread);
        EXPECT_TRUE(child->IsComplete());
      }));
      events.Add(refs.back().Get());
    }
    Wait(events);
    EXPECT_EQ(inner.load(), kWorkersPerSet) << "round " << round;
  }
}

// A fork-join parent: launches four children, touches locals of the size given (its frame's
// share of the stack) and waits for the children as a worker does.
[[gnu::noinline]] void ForkJoinParent(int32 localBytes, std::atomic<int>* children) {
  CompletionEventRef refs[4];
  CompletionEventArray wait;
  for (CompletionEventRef& ref : refs) {
    ref = LaunchTaskAfter(nullptr, kAnyWorkerThread, [children] { children->fetch_add(1); });
    wait.Add(ref.Get());
  }
  volatile char* locals = static_cast<volatile char*>(__builtin_alloca(localBytes));
  for (int32 i = 0; i < localBytes; i += 64) locals[i] = static_cast<char>(i);
  TaskScheduler::Get()->WaitUntilTasksComplete(wait, kAnyWorkerThread);
  if (localBytes > 0) children->fetch_add(locals[0]);  // 0: keeps the locals alive until here
}

// Far more fork-join parents than a worker's stack holds nested waits of, with small and with
// large frames: the waiting workers stop nesting before their stacks run out, and every parent
// and child runs once.
TEST_F(TaskSchedulerTest, ForkJoinParentsFarBeyondTheStacksDepthAllRun) {
  const struct {
    int parents;
    int32 localBytes;
  } cases[] = {{20000 / kStressScale, 0}, {5000 / kStressScale, 4096}, {1000, 48 * 1024}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.parents << " parents, " << c.localBytes << " bytes");
    std::atomic<int> parents{0};
    std::atomic<int> children{0};
    std::vector<CompletionEventRef> refs;
    CompletionEventArray events;
    for (int p = 0; p < c.parents; ++p) {
      refs.push_back(LaunchTaskAfter(nullptr, kAnyWorkerThread, [&, bytes = c.localBytes] {
        ForkJoinParent(bytes, &children);
        parents.fetch_add(1);
      }));
      events.Add(refs.back().Get());
    }
    Wait(events);
    EXPECT_EQ(parents.load(), c.parents);
    EXPECT_EQ(children.load(), 4 * c.parents);
  }
}

// Fork-join parents that each wait for their children and for one load task queued after all
// of them: every parent is under way before the load can run, so the waits hold a parent each
// on top of one another, past the workers' low points, and those with stack to spare run what
// is queued until the load has run.
TEST_F(TaskSchedulerTest, ForkJoinParentsWaitingForATaskQueuedAfterThemAllRun) {
  const int parents = 1500 / kStressScale;
  HangGuard guard("fork-join parents waiting for a task queued after them", 300);
  std::atomic<bool> loadLaunched{false};
  CompletionEventRef load;
  std::atomic<int> parentsDone{0};
  std::atomic<int> children{0};
  std::vector<CompletionEventRef> refs;
  CompletionEventArray events;
  for (int p = 0; p < parents; ++p) {
    refs.push_back(LaunchTaskAfter(nullptr, kAnyWorkerThread, [&] {
      CompletionEventRef kids[4];
      CompletionEventArray wait;
      for (CompletionEventRef& kid : kids) {
        kid = LaunchTaskAfter(nullptr, kAnyWorkerThread, [&] { children.fetch_add(1); });
        wait.Add(kid.Get());
      }
      while (!loadLaunched.load()) std::this_thread::yield();
      wait.Add(load.Get());
      TaskScheduler::Get()->WaitUntilTasksComplete(wait, kAnyWorkerThread);
      parentsDone.fetch_add(1);
    }));
    events.Add(refs.back().Get());
  }
  load = LaunchTaskAfter(nullptr, kAnyWorkerThread, [] {});
  loadLaunched.store(true);
  Wait(events);
  EXPECT_EQ(parentsDone.load(), parents);
  EXPECT_EQ(children.load(), 4 * parents);
}

// Runs then with about half of the calling worker's stack left below this frame: past the low
// point of its waits, and with stack to spare.
[[gnu::noinline]] void WithHalfTheStackLeft(const std::function<void()>& then) {
  uintptr_t lowest = 0;
  uint64 bytes = 0;
  CurrentThreadStackBounds(&lowest, &bytes);
  const auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  ASSERT_GT(frame, lowest);
  const size_t take = (frame - lowest) / 2;
  volatile char* locals = static_cast<volatile char*>(__builtin_alloca(take));
  for (size_t i = 0; i < take; i += 64) locals[i] = 0;
  then();
  locals[0] = 1;
}

void WaitAsWorker(CompletionEvent* event) {
  CompletionEventArray events;
  events.Add(event);
  TaskScheduler::Get()->WaitUntilTasksComplete(events, kAnyWorkerThread);
}

// Every worker that takes tasks runs one whose wait is below the worker's low point and waits
// for a task queued behind it (a load they all need, say), queued before those waits begin or
// only once they all have: a wait that finds nothing of its own to run takes the queued task,
// on a stack of its own, instead of sleeping, also when the other workers are paused.
TEST_F(TaskSchedulerTest, WaitsBelowTheLowPointOfEveryWorkerRunATaskQueuedBehindThem) {
  for (const int32 paused : {0, kWorkersPerSet - 1}) {
    for (const bool queuedLate : {false, true}) {
      SCOPED_TRACE(testing::Message() << "paused " << paused << ", queued late " << queuedLate);
      HangGuard guard("waits below every worker's low point", 120);
      scheduler_->PauseWorkers(paused);
      // A paused worker runs a task of its own and is held before it looks at the set's queues.
      for (int32 position = kWorkersPerSet - paused; position < kWorkersPerSet; ++position) {
        Wait(LaunchTaskAfter(nullptr, scheduler_->WorkerIndexOf(0, position), [] {}).Get());
      }
      const int32 active = kWorkersPerSet - paused;
      // Late, the task behind is queued when the main thread completes the gate.
      CompletionEventRef gate(CompletionEvent::Alloc());
      CompletionEventArray gateEvents;
      gateEvents.Add(gate.Get());
      if (!queuedLate) gate->Complete(0);
      std::atomic<int32> started{0};
      std::atomic<int32> launched{0};
      std::atomic<bool> behindLaunched{false};
      CompletionEventRef behind;
      std::atomic<int32> waitsBegun{0};
      std::atomic<int32> waitsEnded{0};
      std::vector<CompletionEventRef> refs;
      CompletionEventArray outers;
      for (int32 i = 0; i < active; ++i) {
        refs.push_back(LaunchTaskAfter(nullptr, kAnyWorkerThread, [&, i] {
          // One of these on every active worker before any launches more.
          started.fetch_add(1);
          while (started.load() < active) std::this_thread::yield();
          CompletionEventRef inner = LaunchTaskAfter(nullptr, kAnyWorkerThread, [&] {
            while (!behindLaunched.load()) std::this_thread::yield();
            waitsBegun.fetch_add(1);
            WaitAsWorker(behind.Get());
            waitsEnded.fetch_add(1);
          });
          launched.fetch_add(1);
          while (launched.load() < active) std::this_thread::yield();
          // Queued after every inner task, which the waits below take first.
          if (i == 0) {
            behind = LaunchTaskAfter(&gateEvents, kAnyWorkerThread, [] {});
            behindLaunched.store(true);
          }
          WithHalfTheStackLeft([&] { WaitAsWorker(inner.Get()); });
        }));
        outers.Add(refs.back().Get());
      }
      if (queuedLate) {
        while (waitsBegun.load() < active) std::this_thread::yield();
        gate->Complete(0);
      }
      Wait(outers);
      EXPECT_EQ(waitsEnded.load(), active);
      scheduler_->PauseWorkers(0);
    }
  }
}

// Recursive fork-join: each call launches two smaller ones and waits for them, with locals of
// the size given. Returns the Fibonacci number of n.
int RecursiveForkJoin(int n, int32 localBytes) {
  if (n < 2) return n;
  std::atomic<int> first{0};
  std::atomic<int> second{0};
  CompletionEventRef refs[2] = {
      LaunchTaskAfter(nullptr, kAnyWorkerThread, [&] { first = RecursiveForkJoin(n - 1, localBytes); }),
      LaunchTaskAfter(nullptr, kAnyWorkerThread, [&] { second = RecursiveForkJoin(n - 2, localBytes); })};
  volatile char* locals = static_cast<volatile char*>(__builtin_alloca(localBytes));
  for (int32 i = 0; i < localBytes; i += 64) locals[i] = 0;
  CompletionEventArray wait;
  for (CompletionEventRef& ref : refs) wait.Add(ref.Get());
  TaskScheduler::Get()->WaitUntilTasksComplete(wait, kAnyWorkerThread);
  return first.load() + second.load() + (localBytes > 0 ? locals[0] : 0);
}

// Tens of thousands of recursive fork-join calls whose waits, once a worker's stack is low, run
// the calls their own call launched: the stack holds as many waits as the recursion is deep,
// not one for every call queued.
TEST_F(TaskSchedulerTest, RecursiveForkJoinWaitsNestNoDeeperThanTheRecursion) {
  const int n = kStressScale == 1 ? 22 : 20;
  int expected[2] = {0, 1};
  for (int i = 2; i <= n; ++i) expected[i % 2] = expected[0] + expected[1];
  // Under a sanitizer frames are larger, and a worker's stack holds the sanitizer's state.
  for (const int32 localBytes : {0, 8192 / kStressScale}) {
    SCOPED_TRACE(localBytes);
    std::atomic<int> result{0};
    Wait(LaunchTaskAfter(nullptr, kAnyWorkerThread, [&] { result = RecursiveForkJoin(n, localBytes); })
             .Get());
    EXPECT_EQ(result.load(), expected[n % 2]);
  }
}

// A task addressed to a worker's own index runs on that worker.
TEST_F(TaskSchedulerTest, ATaskForAWorkersIndexRunsOnThatWorker) {
  for (int32 position = 0; position < kWorkersPerSet; ++position) {
    const int32 index = scheduler_->WorkerIndexOf(0, position);
    ASSERT_GE(index, scheduler_->Layout().numNamedThreads);
    std::atomic<uint32> ranAs{0};
    CompletionEventRef done = LaunchTaskAfter(
        nullptr, index, [&] { ranAs.store(TaskScheduler::Get()->CurrentThreadIndex()); });
    Wait(done.Get());
    EXPECT_EQ(ranAs.load() & kThreadIndexMask, static_cast<uint32>(index));
  }
  EXPECT_EQ(scheduler_->WorkerIndexOf(1, 0), -1);  // no high set
  EXPECT_EQ(scheduler_->WorkerIndexOf(0, kWorkersPerSet), -1);
}

class RecordingTraceHook final : public TraceHook {
 public:
  RecordingTraceHook() : previous_(SetTraceHook(this)) {}
  ~RecordingTraceHook() override { SetTraceHook(previous_); }
  void BeginEvent(const char16* name) override {
    std::lock_guard<std::mutex> hold(lock_);
    events_.push_back(name);
  }
  void EndEvent() override {
    std::lock_guard<std::mutex> hold(lock_);
    events_.push_back(u"end");
  }
  void NameThread(const char16* name) override {
    std::lock_guard<std::mutex> hold(lock_);
    ++names_[name];
  }
  std::map<std::u16string, int> Names() {
    std::lock_guard<std::mutex> hold(lock_);
    return names_;
  }
  std::vector<std::u16string> Events() {
    std::lock_guard<std::mutex> hold(lock_);
    return events_;
  }

 private:
  TraceHook* previous_;
  std::mutex lock_;
  std::map<std::u16string, int> names_;
  std::vector<std::u16string> events_;
};

// With a trace hook, every scheduler thread names itself once by its set or its index, and
// processing a named thread's queue until it is idle is one event.
TEST_F(TaskSchedulerTest, ThreadsNameThemselvesForTheTraceHookOnce) {
  Stop();  // the fixture's workers, which may not have started their loops yet
  RecordingTraceHook hook;
  Start(true, true);
  // Named thread 0 is a thread of its own, since a thread names itself once in its life: the
  // test's thread may have done so in an earlier run of the test in this process.
  std::thread([&] {
    scheduler_->AttachToThread(0);
    for (int32 set = 0; set < 3; ++set) {
      for (int32 position = 0; position < kWorkersPerSet; ++position) {
        for (int32 round = 0; round < 2; ++round) {
          Wait(LaunchTaskAfter(nullptr, scheduler_->WorkerIndexOf(set, position), [] {}).Get());
        }
      }
    }
    scheduler_->ProcessThreadUntilIdle(0);
    scheduler_->ProcessThreadUntilIdle(0);
  }).join();
  const std::map<std::u16string, int> expected = {{u"TaskWorker", kWorkersPerSet},
                                                  {u"TaskWorkerHigh", kWorkersPerSet},
                                                  {u"TaskWorkerBackground", kWorkersPerSet},
                                                  {u"TaskThread0", 1}};
  EXPECT_EQ(hook.Names(), expected);
  EXPECT_EQ(hook.Events(), (std::vector<std::u16string>{u"ProcessThreadUntilIdle", u"end",
                                                        u"ProcessThreadUntilIdle", u"end"}));
}

// A function task's function that throws ends the process with the exception's text, whichever
// thread runs it: the launching thread when no scheduler takes the task, or a worker.
TEST(FunctionTaskDeathTest, AThrowingFunctionEndsTheProcessWithItsTextOnEveryThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_FALSE(TaskScheduler::Exists());
  EXPECT_DEATH(LaunchFunctionTask(kAnyWorkerThread,
                                  [] { throw std::runtime_error("thrown on the launcher"); }),
               "A task's function threw: thrown on the launcher");
  EXPECT_DEATH(
      {
        SetTaskWorkersPerSetOverride(2);
        CreateTaskScheduler();
        CompletionEventRef done = LaunchTaskAfter(
            nullptr, kAnyWorkerThread, [] { throw std::runtime_error("thrown on a worker"); });
        CompletionEventArray events;
        events.Add(done.Get());
        TaskScheduler::Get()->WaitUntilTasksComplete(events, kAnyWorkerThread);
      },
      "A task's function threw: thrown on a worker\nStack:\n.*WorkerThreadState::Loop.*task_thread_state.cpp:[0-9]+\\]");
}

TEST(NamedThreadPollTest, AnIntervalOfZeroWaitsTheShortestTimeRatherThanSpinning) {
  const struct {
    int32 interval;
    uint32 wait;
  } cases[] = {{-1, SyncEvent::kWaitForever}, {0, 1}, {1, 1}, {25, 25}};
  for (const auto& c : cases) {
    SetNamedThread3PollMs(c.interval);
    EXPECT_EQ(NamedThread3PollWait(), c.wait) << c.interval;
  }
  SetNamedThread3PollMs(-1);
}

// The fixture's worker count holds whatever the machine's processors.
TEST_F(TaskSchedulerTest, TheFixtureGetsTheWorkersItAsksFor) {
  EXPECT_EQ(scheduler_->GetNumWorkerThreads(), kWorkersPerSet);
  EXPECT_EQ(scheduler_->Layout().threadsPerSet, kWorkersPerSet);
}

}  // namespace
}  // namespace keel
