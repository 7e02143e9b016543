#include "keel/tasks/task_wait.h"

#include <chrono>

#include "keel/base/check.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/tasks/dependent_task.h"
#include "keel/tasks/internal/task_kinds.h"
#include "keel/tasks/internal/task_thread_state.h"
#include "keel/tasks/sync_event_pool.h"
#include "keel/tasks/task_delay_table.h"
#include "keel/tasks/task_scheduler.h"

namespace keel {
namespace {

// Runs once the nested events an event was waiting for are complete, and completes it.
class FollowUpTask final : public DependentTask {
 public:
  explicit FollowUpTask(CompletionEvent* completes) : completes_(completes) {}

  void Execute(TaskScratch* newTasks, int32 currentSelector) override {
    CompletionEvent* event = completes_;
    event->ReleaseDependentTasks(newTasks, currentSelector);
    event->Release();
    Recycle();
  }

 private:
  CompletionEvent* completes_;  // a reference
};

// When a timed wait ends.
class Deadline {
 public:
  explicit Deadline(uint32 milliseconds)
      : forever_(milliseconds == SyncEvent::kWaitForever),
        end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds)) {}

  bool IsForever() const { return forever_; }
  // What is left of the time, for an event's wait.
  uint32 Left() const {
    if (forever_) return SyncEvent::kWaitForever;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end_ - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<uint32>(left.count()) : 0;
  }

 private:
  bool forever_;
  std::chrono::steady_clock::time_point end_;
};

// The tasks a worker runs inside one of its waits may nest waits of their own, each over
// another task: once less than this share of its stack is left (three quarters) they nest no
// further over its set's tasks. The rest is left to the tasks running then and to the waits
// for what they launch, as deep as those tasks recurse.
constexpr uint64 kStackLeftForTasksNumerator = 3;
constexpr uint64 kStackLeftForTasksDenominator = 4;

}  // namespace

// The decisions of a wait, with the scheduler's and its threads' insides at hand.
class TaskWait {
 public:
  // Returns once the events are complete, the time is up, or (given a sleeper: a future's
  // wait) once the sleeper is triggered.
  static void Wait(const CompletionEventArray& events, int32 selector, const Deadline& deadline,
                   SyncEvent* sleeper);

 private:
  // A thread outside the scheduler, or one that must not touch it.
  static void Sleep(const CompletionEventArray& events, int32 creator, const Deadline& deadline,
                    SyncEvent* sleeper);
  // nested: the wait comes from a task of that queue, whose loop is under way.
  static void OnNamedThread(TaskScheduler* scheduler, NamedThreadState* named, int32 queue,
                            const CompletionEventArray& events, const Deadline& deadline,
                            bool nested);
  static void OnWorker(WorkerThreadState* self, uint32 current, const CompletionEventArray& events,
                       const Deadline& deadline);
  // The thread destroying the scheduler: nobody else may run what it waits for.
  static void WhileDestroying(TaskScheduler* scheduler, const CompletionEventArray& events);
};

