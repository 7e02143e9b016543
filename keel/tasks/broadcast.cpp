#include "keel/tasks/broadcast.h"

#include "keel/diagnostics/console/console_handles.h"
#include "keel/diagnostics/log_formatted.h"
#include "keel/platform/check.h"
#include "keel/platform/native_thread.h"
#include "keel/platform/performance_counter.h"
#include "keel/platform/thread_id.h"
#include "keel/platform/sync_event_pool.h"
#include "keel/startup/log_channels.h"
#include "keel/tasks/dependent_task.h"
#include "keel/tasks/task_scheduler.h"
#include "keel/tasks/well_known_threads.h"

namespace keel {
namespace {

// Workers that have not all arrived after this long are released anyway.
constexpr uint32 kArrivalWaitMs = 3000;
// A broadcast step slower than this is worth a warning.
constexpr double kSlowSeconds = 0.1;

std::atomic<int32> g_reportSlowBroadcasts{1};

void OnReportSlow(ConsoleVariable* v) { SetReportSlowBroadcasts(v->GetInt()); }

ConsoleVariableHandle g_reportSlowVariable(
    u"taskReportSlowBroadcasts", 1,
    u"Non-zero: broadcasts to all task threads that take long are logged as warnings.",
    ConsoleVariable::ChangeCallback::BindFunction(&OnReportSlow));

void WarnIfSlow(double startSeconds, const char16* what, const char16* label) {
  const double elapsed = PlatformSecondsNow() - startSeconds;
  if (elapsed > kSlowSeconds && ReportSlowBroadcasts() != 0) {
    KEEL_LOG(TaskSchedulerLog, kLogLevelWarning, u"Broadcast %s took %.1f ms (%s).", what,
             elapsed * 1000.0, label);
  }
}

class BroadcastTask final : public DependentTask {
 public:
  BroadcastTask(const BoundFunction<void(int32)>& fn, double startSeconds, const char16* label,
                std::atomic<int32>* arrivals, SyncEvent* releaseEvent, SyncEvent* callerEvent)
      : fn_(fn),
        startSeconds_(startSeconds),
        label_(label),
        arrivals_(arrivals),
        releaseEvent_(releaseEvent),
        callerEvent_(callerEvent),
        event_(CompletionEvent::Alloc()) {}

  CompletionEvent* ShareEvent() {
    event_->AddReference();
    return event_;
  }

  void Execute(TaskScratch* newTasks, int32 currentSelector) override {
    WarnIfSlow(startSeconds_, u"start", label_);
    fn_.Invoke(currentSelector);
    WarnIfSlow(startSeconds_, u"call", label_);
    if (arrivals_ != nullptr) {
      // Hold this worker until every worker has its task, so none takes two.
      if (arrivals_->fetch_sub(1, std::memory_order_acq_rel) == 1) {
        callerEvent_->Trigger();
        WarnIfSlow(startSeconds_, u"last arrival", label_);
      } else {
        releaseEvent_->Wait(SyncEvent::kWaitForever);
        WarnIfSlow(startSeconds_, u"release", label_);
      }
    }
    fn_ = BoundFunction<void(int32)>();
    event_->ReleaseDependentTasks(newTasks, currentSelector);
    Recycle();
  }

 private:
  ~BroadcastTask() override { event_->Release(); }

