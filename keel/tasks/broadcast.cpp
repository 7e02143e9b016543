/*
 * Launches one task per target thread, runs the function on the calling thread too, and waits
 * until all of those tasks are complete. Worker tasks share a countdown whose last call triggers
 * an event, so the caller can log a warning while it waits; named threads are polled through their
 * completion events. The tasks point into the caller's stack frame, so no path may leave the
 * broadcast while one of them is unfinished. Exceptions are therefore kept on every thread and the
 * first is rethrown as the last step.
 */
#include "keel/tasks/broadcast.h"

#include "keel/base/check.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/base/native_thread.h"
#include "keel/base/performance_counter.h"
#include "keel/base/thread_id.h"
#include "keel/diagnostics/console/console_handles.h"
#include "keel/tasks/dependent_task.h"
#include "keel/tasks/first_exception.h"
#include "keel/tasks/sync_event_pool.h"
#include "keel/tasks/task_scheduler.h"
#include "keel/tasks/well_known_threads.h"

namespace keel {
namespace {

// A worker that has not run the function after this long is reported, and waited for again.
constexpr uint32 kArrivalWaitMs = 3000;
// A broadcast step slower than this is worth a warning.
constexpr double kSlowSeconds = 0.1;

// Console changes arrive here through OnReportSlow. Setting the value from code changes this flag
// alone, not the console variable.
std::atomic<int32> g_reportSlowBroadcasts{1};

void OnReportSlow(ConsoleVariable* v) { SetReportSlowBroadcasts(v->GetInt()); }

ConsoleVariableHandle g_reportSlowVariable(
    u"taskReportSlowBroadcasts", 1,
    u"Non-zero: broadcasts to all task threads that take long are logged as warnings.",
    ConsoleVariable::ChangeCallback::BindFunction(&OnReportSlow));

// Tasks pass the broadcast's start, so time spent queued counts too: 80 ms in the queue and a 30
// ms call give no warning for "start" but one of 110 ms for "call".
void WarnIfSlow(double startSeconds, const char16* what, const char16* label) {
  const double elapsed = PlatformSecondsNow() - startSeconds;
  if (elapsed > kSlowSeconds && ReportSlowBroadcasts() != 0) {
    KEEL_LOG(TaskSchedulerLog, kLogLevelWarning, u"Broadcast %s took %.1f ms (%s).", what,
             elapsed * 1000.0, label);
  }
}

// One thread's share of a broadcast. It has its own copy of the function but borrows the counter,
// the event and the exception holder, which must outlive it.
class BroadcastTask final : public EventTask {
 public:
  // pending: the workers' count of calls still to come, and lastEvent, triggered by the last
  // of them (both null for a named thread); thrown keeps the first exception of a call.
  BroadcastTask(const BoundFunction<void(int32)>& fn, double startSeconds, const char16* label,
                std::atomic<int32>* pending, SyncEvent* lastEvent, FirstException* thrown)
      : fn_(fn),
        startSeconds_(startSeconds),
        label_(label),
        pending_(pending),
        lastEvent_(lastEvent),
        thrown_(thrown) {}

  void Execute(TaskScratch* newTasks, int32 currentSelector) override {
    WarnIfSlow(startSeconds_, u"start", label_);
    try {
      fn_.Invoke(currentSelector);
    } catch (...) {
      // An exception leaving here would skip the countdown and Finish, and the caller would wait
      // forever.
      thrown_->Keep();
    }
    WarnIfSlow(startSeconds_, u"call", label_);
    // fetch_sub returns the value before the subtraction, so of three workers, which see 3, 2 and
    // 1, the one that sees 1 made the last call.
    if (pending_ != nullptr && pending_->fetch_sub(1, std::memory_order_acq_rel) == 1) {
      lastEvent_->Trigger();
      WarnIfSlow(startSeconds_, u"last call", label_);
    }
    // Drops this copy of the function, with whatever it captured, before Finish lets the caller go
    // on.
    fn_ = BoundFunction<void(int32)>();
    Finish(newTasks, currentSelector);
  }

