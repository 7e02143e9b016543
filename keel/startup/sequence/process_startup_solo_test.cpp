// The start-up sequence in a process of its own: the threads it starts exist and do the work
// given to them, the hang monitor watches the main thread, and the exit twin joins them all.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "keel/base/lock.h"
#include "keel/base/thread_id.h"
#include "keel/diagnostics/crashinfo/crash_info_properties.h"
#include "keel/diagnostics/crashinfo/crash_info_report.h"
#include "keel/diagnostics/crashinfo/crash_info_shared_record.h"
#include "keel/platform/run_time_switches.h"
#include "keel/startup/sequence/process_startup.h"
#include "keel/startup/sequence/process_startup_testing.h"
#include "keel/startup/sequence/startup_log_files.h"
#include "keel/tasks/async_launch.h"
#include "keel/tasks/hang_monitor.h"
#include "keel/tasks/parallel_for.h"
#include "keel/tasks/parallel_work_probe.h"
#include "keel/tasks/sync_event_pool.h"
#include "keel/tasks/task_scheduler.h"
#include "keel/tasks/thread_pool.h"

namespace keel {
namespace {

int g_threadsBeforeStart = 0;

// A number past the largest process id: the run that left its record has ended.
constexpr uint32 kEndedRun = 0x7ffffff0;

std::string EndedRunsRecordPath() {
  return std::string(getenv("XDG_RUNTIME_DIR")) + "/keel/crashinfo-" + std::to_string(kEndedRun) +
         ".rec";
}

constexpr const char16* kEndedRunsSession = u"Keel-keel-rt-ENDEDRUN";
constexpr const char* kEndedRunsLogLine = "the ended run's own log line";

// What a run that ended without StopProcess leaves: its record file, and its main log, which
// the next start keeps as an old log.
void LeaveEndedRunsRecord() {
  const std::string mainLog = NarrowTestText(ApplicationFilePath());
  std::filesystem::create_directories(std::filesystem::path(mainLog).parent_path());
  std::ofstream(mainLog) << "CrashInfo: Crash information: session "
                         << NarrowTestText(kEndedRunsSession) << ", process " << kEndedRun
                         << ", report on\n" << kEndedRunsLogLine << "\n";
  CrashInfoProperties& properties = GetCrashInfoProperties();
  properties.platformNumber = kEndedRun;
  CrashInfoCopyText(properties.notifiedTextA, u"the ended run");
  CrashInfoCopyText(properties.sessionText, kEndedRunsSession);
  CrashInfoRuntimeState& state = GetCrashInfoRuntimeState();
  CrashInfoCopyText(state.logFilePath, ApplicationFilePath());
  std::vector<uint8> record(kSharedRecordBytes, 0);
  CopyCrashInfoToSharedRecord(record.data());
  properties = CrashInfoProperties{};
  state = CrashInfoRuntimeState{};
  std::filesystem::create_directories(std::string(getenv("XDG_RUNTIME_DIR")) + "/keel");
  std::ofstream(EndedRunsRecordPath(), std::ios::binary)
      .write(reinterpret_cast<const char*>(record.data()),
             static_cast<std::streamsize>(record.size()));
}

// The whole program runs between one start and one stop, as a host's does.
class StartedProcess : public ::testing::Environment {
 public:
  void SetUp() override {
    // A sanitizer starts a thread of its own with the first thread the program makes: that one
    // is made and has left before the count.
    RunThreadToItsEnd();
    g_threadsBeforeStart = ProcessThreadCount();
    LeaveEndedRunsRecord();
    ASSERT_TRUE(StartProcess(u"-unattended"));
  }
  void TearDown() override {
    StopProcess();
    EXPECT_FALSE(IsProcessStarted());
    // The pooled events went last, after the threads that held them (the log writer's too).
    EXPECT_EQ(SyncEventPool::IdleEventCount(), 0);
    EXPECT_EQ(std::u16string(GetCrashInfoProperties().stateWordB), kCrashInfoStateWordStopping);
    EXPECT_FALSE(TaskScheduler::Exists());
    EXPECT_EQ(GlobalThreadPool(), nullptr);
    // Every thread the sequence started is joined: only those of before are left. A thread of
    // its own that LaunchAsync made completes its future before it ends, so it may still be
    // leaving: it gets a moment, the sequence's threads do not need one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ProcessThreadCount() > g_threadsBeforeStart && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(ProcessThreadCount(), g_threadsBeforeStart);
  }