  BoundFunction<void(int32)> fn_;
  double startSeconds_;
  const char16* label_;
  std::atomic<int32>* arrivals_;
  SyncEvent* releaseEvent_;
  SyncEvent* callerEvent_;
  CompletionEvent* event_;
};

CompletionEvent* LaunchBroadcastTask(const BoundFunction<void(int32)>& fn, double start,
                                     const char16* label, std::atomic<int32>* arrivals,
                                     SyncEvent* releaseEvent, SyncEvent* callerEvent,
                                     int32 desired) {
  auto* task =
      DependentTask::Make<BroadcastTask>(0, fn, start, label, arrivals, releaseEvent, callerEvent);
  CompletionEvent* event = task->ShareEvent();
  DependentTask::Launch(task, nullptr, desired, kAnyWorkerThread);
  return event;
}

}  // namespace

int32 ReportSlowBroadcasts() { return g_reportSlowBroadcasts.load(std::memory_order_relaxed); }
void SetReportSlowBroadcasts(int32 value) { g_reportSlowBroadcasts.store(value); }

void BroadcastToAllThreads(bool includeWorkers, bool includeBackgroundWorkers,
                           const BoundFunction<void(int32 selector)>& fn) {
  const double start = PlatformSecondsNow();
  KEEL_CHECK_MSG(IsInMainThread(), "a broadcast to all task threads off the main thread");
  TaskScheduler* scheduler = TaskScheduler::Get();
  if (scheduler == nullptr) {
    fn.Invoke(kNamedThread2);
    return;
  }
  CompletionEventArray workerEvents;
  GrowableArray<SyncEventHandle*> releaseEvents;
  SyncEventHandle* callerEvent = nullptr;
  std::atomic<int32> arrivals{0};
  if (includeWorkers) {
    callerEvent = SyncEventPool::Acquire(false);
    const int32 perSet = scheduler->GetNumWorkerThreads();
    struct SetTarget {
      bool included;
      int32 selector;
      const char16* label;
    };
    const SetTarget sets[] = {
        {true, kAnyWorkerHighPriority, u"normal workers"},
        {EnableHighTaskSet() != 0, kHighSetHighPriority, u"high workers"},
        {includeBackgroundWorkers && EnableBackgroundTaskSet() != 0, kBackgroundSetHighPriority,
         u"background workers"},
    };
    int32 total = 0;
    for (const SetTarget& set : sets) total += set.included ? perSet : 0;
    arrivals.fetch_add(total);
    releaseEvents.SetCapacityExact(total);
    for (const SetTarget& set : sets) {
      if (!set.included) continue;
      for (int32 i = 0; i < perSet; ++i) {
        SyncEventHandle* release = SyncEventPool::Acquire(false);
        releaseEvents.Add(release);
        workerEvents.Add(LaunchBroadcastTask(fn, start, set.label, &arrivals, release,
                                             callerEvent, set.selector));
      }
    }
    KEEL_CHECK_MSG(TaskScheduler::Get() == scheduler, "the task scheduler went away");
  }
  CompletionEventArray namedEvents;
  if (IsAuxThreadThreeKnown()) {
    namedEvents.Add(LaunchBroadcastTask(fn, start, u"named thread 0", nullptr, nullptr, nullptr,
                                        kHighTaskPriorityBit | 0));
  }
  const int32 special = SpecialNamedThread();
  if (special != kNamedThread2) {
    KEEL_CHECKF(special >= 0 && special < 256, "special named thread %d", special);
    namedEvents.Add(LaunchBroadcastTask(fn, start, u"special named thread", nullptr, nullptr,
                                        nullptr, kHighTaskPriorityBit | special));
  }
  if (scheduler->IsThreadProcessingTasks(1)) {
    namedEvents.Add(LaunchBroadcastTask(fn, start, u"named thread 1", nullptr, nullptr, nullptr,
                                        kHighTaskPriorityBit | 1));
  }

  fn.Invoke(kNamedThread2Local);

  if (includeWorkers) {
    if (!callerEvent->Wait(kArrivalWaitMs)) {
      KEEL_LOG(TaskSchedulerLog, kLogLevelLog,
               u"Not every task worker took its broadcast task within %u ms.", kArrivalWaitMs);
    }
    for (SyncEventHandle* release : releaseEvents) release->Trigger();
    const double waitStart = PlatformSecondsNow();
    // The caller waits as the named thread it is (running its queue), else by sleeping.
    const bool onThread2 = scheduler->CurrentThreadIndex() == static_cast<uint32>(kNamedThread2);
    scheduler->WaitUntilTasksComplete(workerEvents,
                                      onThread2 ? kNamedThread2Local : kAnyWorkerThread);
    WarnIfSlow(waitStart, u"wait for the workers", u"caller");
  }
  const double namedStart = PlatformSecondsNow();
  for (int32 i = 0; i < namedEvents.Count(); ++i) {
    if (!namedEvents[i]->IsComplete()) {
      SleepSeconds(0.0f);
      i = -1;
    }
  }
  WarnIfSlow(namedStart, u"wait for the named threads", u"caller");
  for (SyncEventHandle* release : releaseEvents) SyncEventPool::Release(release);
  SyncEventPool::Release(callerEvent);
  WarnIfSlow(start, u"as a whole", u"caller");
  for (CompletionEvent* event : workerEvents) event->Release();
  for (CompletionEvent* event : namedEvents) event->Release();
}

}  // namespace keel
