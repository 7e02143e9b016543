/*
 * Finds threads that have stopped making progress and logs their call stacks. Watched threads
 * register themselves and refresh a time stamp under lock_; CheckNow, run at intervals by the
 * monitor thread or called directly, compares those stamps with the scaled limits, collects the
 * overdue threads and then passes them to ReportHang, which works under reportLock_. The two locks
 * are taken one after the other, not nested, so heartbeats do not wait for stack captures.
 * Durations flow from the configuration through the minimum rules into atomics that the checks
 * read.
 */
#include "keel/tasks/hang_monitor.h"

#include <algorithm>

#include "keel/base/check.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/base/native_thread.h"
#include "keel/base/stack_trace.h"
#include "keel/base/sync_event.h"
#include "keel/base/thread_id.h"
#include "keel/base/thread_stack_sampler.h"
#include "keel/platform/command_line_switches.h"
#include "keel/platform/main_settings_reader.h"
#include "keel/platform/per_run_value.h"
#include "keel/platform/run_time_switches.h"
#include "keel/strings/string_format.h"
#include "keel/strings/string_hash.h"
#include "keel/tasks/runnable.h"
#include "keel/tasks/thread_object.h"
#include "keel/tasks/thread_registry.h"

namespace keel {
namespace {

constexpr const char16* kSection = u"HangMonitor";
constexpr const char16* kNoHangMonitorSwitch = u"nohangmonitor";
constexpr const char16* kNoHangDialogSwitch = u"nohangdialog";
// The clock never advances by more than this per update, so a stop in a debugger is no hang.
constexpr double kClockStepSeconds = 2.0;
constexpr int32 kMaxFrames = 100;
constexpr int32 kStackTextLimit = 512;
constexpr int32 kKeptReports = 16;

std::atomic<HangMonitor*> g_hangMonitor{nullptr};
std::atomic<ThreadMonitor*> g_threadMonitor{nullptr};

// Makes a monitor once and publishes it for the if-created queries.
template <typename Monitor>
Monitor* MakeOnce(std::atomic<Monitor*>* published, const char* second) {
  // Both callers run this from the initializer of a function-local static, which the language
  // executes once even when threads race. The release store pairs with the acquire load in the
  // if-created queries, so a thread that sees the pointer also sees the finished object.
  KEEL_CHECK_MSG(published->load() == nullptr, second);
  auto* made = new Monitor;
  published->store(made, std::memory_order_release);
  return made;
}

// A checksum of the frames' bytes, seed 0.
uint32 FramesHash(const uint64* frames, int32 count) {
  uint32 hash = 0;
  for (int32 i = 0; i < count; ++i) {
    for (int32 shift = 0; shift < 64; shift += 16) {
      // The low bit is forced on because a zero unit would end the one-character string before it
      // was hashed. A frame of 0x12340 gives the units 0x2341, 1, 1 and 1.
      const char16 unit[2] = {static_cast<char16>(((frames[i] >> shift) & 0xffff) | 1), 0};
      hash = StringCrc32(unit, hash);
    }
  }
  return hash;
}

double RaiseWithWarning(double value, double minimum, const char16* what) {
  if (value > 0 && value < minimum) {
    KEEL_LOG(SystemLog, kLogLevelWarning,
             u"Hang monitor: %s of %.3f seconds is too short; %.3f is used.", what, value,
             minimum);
    return minimum;
  }
  return value;
}

}  // namespace

// Looks at the watched threads every check interval until it is stopped.
class HangMonitor::MonitorThread final : public Runnable {
 public:
  explicit MonitorThread(HangMonitor* monitor)
      : monitor_(monitor), stop_(CreateSyncEvent(true)) {}
  ~MonitorThread() override { delete stop_; }

  uint32 Run() override {
    for (;;) {
      // Read again each round, so a changed interval takes effect from the next wait. The floor of
      // 0.001 turns a zero or negative interval into a wait of 1 ms, which avoids converting a
      // negative number to unsigned; 2.5 seconds gives 2500 ms.
      const double interval = monitor_->checkIntervalSeconds_.load(std::memory_order_relaxed);
      const uint32 ms = static_cast<uint32>(std::max(interval, 0.001) * 1000.0);
      if (stop_->Wait(ms)) return 0;
      monitor_->CheckNow();
    }
  }
  void Stop() override { stop_->Trigger(); }

