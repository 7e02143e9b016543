#include "keel/tasks/broadcast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "keel/base/check_testing.h"
#include "keel/base/log_channels.h"
#include "keel/base/thread_id.h"
#include "keel/diagnostics/console/console_registry.h"
#include "keel/diagnostics/recording_log_device_testing.h"
#include "keel/tasks/dependent_task.h"
#include "keel/tasks/task_delay_table.h"
#include "keel/tasks/task_priority_setting.h"
#include "keel/tasks/task_testing.h"

namespace keel {
namespace {

class BroadcastTest : public SchedulerFixture {
 protected:
  void SetUp() override {
    RecordMainThread();
    SchedulerFixture::SetUp();
  }
  // What ran where: thread id -> calls, and the selectors seen.
  struct Calls {
    std::mutex mutex;
    std::map<uint32, int> perThread;
    std::vector<int32> selectors;
  };
  static BoundFunction<void(int32)> Recorder(Calls* calls) {
    return [calls](int32 selector) {
      std::lock_guard<std::mutex> hold(calls->mutex);
      ++calls->perThread[CurrentThreadId()];
      calls->selectors.push_back(selector);
    };
  }
};

// Every worker of each included set runs the function once, paused ones too, and so does the
// caller.
TEST_F(BroadcastTest, EveryWorkerRunsTheFunctionExactlyOnce) {
  struct SetsCase {
    bool high;
    bool background;
    bool includeWorkers;
    bool includeBackground;
    int32 paused;
    int workerCalls;
  };
  const SetsCase cases[] = {
      {false, false, true, true, 0, kWorkersPerSet},
      {true, false, true, true, 0, 2 * kWorkersPerSet},
      {true, true, true, true, 0, 3 * kWorkersPerSet},
      {true, true, true, false, 0, 2 * kWorkersPerSet},
      {true, true, false, true, 0, 0},
      {false, false, true, true, kWorkersPerSet - 1, kWorkersPerSet},
      {true, true, true, true, 1, 3 * kWorkersPerSet},
  };
  for (const SetsCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "high " << c.high << " background " << c.background
                                      << " workers " << c.includeWorkers << " paused "
                                      << c.paused);
    Start(c.high, c.background);
    scheduler_->PauseWorkers(c.paused);
    Calls calls;
    BroadcastToAllThreads(c.includeWorkers, c.includeBackground, Recorder(&calls));
    // The pause stays.
    EXPECT_EQ(scheduler_->GetNumWorkerThreads(), kWorkersPerSet - c.paused);
    scheduler_->PauseWorkers(0);
    EXPECT_EQ(calls.perThread[CurrentThreadId()], 1);
    int workerCalls = 0;
    for (const auto& [id, count] : calls.perThread) {
      EXPECT_EQ(count, 1) << id;
      if (id != CurrentThreadId()) workerCalls += count;
    }
    EXPECT_EQ(workerCalls, c.workerCalls);
    EXPECT_EQ(calls.selectors.size(), static_cast<size_t>(c.workerCalls + 1));
  }
}

// A named thread that processes its queue gets a call of its own, with its selector.
TEST_F(BroadcastTest, NamedThreadOneRunsItWhileItProcessesItsQueue) {
  std::atomic<uint32> namedId{0};
  std::thread named([&] {
    scheduler_->AttachToThread(1);
    namedId = CurrentThreadId();
    scheduler_->ProcessThreadUntilRequestReturn(1);
  });
  while (!scheduler_->IsThreadProcessingTasks(1)) std::this_thread::yield();
  Calls calls;
  BroadcastToAllThreads(false, false, Recorder(&calls));
  EXPECT_EQ(calls.perThread[namedId.load()], 1);
  EXPECT_EQ(calls.perThread[CurrentThreadId()], 1);
  EXPECT_EQ(calls.perThread.size(), 2u);
  std::sort(calls.selectors.begin(), calls.selectors.end());
  EXPECT_EQ(calls.selectors, (std::vector<int32>{1, kNamedThread2Local}));
  scheduler_->RequestReturn(1);
  named.join();
}

// A function that throws on the workers, or on the caller: every thread still runs it once,
// and the first exception reaches the caller once all have.
TEST_F(BroadcastTest, TheFirstExceptionReachesTheCallerOnceEveryThreadRanIt) {
  for (const bool onCaller : {false, true}) {
    SCOPED_TRACE(onCaller);
    const uint32 caller = CurrentThreadId();
    Calls calls;
    const BoundFunction<void(int32)> record = Recorder(&calls);
    std::atomic<int> running{0};
    bool caught = false;
    try {
      BroadcastToAllThreads(true, true, [&](int32 selector) {
        running.fetch_add(1);
        record.Invoke(selector);
        running.fetch_sub(1);
        if ((CurrentThreadId() == caller) == onCaller) throw std::runtime_error("from a call");
      });
    } catch (const std::runtime_error& error) {
      caught = true;
      EXPECT_STREQ(error.what(), "from a call");
      EXPECT_EQ(running.load(), 0);
    }
    EXPECT_TRUE(caught);
    std::lock_guard<std::mutex> hold(calls.mutex);
    EXPECT_EQ(calls.selectors.size(), static_cast<size_t>(kWorkersPerSet + 1));
    for (const auto& [id, count] : calls.perThread) EXPECT_EQ(count, 1) << id;
  }
}

TEST_F(BroadcastTest, WithoutASchedulerTheCallerRunsItOnce) {
  Stop();
  Calls calls;
  BroadcastToAllThreads(true, true, Recorder(&calls));
  ASSERT_EQ(calls.selectors.size(), 1u);
  EXPECT_EQ(calls.selectors[0], kNamedThread2);
}

TEST_F(BroadcastTest, AWorkerBusyElsewhereStillGetsItsCall) {
  // One worker is busy for a while; the broadcast waits for it rather than giving its task to
  // another worker.
  std::atomic<bool> release{false};
  CompletionEventRef busy = LaunchTaskAfter(nullptr, kAnyWorkerThread, [&] {
    while (!release.load()) std::this_thread::sleep_for(std::chrono::microseconds(100));
  });
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    release.store(true);
  });
  Calls calls;
  BroadcastToAllThreads(true, false, Recorder(&calls));
  releaser.join();
  EXPECT_EQ(calls.perThread.size(), static_cast<size_t>(kWorkersPerSet + 1));
  Wait(busy.Get());
}