void TaskWait::Wait(const CompletionEventArray& events, int32 selector, const Deadline& deadline,
                    SyncEvent* sleeper) {
  TaskThreadState* state = nullptr;
  uint32 current = kAnyWorkerThread;
  bool destroying = false;
  TaskScheduler* scheduler = TaskScheduler::ForWait(&state, &current, &destroying);
  if (scheduler == nullptr) {
    if (!AreFewEventsComplete(&events)) Sleep(events, kAnyWorkerThread, deadline, sleeper);
    return;
  }
  // From here on a thread outside the scheduler reads nothing of it: the scheduler may be
  // destroyed while it waits.
  if ((selector & kThreadIndexMask) != kAnyWorkerThread) {
    KEEL_CHECKF(static_cast<uint32>(selector & kThreadIndexMask) == (current & kThreadIndexMask),
                "waiting as thread %d from thread %u", selector & kThreadIndexMask, current);
  } else {
    KEEL_CHECK_MSG(((selector >> kWorkerSetShift) & 3) != 3, "waiting as worker set 3");
    KEEL_CHECK_MSG((selector & kLocalQueueBit) == 0, "waiting on the local queue of any worker");
  }
  if (AreFewEventsComplete(&events)) return;
  if (destroying) {
    WhileDestroying(scheduler, events);
    return;
  }
  const int32 queue = (selector >> 8) & 1;
  if (state != nullptr && state->IsNamed()) {
    auto* named = static_cast<NamedThreadState*>(state);
    // A task of the queue waits (a task queued there behind it, say): only this thread runs
    // the queue, so the wait runs it on top of that task.
    const bool nested = named->IsProcessing(queue);
    OnNamedThread(scheduler, named, queue, events, deadline, nested);
    // The loop also ends at a return request of another caller, and without task threads once
    // the queue is empty: a future's wait goes on below, and so does a nested wait, which
    // nothing else would end then.
    if ((sleeper == nullptr && !nested) || AreAllEventsComplete(&events) ||
        deadline.Left() == 0) {
      return;
    }
  }
  if (!TaskThreadsEnabled()) {
    if (AreAllEventsComplete(&events)) return;
    // A future waited for off named thread 2, which runs every task then.
    if (sleeper != nullptr && current != static_cast<uint32>(kNamedThread2)) {
      sleeper->Wait(deadline.Left());
      return;
    }
    KEEL_LOG_FATAL(TaskSchedulerLog, u"Waiting for tasks that cannot run without task threads.");
  }
  if (state != nullptr && !state->IsNamed()) {
    OnWorker(static_cast<WorkerThreadState*>(state), current, events, deadline);
    return;
  }
  Sleep(events, static_cast<int32>(current), deadline, sleeper);
}

void TaskWait::Sleep(const CompletionEventArray& events, int32 creator, const Deadline& deadline,
                     SyncEvent* sleeper) {
  if (sleeper != nullptr) {
    sleeper->Wait(deadline.Left());
    return;
  }
  ScopedWaitEvent wait;
  RunBodyWhenComplete(wait.Get(), &events, creator, kHighSetHighPriority);
}

void TaskWait::OnNamedThread(TaskScheduler* scheduler, NamedThreadState* named, int32 queue,
                             const CompletionEventArray& events, const Deadline& deadline,
                             bool nested) {
  const int32 index = named->ThreadIndex();
  const int32 selector = index | (queue << 8);
  if (deadline.IsForever() && !nested) {
    // A return task, queued here once the events are complete, ends the loop.
    DependentTaskHandle handle = internal_tasks::ReturnTaskCreate(&events, index);
    internal_tasks::LaunchReturnTask(handle, selector);
    scheduler->ProcessThreadUntilRequestReturn(selector);
    return;
  }
  // A timed wait cannot leave a return task behind, which would end a later loop, nor can a
  // nested one, whose return would end the loop under way: a trigger of the queue's wake event
  // tells it instead, and one that comes late costs a spare look.
  NamedThreadState::QueueSlot& slot = named->slots_[queue];
  KEEL_CHECK_MSG(nested || slot.running.fetch_add(1) == 0,
                 "a named thread's queue is processed twice");
  RunBodyWhenComplete(slot.wakeEvent, &events, selector, kHighSetHighPriority);
  const bool threads = TaskThreadsEnabled();
  while (!AreAllEventsComplete(&events)) {
    void* task = slot.queue.PopOrStall(0, threads);
    TaskDelayPoint();
    if (task != nullptr) {
      named->RunTask(task, selector);
      continue;
    }
    if (!threads || !slot.wakeEvent->Wait(deadline.Left())) break;
  }
  KEEL_CHECK_MSG(nested || slot.running.fetch_sub(1) == 1,
                 "a named thread's queue loop unbalanced");
}