 private:
  HangMonitor* monitor_;
  SyncEvent* stop_;
};

HangMonitorSettings ApplyHangMonitorRules(const HangMonitorSettings& read) {
  HangMonitorSettings used = read;
  used.checkIntervalSeconds =
      RaiseWithWarning(read.checkIntervalSeconds, kMinimumCheckIntervalSeconds, u"the interval");
  used.hangSeconds = RaiseWithWarning(read.hangSeconds, kMinimumHangSeconds, u"the hang time");
  used.secondaryHangSeconds = RaiseWithWarning(read.secondaryHangSeconds, kMinimumHangSeconds,
                                               u"the second hang time");
  return used;
}

WideString BuildHangReportText(const WideString& threadName, double hungSeconds,
                               const GrowableArray<WideString>& frameTexts) {
  WideString stack;
  for (const WideString& frame : frameTexts) {
    // The length is tested before a frame is added, so the line that crosses the limit is kept
    // whole and the text can end up longer than the limit.
    if (stack.Len() >= kStackTextLimit) break;
    stack.AppendFormatted(u"  %s\r\n", frame.Chars());
  }
  return StringFormat(u"Hang detected on thread %s (%.1f seconds without progress):\r\n%s\r\n",
                      threadName.Chars(), hungSeconds, stack.Chars());
}

bool IsHangMonitorAllowed() {
  static PerRunValue forbidden;
  return !SwitchPresentInRun(forbidden, kNoHangMonitorSwitch);
}

HangMonitor::HangMonitor() {
  clock_.Init(kClockStepSeconds);
  ReadSettings();
}

// The monitor thread reaches this object through a plain pointer, so it has to end before the
// members are destroyed.
HangMonitor::~HangMonitor() { StopThread(); }

void HangMonitor::ReadSettings() {
  HangMonitorSettings settings;
  // Without a reader the defaults of the settings struct apply: a check each second, a hang after
  // 30 seconds and no second report.
  if (MainSettingsReader* reader = GetMainSettingsReader()) {
    reader->GetDouble(kSection, u"CheckIntervalSeconds", &settings.checkIntervalSeconds);
    reader->GetDouble(kSection, u"HangSeconds", &settings.hangSeconds);
    reader->GetDouble(kSection, u"SecondaryHangSeconds", &settings.secondaryHangSeconds);
    reader->GetBool(kSection, u"HangIsFatal", &settings.hangIsFatal);
  }
  ApplySettings(ApplyHangMonitorRules(settings));
}

void HangMonitor::ApplySettings(const HangMonitorSettings& settings) {
  double hang = settings.hangSeconds;
  double secondary = settings.secondaryHangSeconds;
  // One positive limit is enough to keep checking: with hang 0 and secondary 60, only the
  // secondary report is made.
  if (!IsHangMonitorAllowed() || (hang <= 0 && secondary <= 0)) {
    hang = 0;
    secondary = 0;
  }
  checkIntervalSeconds_.store(settings.checkIntervalSeconds);
  hangSeconds_.store(hang);
  secondaryHangSeconds_.store(secondary);
  hangIsFatal_ = settings.hangIsFatal;
  SetTimeScale(timeScale_.load());
}

void HangMonitor::SetTimeScale(double scale) {
  timeScale_.store(scale);
  // The scale is applied to the unscaled durations, so a new scale replaces the old one instead of
  // multiplying it: 30 seconds scaled by 2 and later by 3 is 90, not 180. ApplySettings relies on
  // this to refresh the scaled values after storing new durations.
  scaledHangSeconds_.store(hangSeconds_.load() * scale);
  scaledSecondaryHangSeconds_.store(secondaryHangSeconds_.load() * scale);
}

void HangMonitor::Watch() {
  const uint32 id = CurrentThreadId();
  ScopedLock hold(lock_);
  // A nested call only deepens the count; it does not count as progress and leaves the time stamp
  // alone.
  if (Watched* watched = watchedThreads_.Find(id)) {
    ++watched->depth;
    return;
  }
  watchedThreads_.Add(id, Watched{id, 1, 0, clock_.GetSeconds(), false, false});
}

void HangMonitor::Heartbeat() {
  const uint32 id = CurrentThreadId();
  ScopedLock hold(lock_);
  if (Watched* watched = watchedThreads_.Find(id)) {
    watched->lastProgress = clock_.GetSeconds();
    // Clearing both marks lets CheckNow pick the thread up again if it stalls once more.
    watched->reported = false;
    watched->reportedSecondary = false;
  }
}

void HangMonitor::Unwatch() {
  const uint32 id = CurrentThreadId();
  ScopedLock hold(lock_);
  Watched* watched = watchedThreads_.Find(id);
  KEEL_CHECK_MSG(watched != nullptr, "a thread that is not watched leaves the hang monitor");
  if (--watched->depth == 0) watchedThreads_.Remove(id);
}

bool HangMonitor::IsCallerWatched() {
  ScopedLock hold(lock_);
  const Watched* watched = watchedThreads_.Find(CurrentThreadId());
  return watched != nullptr && watched->suspended == 0;
}

void HangMonitor::SuspendWatch() {
  ScopedLock hold(lock_);
  if (Watched* watched = watchedThreads_.Find(CurrentThreadId())) ++watched->suspended;
}

void HangMonitor::ResumeWatch() {
  ScopedLock hold(lock_);
  if (Watched* watched = watchedThreads_.Find(CurrentThreadId())) {
    KEEL_CHECK_MSG(watched->suspended > 0, "the hang monitor resumed more often than suspended");
    // Only the outermost resume restarts the time, so the suspended period is not counted as idle.
    if (--watched->suspended == 0) watched->lastProgress = clock_.GetSeconds();
  }
}

void HangMonitor::StartThread() {
  if (thread_ != nullptr || !IsMultithreadingEnabled()) return;
  monitorThread_ = new MonitorThread(this);
  thread_ = ThreadObject::Create(monitorThread_, u"HangMonitor");
  // On failure both pointers are null again, so a later StartThread can try anew.
  if (thread_ == nullptr) {
    delete monitorThread_;
    monitorThread_ = nullptr;
  }
}

void HangMonitor::StopThread() {
  if (thread_ == nullptr) return;
  thread_->Kill(true);
  delete thread_;
  thread_ = nullptr;
  // The runnable goes last because the thread object was created to run it.
  delete monitorThread_;
  monitorThread_ = nullptr;
}

int32 HangMonitor::CheckNow() {
  const double hang = HangSeconds();
  const double secondary = SecondaryHangSeconds();
  if (hang <= 0 && secondary <= 0) return 0;
  struct Due {
    uint32 id;
    double seconds;
    bool again;  // the second report, whatever the stack
  };
  GrowableArray<Due> due;
  {
    ScopedLock hold(lock_);
    // Moves the clock on by at most kClockStepSeconds, so a ten-minute stop between two checks
    // adds 2 seconds of idle time, not 600.
    clock_.Update();
    const double now = clock_.GetSeconds();
    for (auto& pair : watchedThreads_) {
      Watched& watched = pair.value;
      if (watched.suspended != 0) continue;
      const double idle = now - watched.lastProgress;
      // At most one report is queued per thread and check. With limits of 30 and 60 seconds, a
      // thread first seen idle for 70 is queued here now and under the secondary limit at the next
      // check, if it is still idle.
      if (hang > 0 && idle > hang && !watched.reported) {
        watched.reported = true;
        due.Add({watched.threadId, idle, false});
      } else if (secondary > 0 && idle > secondary && !watched.reportedSecondary) {
        watched.reportedSecondary = true;
        due.Add({watched.threadId, idle, true});
      }
    }
  }
  int32 reports = 0;
  for (const Due& item : due) {
    // The second report is wanted even for an unchanged stack, so the remembered thread id is
    // reset; otherwise ReportHang would drop it as a repeat.
    if (item.again) {
      ScopedLock hold(reportLock_);
      lastReportedThreadId_ = 0xFFFFFFFFu;
    }
    reports += ReportHang(item.seconds, item.id) ? 1 : 0;
  }
  return reports;
}

bool HangMonitor::ReportHang(double hungSeconds, uint32 threadId) {
  ScopedLock hold(reportLock_);
  Report report;
  report.threadId = threadId;
  report.hungSeconds = hungSeconds;
  uint64 frames[kMaxFrames] = {};
  const int32 count = threadId == CurrentThreadId()
                          ? CaptureCallStack(frames, kMaxFrames, 1)
                          : CaptureThreadCallStack(threadId, frames, kMaxFrames);
  const uint32 hash = FramesHash(frames, count);
  // Both parts must match, so equal stacks of two threads give two reports. This also covers
  // captures without frames, whose hash is 0: the initial thread id differs from an ordinary one,
  // so the first such report is not mistaken for a repeat.
  if (hash == lastReportedStackHash_ && threadId == lastReportedThreadId_) return false;
  lastReportedStackHash_ = hash;
  lastReportedThreadId_ = threadId;

  GrowableArray<WideString> frameTexts;
  for (int32 i = 0; i < count; ++i) {
    report.frames.Add(frames[i]);
    char text[1024] = {};
    ProgramCounterToText(i, frames[i], text, sizeof(text));
    frameTexts.Add(WideString(text));
  }
  report.threadName = ThreadNameById(threadId);
  if (report.threadName.IsEmpty()) report.threadName = StringFormat(u"Thread %u", threadId);
  KEEL_LOG(SystemLog, kLogLevelError, u"Hang detected on thread %s: %.1f seconds.",
           report.threadName.Chars(), hungSeconds);
  for (const WideString& frame : frameTexts) {
    KEEL_LOG(SystemLog, kLogLevelError, u"  %s", frame.Chars());
  }
  report.text = BuildHangReportText(report.threadName, hungSeconds, frameTexts);
  KEEL_LOG(SystemLog, kLogLevelError, u"%s", report.text.Chars());
  // The oldest entry makes room first, so the list holds at most kKeptReports.
  if (reports_.Count() == kKeptReports) reports_.RemoveAt(0);
  reports_.Add(std::move(report));
  if (hangIsFatal_) {
    static PerRunValue quiet;
    if (!SwitchPresentInRun(quiet, kNoHangDialogSwitch)) {
      KEEL_LOG(SystemLog, kLogLevelError,
               u"The application stopped responding and will be closed.");
    }
    SetPendingFatalKind(4);
    KEEL_LOG_FATAL(SystemLog, u"Hang on thread %u is fatal.", threadId);
  }
  return true;
}

GrowableArray<HangMonitor::Report> HangMonitor::RecentReports() {
  // The caller receives a copy made under the lock and can read it while new reports are added.
  ScopedLock hold(reportLock_);
  return reports_;
}

void HangMonitor::LogSeconds(double seconds) {
  KEEL_LOG(SystemLog, kLogLevelError, u"Hang monitor: %.3f seconds.", seconds);
}

HangMonitor& GetOrCreateHangMonitor() {
  static HangMonitor* monitor = MakeOnce(&g_hangMonitor, "a second hang monitor");
  return *monitor;
}

HangMonitor* GetHangMonitorIfCreated() { return g_hangMonitor.load(std::memory_order_acquire); }

ThreadMonitor::ThreadMonitor() { clock_.Init(kClockStepSeconds); }

double ThreadMonitor::GetElapsedSeconds() const { return clock_.GetSeconds(); }

ThreadMonitor& GetOrCreateThreadMonitor() {
  static ThreadMonitor* monitor = MakeOnce(&g_threadMonitor, "a second thread monitor");
  return *monitor;
}

ThreadMonitor* GetThreadMonitorIfCreated() {
  return g_threadMonitor.load(std::memory_order_acquire);
}

}  // namespace keel
