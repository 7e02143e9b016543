#include "keel/startup/sequence/process_startup.h"

#include <atomic>

#include "keel/base/check.h"
#include "keel/base/debugger.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/base/performance_counter.h"
#include "keel/base/processor_description.h"
#include "keel/base/stack_trace.h"
#include "keel/base/thread_id.h"
#include "keel/base/virtual_memory.h"
#include "keel/callbacks/timed_callback_queue.h"
#include "keel/config/config_startup.h"
#include "keel/config/console_from_config.h"
#include "keel/diagnostics/build_information.h"
#include "keel/diagnostics/command_line.h"
#include "keel/diagnostics/console/console_registry.h"
#include "keel/diagnostics/crashinfo/crash_info_ended_runs.h"
#include "keel/diagnostics/crashinfo/crash_info_properties.h"
#include "keel/diagnostics/crashinfo/crash_info_report.h"
#include "keel/diagnostics/crashinfo/crash_info_shared_record.h"
#include "keel/diagnostics/log_channel_registry.h"
#include "keel/diagnostics/main_log_output.h"
#include "keel/diagnostics/run_modes.h"
#include "keel/diagnostics/session_identity.h"
#include "keel/files/simple_file_log_device.h"
#include "keel/io/services/io_services.h"
#include "keel/memory/out_of_memory.h"
#include "keel/platform/command_line_switches.h"
#include "keel/platform/frame_counter.h"
#include "keel/platform/per_run_value.h"
#include "keel/platform/platform_information.h"
#include "keel/platform/process_state_object.h"
#include "keel/platform/run_time_switches.h"
#include "keel/selfcheck/self_test_registry.h"
#include "keel/startup/sequence/startup_log_files.h"
#include "keel/tasks/hang_monitor.h"
#include "keel/tasks/sync_event_pool.h"
#include "keel/tasks/task_scheduler.h"
#include "keel/tasks/thread_pool.h"
#include "keel/tasks/well_known_threads.h"