// A worker busy past the broadcast's report interval still runs the function itself, once,
// and no other worker runs it twice.
TEST_F(BroadcastTest, AWorkerBusyPastTheReportIntervalStillRunsItOnce) {
  // Tells when the broadcast reports workers it is still waiting for.
  RecordingLogDevice reports(TaskSchedulerLog.name);
  ScopedMainLogDevice attach(reports);
  std::atomic<uint32> busyThread{0};
  CompletionEventRef busy = LaunchTaskAfter(nullptr, kAnyWorkerThread, [&] {
    busyThread.store(CurrentThreadId());
    while (!reports.Contains(u"broadcast")) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (busyThread.load() == 0) std::this_thread::yield();
  Calls calls;
  BroadcastToAllThreads(true, false, Recorder(&calls));
  EXPECT_TRUE(reports.Contains(u"broadcast"));
  EXPECT_EQ(calls.perThread.size(), static_cast<size_t>(kWorkersPerSet + 1));
  EXPECT_EQ(calls.perThread[busyThread.load()], 1);
  for (const auto& [id, count] : calls.perThread) EXPECT_EQ(count, 1) << id;
  Wait(busy.Get());
}

TEST(TaskDelayTableTest, TheCursorWrapsWithoutOverflow) {
  // Started where a signed cursor would overflow at the next call, and again at the end of
  // the unsigned range: each call gives the entry at the moved cursor modulo the count.
  for (const uint32 first : {0x7ffffffeu, 0xfffffffeu}) {
    auto table = std::make_unique<TaskDelayTable>(99u, first);
    uint32 cursor = first;
    for (int i = 0; i < 4; ++i) {
      ++cursor;
      EXPECT_EQ(table->Next(), table->Entry(static_cast<int32>(cursor % TaskDelayTable::kEntryCount)))
          << first << " + " << i;
    }
  }
}

TEST_F(BroadcastTest, ABroadcastOffTheMainThreadIsACheckedError) {
  ScopedCheckThrows throws;
  bool threw = false;
  std::thread([&] {
    try {
      BroadcastToAllThreads(true, false, [](int32) {});
    } catch (const CheckFailedError&) {
      threw = true;
    }
  }).join();
  EXPECT_TRUE(threw);
}

TEST(TaskDelayTableTest, TheTableHoldsShortDelaysWithForcedEntries) {
  auto table = std::make_unique<TaskDelayTable>(12345u);
  int zero = 0;
  int shortDelay = 0;
  double sum = 0;
  for (int32 i = 0; i < TaskDelayTable::kEntryCount; ++i) {
    const float delay = table->Entry(i);
    ASSERT_GE(delay, 0.0f);
    ASSERT_LT(delay, TaskDelayTable::kScale);
    zero += delay == 0.0f ? 1 : 0;
    shortDelay += delay == TaskDelayTable::kShortDelay ? 1 : 0;
    sum += delay;
  }
  // Forced picks may repeat an entry; most stick.
  EXPECT_GT(zero, TaskDelayTable::kZeroedEntries * 9 / 10);
  EXPECT_LE(zero, TaskDelayTable::kZeroedEntries + 10);
  EXPECT_GT(shortDelay, TaskDelayTable::kShortEntries * 8 / 10);
  // A product of three uniform draws averages 1/8 of the scale.
  EXPECT_NEAR(sum / TaskDelayTable::kEntryCount, TaskDelayTable::kScale / 8, TaskDelayTable::kScale / 40);
  // The same seed, the same table.
  auto again = std::make_unique<TaskDelayTable>(12345u);
  for (int32 i = 0; i < 100; ++i) EXPECT_EQ(again->Entry(i), table->Entry(i));
}

// With the delays on, the scheduler still loses no task.
TEST_F(BroadcastTest, TheToggleSwitchesDelaysAndTasksStillAllRun) {
  BasicLogDevice output;
  ASSERT_FALSE(AreTaskDelaysEnabled());
  ConsoleRegistry::Get()->ProcessConsoleInput(u"toggleTaskDelays", output, nullptr);
  EXPECT_TRUE(AreTaskDelaysEnabled());
  std::atomic<int> ran{0};
  CompletionEventArray events;
  std::vector<CompletionEventRef> refs;
  for (int i = 0; i < 300; ++i) {
    refs.push_back(LaunchTaskAfter(nullptr, i % 2 == 0 ? kAnyWorkerThread : 0, [&] { ran.fetch_add(1); }));
    events.Add(refs.back().Get());
  }
  Wait(events);
  EXPECT_EQ(ran.load(), 300);
  ConsoleRegistry::Get()->ProcessConsoleInput(u"toggleTaskDelays", output, nullptr);
  EXPECT_FALSE(AreTaskDelaysEnabled());
}

TEST(TaskPrioritySettingTest, TheCommandChangesSetAndPriorities) {
  RecordMainThread();
  TaskPrioritySetting setting(u"testTaskPriority", u"", 0, 0, 0);
  BasicLogDevice output;
  struct CommandCase {
    const char16* line;
    int32 set;
    int32 priority;
    int32 fallback;
  };
  const CommandCase cases[] = {
      {u"testTaskPriority highset high", kHighWorkerSet, kHighTaskPriorityBit, 0},
      {u"testTaskPriority nosuchset", kHighWorkerSet, kHighTaskPriorityBit, 0},
      {u"testTaskPriority BACKGROUND normal high", kBackgroundWorkerSet, 0, kHighTaskPriorityBit},
      {u"testTaskPriority normal loud", 0, 0, kHighTaskPriorityBit},
  };
  for (const CommandCase& c : cases) {
    ConsoleRegistry::Get()->ProcessConsoleInput(c.line, output, nullptr);
    EXPECT_EQ(setting.ThreadSet(), c.set);
    EXPECT_EQ(setting.TaskPriority(), c.priority);
    EXPECT_EQ(setting.FallbackPriority(), c.fallback);
  }
  // A disabled set falls back to the fallback priority.
  ConsoleRegistry::Get()->ProcessConsoleInput(u"testTaskPriority highset normal high", output, nullptr);
  SetEnableHighTaskSet(1);
  EXPECT_EQ(setting.Selector(255), kHighWorkerSet | 255);
  SetEnableHighTaskSet(0);
  EXPECT_EQ(setting.Selector(255), kHighTaskPriorityBit | 255);
}

}  // namespace
}  // namespace keel
