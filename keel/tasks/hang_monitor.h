// HangMonitor: watches the threads that ask to be watched and reports a thread that has made
// no progress for longer than the configured time, once per distinct call stack; the thread
// monitor beside it, and the hang-monitor settings.
#pragma once

#include <atomic>

#include "keel/base/lock.h"
#include "keel/base/types.h"
#include "keel/containers/growable_array.h"
#include "keel/containers/hash_map.h"
#include "keel/strings/wide_string.h"
#include "keel/tasks/clamped_clock.h"

namespace keel {

class ThreadObject;

// The settings, from the "HangMonitor" section of the main configuration file.
struct HangMonitorSettings {
  double checkIntervalSeconds = 1.0;  // "CheckIntervalSeconds": how often the monitor looks
  double hangSeconds = 30.0;          // "HangSeconds": no progress for this long is a hang
  double secondaryHangSeconds = 0.0;  // "SecondaryHangSeconds": a hang this long is reported
                                      // again, whatever its stack; 0: never
  bool hangIsFatal = false;           // "HangIsFatal": a reported hang ends the process
};
// Durations below these are raised to them, with a warning on the hang monitor's channel.
inline constexpr double kMinimumCheckIntervalSeconds = 1.0;
inline constexpr double kMinimumHangSeconds = 5.0;
// Applies the rules to settings as read: positive values below the minimums are raised.
HangMonitorSettings ApplyHangMonitorRules(const HangMonitorSettings& read);

// The text of one reported hang, built from the thread's name and frame texts: each frame on a
// line of its own until the stack text holds 512 characters or more.
WideString BuildHangReportText(const WideString& threadName, double hungSeconds,
                               const GrowableArray<WideString>& frameTexts);

class HangMonitor {
 public:
  // The stack of a hung thread, and the thread's name.
  struct Report {
    uint32 threadId;
    WideString threadName;
    double hungSeconds;
    GrowableArray<uint64> frames;
    WideString text;
  };

  // Reads the settings; durations are 0 (nothing is reported) when both are 0 or the command
  // line carries -nohangmonitor.
  HangMonitor();
  ~HangMonitor();
  HangMonitor(const HangMonitor&) = delete;
  HangMonitor& operator=(const HangMonitor&) = delete;

  void ReadSettings();
  void ApplySettings(const HangMonitorSettings& settings);
  double HangSeconds() const { return scaledHangSeconds_.load(std::memory_order_relaxed); }
  double SecondaryHangSeconds() const {
    return scaledSecondaryHangSeconds_.load(std::memory_order_relaxed);
  }
  // Stretches both durations (a slow build, a debugger session).
  void SetTimeScale(double scale);

  // The calling thread is watched from now on; Heartbeat tells the monitor it made progress.
  // Watch again (nested) counts; each Unwatch undoes one.
  void Watch();
  void Heartbeat();
  void Unwatch();
  // The calling thread is watched and not held back by SuspendWatch.
  bool IsCallerWatched();
  // The calling thread is not watched until ResumeWatch (nested); its time starts afresh then.
  void SuspendWatch();
  void ResumeWatch();
  // Brackets the failure reporter puts around a stack capture; they do nothing. Also met as
  // Suspend and Resume.
  void Pause(bool) {}
  void Resume(bool) {}

  // A flag and a count that other threads raise for the monitor, each step one sequentially
  // consistent atomic operation. SetFlag and ClearFlagAndIncrementCounter answer the flag's
  // previous value; the latter clears the flag first, so another thread may see it cleared
  // before the count has risen. The count wraps at the 32-bit limit.
  int32 SetFlag() { return flagWord_.exchange(1, std::memory_order_seq_cst); }
  void IncrementCounter() { counter_.fetch_add(1, std::memory_order_seq_cst); }
  int32 ClearFlagAndIncrementCounter() {
    const int32 previous = flagWord_.exchange(0, std::memory_order_seq_cst);
    IncrementCounter();
    return previous;
  }
  int32 Flag() const { return flagWord_.load(std::memory_order_seq_cst); }
  uint32 Counter() const { return counter_.load(std::memory_order_seq_cst); }

  // Starts the monitor's thread (with threads only); it checks every checkIntervalSeconds.
  void StartThread();
  void StopThread();
  // One check: every watched thread without progress for longer than the hang time is
  // reported. Returns the number of reports made.
  int32 CheckNow();

  // Reports the thread: once per distinct stack of a thread (and again after it made
  // progress). A thread that does not answer the stack capture is reported without frames.
  // Returns whether a report was made.
  bool ReportHang(double hungSeconds, uint32 threadId);
  // The reports made, oldest first (kept for the last 16).
  GrowableArray<Report> RecentReports();

  // Logs the seconds at error level.
  static void LogSeconds(double seconds);

 private:
  struct Watched {
    uint32 threadId;
    int32 depth;       // Watch nesting
    int32 suspended;   // Suspend nesting
    double lastProgress;
    bool reported;           // since the last progress
    bool reportedSecondary;  // since the last progress
  };

  class MonitorThread;

  Lock lock_;
  HashMap<uint32, Watched> watchedThreads_;
  Lock reportLock_;
  GrowableArray<Report> reports_;
  std::atomic<double> hangSeconds_{0};
  std::atomic<double> scaledHangSeconds_{0};
  std::atomic<double> secondaryHangSeconds_{0};
  std::atomic<double> scaledSecondaryHangSeconds_{0};
  std::atomic<double> checkIntervalSeconds_{1.0};
  std::atomic<double> timeScale_{1.0};
  uint32 lastReportedStackHash_ = 0;
  uint32 lastReportedThreadId_ = 0xFFFFFFFFu;
  bool hangIsFatal_ = false;
  ClampedClock clock_;
  MonitorThread* monitorThread_ = nullptr;
  ThreadObject* thread_ = nullptr;
  std::atomic<uint32> counter_{0};
  std::atomic<int32> flagWord_{0};
};

// The process's monitor, made on the first call; null from the second form until then.
HangMonitor& GetOrCreateHangMonitor();
HangMonitor* GetHangMonitorIfCreated();
// Whether the command line allows the hang monitor (no -nohangmonitor), decided once per run.
bool IsHangMonitorAllowed();

// The smaller monitor the failure reporter uses: its clock, and a pause around stack captures.
class ThreadMonitor {
 public:
  ThreadMonitor();
  ThreadMonitor(const ThreadMonitor&) = delete;
  ThreadMonitor& operator=(const ThreadMonitor&) = delete;

  double GetElapsedSeconds() const;
  // Brackets around a stack capture; they do nothing. Also met as Suspend and Resume.
  void Pause() {}
  void Resume() {}

 private:
  Lock lock_;
  ClampedClock clock_;
};
ThreadMonitor& GetOrCreateThreadMonitor();
ThreadMonitor* GetThreadMonitorIfCreated();

}  // namespace keel