namespace keel {
namespace {

constexpr const char16* kLogFileSwitch = u"LogFile";
constexpr const char16* kNoThreadPoolSwitch = u"nothreadpool";

// All of it is touched by the main thread alone, between StartProcess and StopProcess; the
// flag is atomic so that other threads may ask whether the process is up.
std::atomic<bool> g_started{false};
SimpleFileLogDevice* g_logFile = nullptr;
uint64 g_lastFrameCounter = 0;
// The hang monitor's thread runs, and the main thread is to be watched from its first frame on:
// a program that starts the library and works without frames (a tool, a test) has no frame to
// be late for. g_mainThreadWatched: that frame has come. The suspensions asked for before it
// are carried over when the watch begins, so that each resume meets its suspension.
bool g_hangMonitorStarted = false;
bool g_mainThreadWatched = false;
int32 g_mainWatchSuspensions = 0;
int32 g_threadPoolThreads = 0;

bool OpenLogFile() {
  char16 name[SimpleFileLogDevice::kFileNameUnits] = {};
  if (!CommandLineSwitchValue(CommandLineGet(), kLogFileSwitch, name,
                              SimpleFileLogDevice::kFileNameUnits)) {
    return true;
  }
  auto* device = new SimpleFileLogDevice(name, 0, 0, true);
  if (!device->OpenFile(false)) {
    delete device;
    KEEL_LOG(InitLog, kLogLevelError, u"Cannot open the log file %s.", name);
    return false;
  }
  g_logFile = device;
  GetMainLogOutput().SetLogFileDevice(device);
  KEEL_LOG(InitLog, kLogLevelLog, u"Log file: %s", name);
  return true;
}

void CloseLogFile() {
  if (g_logFile == nullptr) return;
  GetMainLogOutput().SetLogFileDevice(nullptr);
  delete g_logFile;
  g_logFile = nullptr;
}

void LogPlatformFacts() {
  KEEL_LOG(InitLog, kLogLevelLog, u"page size: %llu bytes",
           static_cast<unsigned long long>(VirtualCommitPageSize()));
  KEEL_LOG(InitLog, kLogLevelLog, u"reserve granularity: %llu bytes",
           static_cast<unsigned long long>(VirtualReserveGranularity()));
  KEEL_LOG(InitLog, kLogLevelLog, u"counter frequency: %llu Hz",
           static_cast<unsigned long long>(PerformanceCounterFrequency()));
  KEEL_LOG(InitLog, kLogLevelLog, u"debugger attached: %s", IsDebuggerPresent() ? u"yes" : u"no");
  KEEL_LOG(InitLog, kLogLevelLog, u"processors: %d, threads %s", ProcessorCount(),
           IsMultithreadingEnabled() ? u"on" : u"off");
  const ProcessorDescription& processor = GetProcessorDescription();
  // Brand texts are padded with leading spaces on some processors.
  const char* brand = processor.brand;
  while (*brand == ' ') ++brand;
  KEEL_LOG(InitLog, kLogLevelLog, u"processor: %hs (%hs, signature 0x%08x, cache line %d bytes)",
           *brand != 0 ? brand : "no brand text", processor.vendor,
           static_cast<uint32>(processor.signature), processor.cacheLineSize);
}

// The log file the run writes, as the crash report names it: the main log file, else the file
// of -LogFile=.
const char16* WrittenLogFilePath() {
  if (MainLogFileDevice() != nullptr) return ApplicationFilePath();
  return g_logFile != nullptr ? g_logFile->FileName() : nullptr;
}

void StartCrashInformation() {
  // A run of the same number that was killed left its record and report at this run's names.
  MoveAsideFilesOfEndedRunOfNumber(PlatformNumber());
  SetCrashInfoLogFilePath(WrittenLogFilePath());
  GatherCrashInfoAtStart();
  if (!CreateCrashInfoRecordFile()) {
    KEEL_LOG(InitLog, kLogLevelWarning, u"The crash record file cannot be made.");
  }
}

void StopCrashInformation() {
  RemoveRuntimeReport();
  RemoveCrashInfoRecordFile();
}

void StartThreadPool() {
  if (!ThreadPoolAllowed() || GlobalThreadPool() != nullptr) return;
  ThreadPool* pool = ThreadPool::CreateObject();
  const int32 size = ThreadPoolSizeFor(ProcessorCount());
  if (pool != nullptr && pool->Create(static_cast<uint32>(size))) {
    SetGlobalThreadPool(pool);
    g_threadPoolThreads = size;
    return;
  }
  delete pool;
  KEEL_LOG(InitLog, kLogLevelWarning, u"The thread pool could not start its %d threads.", size);
}

void StopThreadPool() {
  ThreadPool* pool = GlobalThreadPool();
  if (pool == nullptr) return;
  SetGlobalThreadPool(nullptr);
  pool->Destroy();
  delete pool;
  g_threadPoolThreads = 0;
}

// Made once the configuration is there, since the monitor reads its settings when it is made;
// one an earlier run made reads this run's.
void StartHangMonitor() {
  const bool madeBefore = GetHangMonitorIfCreated() != nullptr;
  HangMonitor& monitor = GetOrCreateHangMonitor();
  if (madeBefore) monitor.ReadSettings();
  if (monitor.HangSeconds() <= 0 && monitor.SecondaryHangSeconds() <= 0) return;
  if (!IsMultithreadingEnabled()) return;
  monitor.StartThread();
  g_hangMonitorStarted = true;
  KEEL_LOG(InitLog, kLogLevelLog,
           u"Hang monitor: the main thread is watched from its first frame (%.1f seconds).",
           monitor.HangSeconds());
}

// At the main thread's first frame.
void BeginMainThreadWatch() {
  HangMonitor& monitor = GetOrCreateHangMonitor();
  monitor.Watch();
  for (int32 i = 0; i < g_mainWatchSuspensions; ++i) monitor.SuspendWatch();
  g_mainThreadWatched = true;
}

void StopHangMonitor() {
  HangMonitor* monitor = GetHangMonitorIfCreated();
  if (monitor == nullptr) return;
  if (g_mainThreadWatched) {
    monitor->Unwatch();
    g_mainThreadWatched = false;
  }
  g_hangMonitorStarted = false;
  g_mainWatchSuspensions = 0;
  monitor->StopThread();
}


}  // namespace

int32 ThreadPoolSizeFor(int32 processors) { return processors > 2 ? processors - 1 : 2; }

bool ThreadPoolAllowed() {
  return IsMultithreadingEnabled() && CanUseBackgroundThreads() &&
         !CommandLineHasSwitch(CurrentCommandLine(), kNoThreadPoolSwitch);
}

bool StartProcess(const char16* commandLine) {
  KEEL_CHECK_MSG(!g_started.load(std::memory_order_acquire), "the process is started twice");
  RecordMainThread();
  // Before anything of the run sets a console variable (the log file's writer does): the
  // stop puts back what the console objects hold now.
  ConsoleRegistry::Get()->BeginRun();
  InitTiming();
  WarmUpStackCapture();
  // Early, while memory is plentiful: an out-of-memory report frees it to do its work.
  ReserveOutOfMemoryBackup();
  CommandLineSet(commandLine);
  // What the process decides once per run from the command line and the configuration is
  // decided afresh from this run's.
  BeginRunOfValues();
  // A start after a StopProcess pools events again.
  SyncEventPool::Reopen();
  g_started.store(true, std::memory_order_release);
  if (!OpenLogFile()) return false;
  // The main log file and those of -LogFiles= beside the standard error or -LogFile= output.
  RegisterStartupLogDevices();
  InitSessionIdentity();
  // Before the store, whose ready broadcast runs the crash information's follow-up.
  StartCrashInformation();
  g_lastFrameCounter = ReadPerformanceCounter();
  InitializeConfigStore();
  // The levels of the configuration's log section need the store; the command line's come
  // after them and win.
  LogChannelRegistry::Get()->ApplyStartupSettings();
  LogStartupBuildInformation();
  LogPlatformFacts();
  ApplyStartupConsoleVariables();
  PurgeOldLogEntries();
  // Runs that ended without StopProcess left their records: their reports are rebuilt (naming
  // each run's log where this start moved it), the records go, and of the old reports the
  // configured number is kept.
  RestoreRecordsOfEndedRuns(&LocateEndedRunLog);
  PurgeOldCrashReports();
  // The task console settings are set by now: the scheduler reads them when it is made.
  if (!TaskScheduler::Exists()) {
    // The main thread is the scheduler's named thread 2, which takes every task when there
    // are no workers; its queue runs in each frame.
    CreateTaskScheduler()->AttachToThread(kNamedThread2);
  }
  StartThreadPool();
  StartHangMonitor();
  const OperationStatus io = StartIoServices();
  if (!io.IsSuccess()) {
    KEEL_LOG(InitLog, kLogLevelWarning, u"The read service did not start: %s", io.message);
  }
  // The built-in self-tests registered themselves when the library was loaded.
  KEEL_LOG(InitLog, kLogLevelLog, u"%d self-tests registered.", SelfTestRegistry::Get().TestCount());
  NotifyRunStopping(false);
  return true;
}

void StopProcess() {
  if (!g_started.load(std::memory_order_acquire)) return;
  CheckOnMainThread();
  NotifyRunStopping(true);
  // The monitor first: it must not report the main thread while the rest goes down.
  StopHangMonitor();
  // The read service's requests complete on the scheduler's workers and the pool's threads.
  ShutdownIoServices();
  DestroyTaskScheduler();
  StopThreadPool();
  ShutdownConfigStore();
  StopCrashInformation();
  TeardownProcessStateObject();
  UnregisterStartupLogDevices();
  CloseLogFile();
  // Once nothing of the run is left to change them, the process-wide records go back to what
  // they were at the start, so that the next start behaves as this one: the console objects
  // (those registered when the library and the program were loaded stay, with their values
  // of then), the log levels, the session identity; and the next command line is a first one.
  ConsoleRegistry::Get()->EndRun();
  LogChannelRegistry::Get()->ReturnToDeclaredLevels();
  EndSessionIdentity();
  CommandLineRenewInitialOnNextSet();
  // Last, once the log files' writer threads were joined and gave their events back: the idle
  // events are freed, and one given back later (a future kept past the stop) is deleted.
  SyncEventPool::Close();
  g_started.store(false, std::memory_order_release);
}

bool IsProcessStarted() { return g_started.load(std::memory_order_acquire); }

void RunProcessFrame() {
  AdvanceFrameCount();
  const uint64 now = ReadPerformanceCounter();
  const double elapsed = CyclesToSeconds(now - g_lastFrameCounter);
  g_lastFrameCounter = now;
  CoreTimedCallbackQueue::Get().Tick(static_cast<float>(elapsed));
  PlatformMemoryStatistics statistics;
  QueryPlatformMemoryStatistics(&statistics);
  CrashInfoMemoryRefresh(statistics);
  if (TaskScheduler* scheduler = TaskScheduler::Get()) {
    if (scheduler->CurrentThreadIndex() == static_cast<uint32>(kNamedThread2)) {
      scheduler->ProcessThreadUntilIdle(kNamedThread2);
    }
  }
  if (g_mainThreadWatched) {
    GetOrCreateHangMonitor().Heartbeat();
  } else if (g_hangMonitorStarted && IsInMainThread()) {
    BeginMainThreadWatch();
  }
}

void SuspendMainThreadHangWatch() {
  if (!g_hangMonitorStarted) return;
  ++g_mainWatchSuspensions;
  if (g_mainThreadWatched) GetOrCreateHangMonitor().SuspendWatch();
}

void ResumeMainThreadHangWatch() {
  if (!g_hangMonitorStarted) return;
  if (g_mainWatchSuspensions > 0) --g_mainWatchSuspensions;
  if (g_mainThreadWatched) GetOrCreateHangMonitor().ResumeWatch();
}

ProcessThreadsSummary GetProcessThreadsSummary() {
  ProcessThreadsSummary summary{};
  if (TaskScheduler* scheduler = TaskScheduler::Get()) {
    const TaskThreadLayout& layout = scheduler->Layout();
    summary.taskThreads = layout.numThreads;
    summary.taskWorkersPerSet = layout.threadsPerSet;
    summary.taskWorkerSets = layout.numPrioritySets;
  }
  summary.threadPoolThreads = GlobalThreadPool() != nullptr ? g_threadPoolThreads : 0;
  summary.hangMonitorRunning = g_hangMonitorStarted;
  return summary;
}

}  // namespace keel
