/*
 * Exercises the clamped clock, the settings rules, hang detection and reporting, and the capture
 * of thread stacks. Tests of the monitor build their own HangMonitor and call CheckNow or
 * ReportHang directly instead of starting its thread, so the moment of each check is under their
 * control. Where a second thread is needed, the tests hold it at a known point by a phase variable
 * or a blocking body, inspect it, then release and join it before its locals go out of scope.
 */
#include "keel/tasks/hang_monitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "keel/base/performance_counter.h"
#include "keel/base/stack_trace.h"
#include "keel/base/thread_id.h"
#include "keel/tasks/thread_object.h"
#include "keel/tasks/thread_stacks.h"
#include "keel/tasks/thread_testing.h"

namespace keel {
namespace {

// Copies into a standard string, which the tests can compare and search.
std::u16string Text(const WideString& text) { return std::u16string(text.Chars()); }

// Timing is initialized before the length of a cycle is read, since the division depends on it.
uint64 Ticks(double seconds) {
  InitTiming();
  return static_cast<uint64>(seconds / SecondsPerCycle());
}

TEST(ClampedClockTest, EachUpdateAdvancesAtMostTheStep) {
  ClampedClock clock;
  const uint64 start = Ticks(1000.0);
  clock.InitAt(2.0, start);
  EXPECT_NEAR(clock.GetSecondsAt(start + Ticks(0.5)), 1000.5, 1e-6);
  // A counter jump of an hour counts as one step.
  EXPECT_NEAR(clock.GetSecondsAt(start + Ticks(3600.0)), 1002.0, 1e-6);
  // Storing the jump moves the clock from 1000 to 1002 and makes this tick count the new base. The
  // update one real second later therefore gives 1003, not 1004 or 4601.
  clock.UpdateAt(start + Ticks(3600.0));
  EXPECT_NEAR(clock.GetSecondsAt(start + Ticks(3600.0)), 1002.0, 1e-6);
  clock.UpdateAt(start + Ticks(3601.0));
  EXPECT_NEAR(clock.GetSecondsAt(start + Ticks(3601.0)), 1003.0, 1e-6);
  // Reading stores nothing.
  EXPECT_NEAR(clock.GetSecondsAt(start + Ticks(3601.5)), 1003.5, 1e-6);
  EXPECT_NEAR(clock.GetSecondsAt(start + Ticks(3601.0)), 1003.0, 1e-6);
}

TEST(HangMonitorSettingsTest, ShortDurationsAreRaised) {
  struct RuleCase {
    double read;
    double used;
  };
  // The minimum is 1.0: only 0.5 is positive and below it, so only that value changes.
  const RuleCase intervals[] = {{0.5, 1.0}, {0.0, 0.0}, {-3.0, -3.0}, {2.5, 2.5}};
  for (const RuleCase& c : intervals) {
    HangMonitorSettings read;
    read.checkIntervalSeconds = c.read;
    EXPECT_EQ(ApplyHangMonitorRules(read).checkIntervalSeconds, c.used) << c.read;
  }
  // The same three groups against the minimum of 5.0, used for both the hang time and the second
  // hang time.
  const RuleCase hangs[] = {{2.0, kMinimumHangSeconds}, {0.0, 0.0}, {-1.0, -1.0}, {60.0, 60.0}};
  for (const RuleCase& c : hangs) {
    HangMonitorSettings read;
    read.hangSeconds = c.read;
    read.secondaryHangSeconds = c.read;
    const HangMonitorSettings used = ApplyHangMonitorRules(read);
    EXPECT_EQ(used.hangSeconds, c.used) << c.read;
    EXPECT_EQ(used.secondaryHangSeconds, c.used) << c.read;
  }
}

TEST(HangMonitorTest, TheFlagAndTheCounter) {
  HangMonitor monitor;
  EXPECT_EQ(monitor.SetFlag(), 0);
  EXPECT_EQ(monitor.SetFlag(), 1);
  EXPECT_EQ(monitor.Counter(), 0u);
  EXPECT_EQ(monitor.ClearFlagAndIncrementCounter(), 1);
  EXPECT_EQ(monitor.Flag(), 0);
  EXPECT_EQ(monitor.Counter(), 1u);
  // The count rises even when the flag was already clear; the return value alone tells the two
  // cases apart.
  EXPECT_EQ(monitor.ClearFlagAndIncrementCounter(), 0);
  EXPECT_EQ(monitor.Counter(), 2u);
  monitor.IncrementCounter();
  EXPECT_EQ(monitor.Counter(), 3u);
  EXPECT_EQ(monitor.Flag(), 0);

  // Raised from several threads at once, no step is lost.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&monitor] {
      for (int i = 0; i < 1000; ++i) {
        monitor.SetFlag();
        monitor.ClearFlagAndIncrementCounter();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Four threads with 1000 steps each add 4000 to the 3 counted above. The flag must end at 0
  // because each thread follows its every SetFlag with a clear.
  EXPECT_EQ(monitor.Counter(), 4003u);
  EXPECT_EQ(monitor.Flag(), 0);
}

TEST(HangMonitorTest, ZeroDurationsReportNothing) {
  HangMonitor monitor;
  HangMonitorSettings settings;
  settings.hangSeconds = 0;
  settings.secondaryHangSeconds = 0;
  // Replaces whatever the constructor read from the configuration, so the result does not depend
  // on it.
  monitor.ApplySettings(settings);
  EXPECT_EQ(monitor.HangSeconds(), 0.0);
  EXPECT_EQ(monitor.SecondaryHangSeconds(), 0.0);
  monitor.Watch();
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(monitor.CheckNow(), 0);
  monitor.Unwatch();
}

TEST(HangMonitorTest, OneReportPerDistinctStackOfAThread) {
  HangMonitor monitor;
  const uint32 self = CurrentThreadId();
  int32 made = 0;
  // One call site: a loop the compiler unrolled would give each call a stack of its own.
  volatile int rounds = 3;
  for (int i = 0; i < rounds; ++i) made += monitor.ReportHang(7.0, self) ? 1 : 0;
  // The first call reports; the other two find the same hash and thread id and are dropped.
  EXPECT_EQ(made, 1);
  // The same stack answer for another thread is a report of its own, then it repeats.
  EXPECT_TRUE(monitor.ReportHang(7.0, self + 1000000));
  // The thread id is made up, and its capture is expected to yield no frames, as checked below.
  // The repeat is still recognized, by the hash of an empty stack and the same id.
  EXPECT_FALSE(monitor.ReportHang(7.0, self + 1000000));
  const GrowableArray<HangMonitor::Report> reports = monitor.RecentReports();
  ASSERT_EQ(reports.Count(), 2);
  EXPECT_GT(reports[0].frames.Count(), 0);
  EXPECT_EQ(reports[1].frames.Count(), 0);
  // A thread without a name is reported under a made-up one.
  EXPECT_EQ(Text(reports[1].threadName), u"Thread " + std::u16string(
      WideString(std::to_string(self + 1000000).c_str()).Chars()));
}

TEST(HangMonitorTest, TheStackTextStopsGrowingAt512Characters) {
  GrowableArray<WideString> frames;
  for (int i = 0; i < 40; ++i) {
    // A text has 8 + 34 = 42 characters, and two spaces and a line end make it 46. Eleven lines
    // hold 506, still under 512, so the twelfth, frame111, is added whole and brings the stack to
    // 552; frame112 is then refused.
    frames.Add(WideString(("frame" + std::to_string(100 + i) + std::string(34, '.')).c_str()));
  }
  const std::u16string text = Text(BuildHangReportText(WideString(u"Worker"), 3.0, frames));
  // Each line is 44 units with its prefix and line end: 12 lines make 528.
  EXPECT_NE(text.find(u"frame111"), std::u16string::npos);
  EXPECT_EQ(text.find(u"frame112"), std::u16string::npos);
  EXPECT_NE(text.find(u"Worker"), std::u16string::npos);
}

// A watched thread that stops making progress is reported by name, once, until it makes
// progress again; a suspended watch is not reported.
TEST(HangMonitorTest, AWatchedThreadWithoutProgressIsReported) {
  HangMonitor monitor;
  HangMonitorSettings settings;
  // Far below the 5-second minimum, which is possible because ApplySettings does not apply the
  // minimum rules itself. It keeps the test short.
  settings.hangSeconds = 0.02;
  monitor.ApplySettings(settings);
  RecordingRunnable body(true);
  // The two threads take turns through this value: the watcher sets 1 once it is watched and 3
  // once it is suspended, and the test answers with 2 and 4 to let it go on.
  std::atomic<int> phase{0};
  struct Watcher final : Runnable {
    HangMonitor* monitor;
    std::atomic<int>* phase;
    uint32 Run() override {
      monitor->Watch();
      phase->store(1);
      while (phase->load() == 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      monitor->Heartbeat();
      monitor->SuspendWatch();
      phase->store(3);
      while (phase->load() == 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      monitor->ResumeWatch();
      monitor->Unwatch();
      return 0;
    }
  } watcher;
  watcher.monitor = &monitor;
  watcher.phase = &phase;
  ThreadObject* thread = ThreadObject::Create(&watcher, u"Sleepy");
  ASSERT_NE(thread, nullptr);
  while (phase.load() != 1) std::this_thread::yield();
  // Twice the limit of 20 ms, so the watcher is overdue at the check that follows.
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_EQ(monitor.CheckNow(), 1);
  EXPECT_EQ(monitor.CheckNow(), 0);  // reported already
  const GrowableArray<HangMonitor::Report> reports = monitor.RecentReports();
  ASSERT_EQ(reports.Count(), 1);
  EXPECT_EQ(Text(reports[0].threadName), u"Sleepy");
  EXPECT_EQ(reports[0].threadId, thread->ThreadId());
  EXPECT_GT(reports[0].hungSeconds, 0.02);
  phase.store(2);
  while (phase.load() != 3) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  // The heartbeat has cleared the earlier mark and the limit has passed again, so the suspension
  // is what keeps this at 0.
  EXPECT_EQ(monitor.CheckNow(), 0);  // suspended
  phase.store(4);
  // The thread uses the local watcher, phase and monitor, so it must finish before they are
  // destroyed.
  thread->WaitForCompletion();
  delete thread;
  // Watching is per thread: this one never called Watch.
  EXPECT_FALSE(monitor.IsCallerWatched());
}

TEST(ThreadStacksTest, EveryRegisteredThreadHasARecordAndTheCallerItsFrames) {
  RecordMainThread();
  RecordingRunnable body(true);
  ThreadObject* thread = ThreadObject::Create(&body, u"Held");
  ASSERT_NE(thread, nullptr);
  // Capturing before the body runs could miss the Run frame that is looked for below.
  ASSERT_TRUE(body.WaitUntilRunning(5000));
  GrowableArray<ThreadStackRecord> records;
  CaptureAllThreadStacks(&records);
  ASSERT_GE(records.Count(), 2);
  EXPECT_EQ(records[0].threadId, MainThreadId());
  EXPECT_EQ(Text(records[0].threadName), u"MainThread");
  EXPECT_GT(records[0].frames.Count(), 0);  // this thread is the main thread
  bool found = false;
  for (const ThreadStackRecord& record : records) {
    if (record.threadId != thread->ThreadId()) continue;
    found = true;
    EXPECT_EQ(Text(record.threadName), u"Held");
    // The held thread waits inside its body's Run.
    bool inRun = false;
    // One matching frame is enough, because the wait itself adds frames above Run.
    for (uint64 frame : record.frames) {
      FrameSymbolRecord symbol;
      inRun = inRun || (LookupSymbol(frame, &symbol) &&
                        std::strstr(symbol.functionName, "RecordingRunnable::Run") != nullptr);
    }
    EXPECT_TRUE(inRun);
  }
  EXPECT_TRUE(found);
  // The body blocks until it is released, so joining first would wait forever.
  body.Release();
  thread->WaitForCompletion();
  delete thread;
}

TEST(ThreadStacksTest, TheSinkGetsTheFramesAfterTheSkippedOnes) {
  struct Sink final : StackFrameSink {
    void OnFrames(const uint64* frames, int32 count) override {
      this->count = count;
      first = count > 0 ? frames[0] : 0;
    }
    // Starts at -1 so that a call with no frames, which stores 0, differs from no call at all.
    int32 count = -1;
    uint64 first = 0;
  };
  Sink all;
  CaptureStackToSink(&all, 0);
  ASSERT_GT(all.count, 1);
  Sink skipped;
  CaptureStackToSink(&skipped, 1);
  EXPECT_EQ(skipped.count, all.count - 1);
  Sink none;
  // More than the stack is expected to hold: the sink must still be called, with a count of 0.
  CaptureStackToSink(&none, 1000);
  EXPECT_EQ(none.count, 0);
}

}  // namespace
}  // namespace keel