void TaskWait::OnWorker(WorkerThreadState* self, uint32 current, const CompletionEventArray& events,
                        const Deadline& deadline) {
  // Once a wait finds its stack low, the tasks it runs keep what they launch for its set on
  // this worker (newest on top), and their waits run only what the waiting task launched, and
  // theirs: waits nest as deep as tasks wait for tasks, not one deeper for every task queued.
  const bool below = t_lowStackWorker == self;
  const auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  // A stack whose bounds the system did not tell counts as low.
  const bool lowFromHere =
      !below && (self->stackBytes_ == 0 || frame < self->stackLowest_ ||
                 frame - self->stackLowest_ <
                     self->stackBytes_ / kStackLeftForTasksDenominator * kStackLeftForTasksNumerator);
  if (lowFromHere) t_lowStackWorker = self;
  // The kept tasks of this wait: those its task launched, above what was kept when it began.
  const int32 floor = below ? self->keptFloor_ : 0;
  // The waiting task's own scratch array may be in use further up this thread's stack.
  TaskScratch scratch;
  // Wakes this worker once the events are complete, whatever it sleeps on. A wait below the
  // low point has it addressed to this worker: the set's workers may all be waiting so.
  RunBodyWhenComplete(self->wakeEvent_, &events, static_cast<int32>(current),
                      below ? kHighTaskPriorityBit | self->threadIndex_ : kHighSetHighPriority);
  bool claimed = false;
  while (!AreAllEventsComplete(&events)) {
    claimed = false;
    if (self->ModeRequested()) self->TakeProcessingMode();
    void* task = self->kept_.Count() > floor ? self->TakeKept()
                 : below                     ? self->TakeOwn()
                                             : self->NextTask(true);
    if (task == nullptr && below) {
      // Nobody else sees what this worker keeps: it goes to the set before the worker looks
      // there. What the set holds may be what this wait depends on, with every other worker
      // of the set waiting as deep: it runs on a stack of its own.
      self->ReleaseKept();
      if (void* queued = self->NextSetTask(true)) {
        self->RunOnFreshStack(queued);
        continue;
      }
    }
    if (task == nullptr) {
      const bool woken = self->wakeEvent_->Wait(deadline.Left());
      claimed = self->EndSleep();
      if (!woken) break;
      continue;
    }
    const int32 outerFloor = self->keptFloor_;
    self->keptFloor_ = self->kept_.Count();
    static_cast<DependentTask*>(task)->Execute(&scratch, self->threadIndex_);
    self->keptFloor_ = outerFloor;
  }
  if (lowFromHere) {
    t_lowStackWorker = nullptr;
    // What the tasks launched and nobody waited for.
    self->ReleaseKept();
  }
  // The last wake-up was a push's, which woke no other worker while this one was on its way:
  // the tasks it meant go to another sleeping worker instead of waiting for this one's task.
  if (claimed) self->WakeHelperIfQueued();
}

void TaskWait::WhileDestroying(TaskScheduler* scheduler, const CompletionEventArray& events) {
  ScopedWaitEvent wait;
  RunBodyWhenComplete(wait.Get(), &events, kAnyWorkerThread, kHighSetHighPriority);
  // Only this thread queues while the scheduler is destroyed: once every queue is empty,
  // what is left to do runs elsewhere, and the trigger comes from there.
  TaskScratch scratch;
  while (scheduler->RunOneQueuedTask(&scratch, false)) {
  }
}

void WaitForEvents(const CompletionEventArray& events, int32 selector) {
  TaskWait::Wait(events, selector, Deadline(SyncEvent::kWaitForever), nullptr);
}

void WaitForLaunchedTask(CompletionEvent* taskEvent, SyncEvent* completed, uint32 milliseconds) {
  if (taskEvent == nullptr) {
    completed->Wait(milliseconds);
    return;
  }
  CompletionEventArray events;
  events.Add(taskEvent);
  TaskWait::Wait(events, kAnyWorkerThread, Deadline(milliseconds), completed);
}

void RunBodyWhenComplete(SyncEvent* body, const CompletionEventArray* prerequisites,
                         int32 selector, int32 desired) {
  KEEL_CHECK_MSG(body != nullptr, "a trigger task without an event to trigger");
  if (AreFewEventsComplete(prerequisites)) {
    TaskDelayPoint();
    body->Trigger();
    return;
  }
  CompletionEvent* event =
      SetupPrerequisitesGetEvent(DependentTaskCreate(prerequisites, selector), body, desired);
  event->Release();
}

void ReleaseWaitingTasks(TaskScratch* released, int32 currentSelector) {
  for (int32 i = released->Count() - 1; i >= 0; --i) {
    static_cast<DependentTask*>((*released)[i])->PrerequisiteDone(currentSelector);
  }
  released->Reset();
}

void CompleteAfterNestedEvents(CompletionEvent* event, const CompletionEventArray* nested,
                               int32 followUpSelector, int32 currentSelector) {
  const int32 desired = ForceFollowUpSelector() ? kHighSetHighPriority : followUpSelector;
  event->AddReference();  // the follow-up task's
  auto* task = DependentTask::Make<FollowUpTask>(nested->Count(), event);
  DependentTask::Launch(task, nested, desired, currentSelector);
}

}  // namespace keel