 private:
  BoundFunction<void(int32)> fn_;
  double startSeconds_;
  const char16* label_;
  std::atomic<int32>* pending_;
  SyncEvent* lastEvent_;
  FirstException* thrown_;
};

CompletionEvent* LaunchBroadcastTask(const BoundFunction<void(int32)>& fn, double start,
                                     const char16* label, std::atomic<int32>* pending,
                                     SyncEvent* lastEvent, FirstException* thrown, int32 desired) {
  auto* task =
      DependentTask::Make<BroadcastTask>(0, fn, start, label, pending, lastEvent, thrown);
  // Taken before Launch, since the task may already be running, or done, when Launch returns. The
  // caller owes the event a Release.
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
  // The first exception of a call, on whichever thread: rethrown here once every call is over.
  FirstException thrown;
  CompletionEventArray workerEvents;
  SyncEventHandle* lastCallEvent = nullptr;
  std::atomic<int32> pending{0};
  int32 workerCount = 0;
  if (includeWorkers) {
    // Each worker's task is addressed to that worker, so none can take two and a busy one
    // gets its own when it is free.
    struct SetTarget {
      bool included;
      int32 logicalSet;
      const char16* label;
    };
    // The normal set is in whenever workers are; the background set needs both the caller's
    // request and its own setting.
    const SetTarget sets[] = {
        {true, 0, u"normal workers"},
        {EnableHighTaskSet() != 0, 1, u"high workers"},
        {includeBackgroundWorkers && EnableBackgroundTaskSet() != 0, 2, u"background workers"},
    };
    // Paused workers too: a held worker runs the tasks addressed to it alone.
    const int32 perSet = scheduler->Layout().threadsPerSet;
    int32 targets[kMaxTaskThreads];
    const char16* labels[kMaxTaskThreads];
    for (const SetTarget& set : sets) {
      for (int32 position = 0; set.included && position < perSet; ++position) {
        const int32 index = scheduler->WorkerIndexOf(set.logicalSet, position);
        if (index < 0) break;
        targets[workerCount] = index;
        labels[workerCount++] = set.label;
      }
    }
    lastCallEvent = SyncEventPool::Acquire(false);
    // The full count must be in place before the first launch. Counting up per launch would let a
    // quick first worker go from 1 to 0 and trigger the event too early.
    pending.store(workerCount);
    workerEvents.SetCapacityExact(workerCount);
    for (int32 i = 0; i < workerCount; ++i) {
      workerEvents.Add(LaunchBroadcastTask(fn, start, labels[i], &pending, lastCallEvent,
                                           &thrown, kHighTaskPriorityBit | targets[i]));
    }
    KEEL_CHECK_MSG(TaskScheduler::Get() == scheduler, "the task scheduler went away");
  }
  CompletionEventArray namedEvents;
  if (IsAuxThreadThreeKnown()) {
    namedEvents.Add(LaunchBroadcastTask(fn, start, u"named thread 0", nullptr, nullptr, &thrown,
                                        kHighTaskPriorityBit | 0));
  }
  const int32 special = SpecialNamedThread();
  // The caller's own call below already covers thread 2, so a task for it would run the function
  // there twice.
  if (special != kNamedThread2) {
    KEEL_CHECKF(special >= 0 && special < 256, "special named thread %d", special);
    namedEvents.Add(LaunchBroadcastTask(fn, start, u"special named thread", nullptr, nullptr,
                                        &thrown, kHighTaskPriorityBit | special));
  }
  // A thread that is not processing its queue would leave the task lying there and the caller
  // polling without end.
  if (scheduler->IsThreadProcessingTasks(1)) {
    namedEvents.Add(LaunchBroadcastTask(fn, start, u"named thread 1", nullptr, nullptr, &thrown,
                                        kHighTaskPriorityBit | 1));
  }

  try {
    fn.Invoke(kNamedThread2Local);
  } catch (...) {
    thrown.Keep();
  }

  if (includeWorkers) {
    // With no targets nothing would trigger the event, so the wait is skipped.
    while (workerCount > 0 && !lastCallEvent->Wait(kArrivalWaitMs)) {
      KEEL_LOG(TaskSchedulerLog, kLogLevelWarning,
               u"%d of %d task workers have not run the broadcast yet after %.1f s; waiting on.",
               pending.load(std::memory_order_acquire), workerCount,
               PlatformSecondsNow() - start);
    }
    const double waitStart = PlatformSecondsNow();
    // The caller waits as the named thread it is (running its queue), else by sleeping.
    const bool onThread2 = scheduler->CurrentThreadIndex() == static_cast<uint32>(kNamedThread2);
    // The event fires inside the last Execute, before Finish. Waiting for the tasks themselves
    // makes sure none still uses the event or this frame.
    scheduler->WaitUntilTasksComplete(workerEvents,
                                      onThread2 ? kNamedThread2Local : kAnyWorkerThread);
    WarnIfSlow(waitStart, u"wait for the workers", u"caller");
  }
  const double namedStart = PlatformSecondsNow();
  for (int32 i = 0; i < namedEvents.Count(); ++i) {
    if (!namedEvents[i]->IsComplete()) {
      SleepSeconds(0.0f);
      // The loop's increment turns -1 into 0, so polling starts over from the first event and ends
      // after a pass that finds all complete.
      i = -1;
    }
  }
  WarnIfSlow(namedStart, u"wait for the named threads", u"caller");
  SyncEventPool::Release(lastCallEvent);
  WarnIfSlow(start, u"as a whole", u"caller");
  for (CompletionEvent* event : workerEvents) event->Release();
  for (CompletionEvent* event : namedEvents) event->Release();
  // Comes last because it may throw: by now the events are released and no task refers to this
  // frame.
  thrown.RethrowIfCaught();
}

}  // namespace keel