 private:
  ScratchUserDirectories directories_;
};
::testing::Environment* const g_process = ::testing::AddGlobalTestEnvironment(new StartedProcess);

std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Waits, within a generous bound, for the condition; the work it waits for runs on other
// threads at their own pace.
template <typename Condition>
bool WaitFor(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(ProcessStartupTest, TheThreadsExistAfterTheStart) {
  ASSERT_TRUE(IsProcessStarted());
  const ProcessThreadsSummary threads = GetProcessThreadsSummary();
  ASSERT_TRUE(TaskScheduler::Exists());
  EXPECT_GE(threads.taskWorkersPerSet, 1);
  EXPECT_GE(threads.taskWorkerSets, 1);
  EXPECT_LE(threads.taskThreads, kMaxTaskThreads);
  EXPECT_EQ(threads.taskThreads - TaskScheduler::Get()->Layout().numNamedThreads,
            threads.taskWorkersPerSet * threads.taskWorkerSets);
  if (ThreadPoolAllowed()) {
    EXPECT_EQ(threads.threadPoolThreads, ThreadPoolSizeFor(ProcessorCount()));
    EXPECT_NE(GlobalThreadPool(), nullptr);
  }
  EXPECT_TRUE(threads.hangMonitorRunning);
  // Workers, pool threads, the hang monitor's and the read service's threads are all there.
  EXPECT_GE(ProcessThreadCount(), g_threadsBeforeStart + threads.taskWorkersPerSet *
                                                             threads.taskWorkerSets +
                                      threads.threadPoolThreads + 1);
}

// Each index waits until a second thread has joined the loop, so the loop only ends when the
// work was really spread.
TEST(ProcessStartupTest, ParallelForRunsOnOtherThreads) {
  Lock lock;
  GrowableArray<uint32> ids;
  std::atomic<int32> distinct{0};
  const int32 n = TaskScheduler::Get()->GetNumWorkerThreads() + 1;
  ParallelFor(n, BoundFunction<void(int32)>([&](int32) {
                {
                  ScopedLock hold(lock);
                  if (ids.FindIndex(CurrentThreadId()) < 0) {
                    ids.Add(CurrentThreadId());
                    distinct.store(ids.Count());
                  }
                }
                WaitFor([&] { return distinct.load() >= 2; });
              }),
              kParallelForSingleItems);
  EXPECT_GE(distinct.load(), 2);
}

TEST(ProcessStartupTest, LaunchAsyncRunsOnOtherThreads) {
  for (const AsyncExecution mode : {AsyncExecution::kAnyTaskThread, AsyncExecution::kNewThread,
                                    AsyncExecution::kQueuedOnPool}) {
    if (mode == AsyncExecution::kQueuedOnPool && GlobalThreadPool() == nullptr) continue;
    std::atomic<uint32> ranOn{0};
    LaunchAsync(mode, BoundFunction<void()>([&ranOn] { ranOn.store(CurrentThreadId()); })).Wait();
    EXPECT_NE(ranOn.load(), 0u) << static_cast<int>(mode);
    EXPECT_NE(ranOn.load(), CurrentThreadId()) << static_cast<int>(mode);
  }
}

TEST(ProcessStartupTest, TheMainLogFileIsOpen) {
  ASSERT_NE(MainLogFileDevice(), nullptr);
  EXPECT_TRUE(std::filesystem::exists(NarrowTestText(ApplicationFilePath())));
}

TEST(ProcessStartupTest, TheCrashReportNamesTheLogFileTheRunWritesAndItsState) {
  EXPECT_EQ(std::u16string(GetCrashInfoRuntimeState().logFilePath),
            std::u16string(ApplicationFilePath()));
  EXPECT_EQ(std::u16string(GetCrashInfoProperties().stateWordB), kCrashInfoStateWordRunning);
  const std::string report = ReadTextFile(NarrowTestText(
      BuildRuntimeReportPath(GetCrashInfoProperties().platformNumber).Chars()));
  EXPECT_NE(report.find("<LogFilePath>" + NarrowTestText(ApplicationFilePath()) + "</LogFilePath>"),
            std::string::npos)
      << report;
}

TEST(ProcessStartupTest, AnEndedRunsRecordBecomesItsReportAtStart) {
  EXPECT_FALSE(std::filesystem::exists(EndedRunsRecordPath()));
  const std::string report = NarrowTestText(BuildRuntimeReportPath(kEndedRun).Chars());
  EXPECT_NE(ReadTextFile(report).find("<NotifiedTextA>the ended run</NotifiedTextA>"),
            std::string::npos);
  MainLogFileDevice()->Flush();
  EXPECT_NE(ReadTextFile(NarrowTestText(ApplicationFilePath())).find(report), std::string::npos)
      << "the log names the report";
}

// The start took the main log's path for its own log and kept the ended run's log as an old
// one: the rebuilt report names that one.
TEST(ProcessStartupTest, AnEndedRunsReportNamesItsLogWhereTheStartKeptIt) {
  const std::string report =
      ReadTextFile(NarrowTestText(BuildRuntimeReportPath(kEndedRun).Chars()));
  const size_t start = report.find("<LogFilePath>");
  const size_t end = report.find("</LogFilePath>");
  ASSERT_NE(start, std::string::npos) << report;
  ASSERT_NE(end, std::string::npos) << report;
  const std::string named = report.substr(start + 13, end - start - 13);
  EXPECT_NE(named, NarrowTestText(ApplicationFilePath()));
  EXPECT_EQ(named, NarrowTestText(LogDirectoryPath()) + "old-1/keel.log");
  EXPECT_NE(ReadTextFile(named).find(kEndedRunsLogLine), std::string::npos);
}

TEST(ProcessStartupTest, TheParallelWorkProbeSeesTheWorkers) {
  const ParallelWorkProbeResult result = RunParallelWorkProbe(64);
  EXPECT_EQ(result.indices, 64);
  EXPECT_GE(result.loopThreadIds.Count(), 1);
  EXPECT_NE(result.launchThreadId, CurrentThreadId());
}

bool HasHangReport(HangMonitor& monitor, uint32 threadId) {
  for (const HangMonitor::Report& report : monitor.RecentReports()) {
    if (report.threadId == threadId) return true;
  }
  return false;
}

// Before its first frame the main thread is not watched: a program that starts the library and
// works without frames has no frame to be late for. A watched thread that stops meanwhile is
// reported, the main thread, at work since the start, is not; from the first frame on it is
// watched, and a suspension asked for before that frame still holds after it. No test before
// this one runs a frame.
TEST(ProcessStartupTest, TheMainThreadIsWatchedFromItsFirstFrame) {
  HangMonitor& monitor = GetOrCreateHangMonitor();
  EXPECT_TRUE(GetProcessThreadsSummary().hangMonitorRunning);
  EXPECT_FALSE(monitor.IsCallerWatched());
  std::atomic<bool> release{false};
  std::atomic<uint32> stoppedId{0};
  std::thread stopped([&] {
    monitor.Watch();
    stoppedId.store(CurrentThreadId());
    WaitFor([&] { return release.load(); });
    monitor.Unwatch();
  });
  ASSERT_TRUE(WaitFor([&] { return stoppedId.load() != 0; }));
  // A hundredth of the configured times: the other thread is reported within the monitor's
  // next checks, and the main thread has been busy for longer than it has been stopped.
  monitor.SetTimeScale(0.01);
  const bool stoppedReported = WaitFor([&] { return HasHangReport(monitor, stoppedId.load()); });
  // One more check, once the one that reported the other thread is over.
  std::thread([&monitor] { monitor.CheckNow(); }).join();
  EXPECT_FALSE(HasHangReport(monitor, CurrentThreadId()));
  monitor.SetTimeScale(1.0);
  release.store(true);
  stopped.join();
  EXPECT_TRUE(stoppedReported);

  SuspendMainThreadHangWatch();
  RunProcessFrame();
  EXPECT_FALSE(monitor.IsCallerWatched());
  ResumeMainThreadHangWatch();
  EXPECT_TRUE(monitor.IsCallerWatched());
  RunProcessFrame();
  EXPECT_TRUE(monitor.IsCallerWatched());
}

// A watched thread that stops making progress is reported, and so is the main thread, which
// the sequence watches once it has run a frame.
TEST(ProcessStartupTest, TheHangMonitorReportsAWatchedThreadThatStops) {
  HangMonitor& monitor = GetOrCreateHangMonitor();
  RunProcessFrame();
  std::atomic<bool> release{false};
  std::atomic<uint32> stoppedId{0};
  std::thread stopped([&] {
    monitor.Watch();
    stoppedId.store(CurrentThreadId());
    WaitFor([&] { return release.load(); });
    monitor.Unwatch();
  });
  ASSERT_TRUE(WaitFor([&] { return stoppedId.load() != 0; }));
  // A hundredth of the configured times: the reports come within the monitor's next checks.
  monitor.SetTimeScale(0.01);
  auto reported = [&monitor](uint32 id) {
    for (const HangMonitor::Report& report : monitor.RecentReports()) {
      if (report.threadId == id) return true;
    }
    return false;
  };
  const bool stoppedReported = WaitFor([&] { return reported(stoppedId.load()); });
  const bool mainReported = WaitFor([&] { return reported(CurrentThreadId()); });
  monitor.SetTimeScale(1.0);
  RunProcessFrame();
  release.store(true);
  stopped.join();
  EXPECT_TRUE(stoppedReported);
  EXPECT_TRUE(mainReported);
}

TEST(ProcessStartupTest, AFrameGivesTheMainThreadProgress) {
  HangMonitor& monitor = GetOrCreateHangMonitor();
  // The first frame begins the watch.
  RunProcessFrame();
  EXPECT_TRUE(monitor.IsCallerWatched());
  SuspendMainThreadHangWatch();
  EXPECT_FALSE(monitor.IsCallerWatched());
  ResumeMainThreadHangWatch();
  EXPECT_TRUE(monitor.IsCallerWatched());
  RunProcessFrame();
}

}  // namespace
}  // namespace keel
