/*
 * Carries a task from creation to recycling. A creation function makes the task with a pending
 * count of its prerequisites plus one hold; the matching setup function stores the work in it and
 * calls Launch, which subscribes it to the open events and drops the hold. Whoever takes the count
 * to zero, Launch or a completing event through PrerequisiteDone, queues the task or runs it on
 * the spot. Execute then does the work, completes the task's event if it has one, and gives the
 * block back, so a launched task must not be touched by its launcher.
 */
#include "keel/tasks/dependent_task.h"

#include "keel/base/check.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/base/memory_block_operations.h"
#include "keel/tasks/first_exception.h"
#include "keel/tasks/internal/task_kinds.h"
#include "keel/tasks/per_thread_bundle_pool.h"
#include "keel/tasks/task_scheduler.h"

namespace keel {

// The function-local static is initialised once even when several threads make the first call
// together.
PerThreadBundlePool& DependentTaskPool::Get() {
  static PerThreadBundlePool* pool = new PerThreadBundlePool(DependentTask::kBlockSize);
  return *pool;
}

void TaskWarning(const char16* text) {
  // The text goes through "%s" rather than serving as the format, so a percent sign in it is
  // printed as it stands.
  KEEL_LOG(TaskSchedulerLog, kLogLevelWarning, u"%s", text);
}

namespace {

// A function task has nobody to hand an exception to: whichever thread runs it (a worker, a
// named thread in its frame, the launching thread when no scheduler takes the task), the
// exception is logged with its text and the process ends, the same on every thread.
[[noreturn]] void EndOnTaskFunctionException() {
  EndProcessOnEscapedException(u"A task's function");
}

// The platform event is triggered before the completion event completes, so a thread woken by the
// first may still find the second open.
class TriggerTask final : public EventTask {
 public:
  void Execute(TaskScratch* newTasks, int32 currentSelector) override {
    FetchEvent();
    body_->Trigger();
    Finish(newTasks, currentSelector);
  }
  SyncEvent* body_ = nullptr;
};

class FunctionTask final : public EventTask {
 public:
  void Execute(TaskScratch* newTasks, int32 currentSelector) override {
    KEEL_CHECK_MSG(function_.IsBound(), "a function task without a function");
    FetchEvent();
    try {
      function_.Invoke();
    } catch (...) {
      EndOnTaskFunctionException();
    }
    // Drops the function and what it captured before the event completes, so whoever waits on the
    // event does not race with the destruction of the captures.
    function_ = BoundFunction<void()>();
    Finish(newTasks, currentSelector);
  }
  BoundFunction<void()> function_;
};

// The fire-and-forget kind: no event.
class PlainFunctionTask final : public DependentTask {
 public:
  explicit PlainFunctionTask(BoundFunction<void()>&& function) : function_(std::move(function)) {}
  void Execute(TaskScratch*, int32) override {
    KEEL_CHECK_MSG(function_.IsBound(), "a function task without a function");
    try {
      function_.Invoke();
    } catch (...) {
      EndOnTaskFunctionException();
    }
    // The function is destroyed along with the task here, since no event has to wait for that.
    Recycle();
  }

 private:
  BoundFunction<void()> function_;
};

class ReturnTask final : public EventTask {
 public:
  void Execute(TaskScratch* newTasks, int32 currentSelector) override {
    TaskScheduler* scheduler = TaskScheduler::Get();
    KEEL_CHECK_MSG(scheduler != nullptr, "a return task without a task scheduler");
    scheduler->RequestReturn(desired_);
    Finish(newTasks, currentSelector);
  }
  int32 desired_ = 0;
};

// A null list counts as empty. Creation and launch both count through here, and the results must
// agree: the list a handle points to has to stay alive and keep its length until the launch.
int32 CountOf(const CompletionEventArray* prerequisites) {
  return prerequisites != nullptr ? prerequisites->Count() : 0;
}

// No scheduler that takes it (before one is made, while it is destroyed, after it is gone):
// the task runs here.
void QueueOrRunHere(DependentTask* task, int32 desired, int32 currentSelector) {
  if (TaskScheduler::QueueOnScheduler(task, desired, currentSelector)) return;
  // The task gets an empty scratch array of its own, and is executed as kNamedThread2 whatever
  // thread this is.
  TaskScratch scratch;
  task->Execute(&scratch, kNamedThread2);
}

}  // namespace

void* DependentTask::TakeBlock() { return DependentTaskPool::Get().Take(); }

void DependentTask::Recycle() {
  // The destructor is virtual, so the kind's members and its reference to the event go first;
  // after GiveBack the block may already belong to another task.
  this->~DependentTask();
  DependentTaskPool::Get().GiveBack(this);
}

void DependentTask::Launch(DependentTask* task, const CompletionEventArray* prerequisites,
                           int32 desired, int32 currentSelector, bool releaseHold) {
  // Written before any subscription, because an event completing on another thread may queue the
  // task with this selector while the loop below is still running.
  task->selector_ = desired;
  const int32 count = CountOf(prerequisites);
  if (count == 0 && releaseHold && task->pendingCount_.load(std::memory_order_acquire) == 1) {
    // The hold this call drops is the only one: no other thread can reach the task yet, so it
    // is queued without the locked exchange.
    task->pendingCount_.store(0, std::memory_order_relaxed);
    QueueOrRunHere(task, task->selector_, currentSelector);
    return;
  }
  int32 done = 0;
  for (int32 i = 0; i < count; ++i) {
    CompletionEvent* event = (*prerequisites)[i];
    // AddWaiter returning false means the event will not call PrerequisiteDone for this task, so
    // that prerequisite is counted off here, as is a null one.
    if (event == nullptr || !event->AddWaiter(task)) ++done;
  }
  const int32 drop = done + (releaseHold ? 1 : 0);
  if (drop == 0) return;
  // Subtracting everything at once leaves one moment at which the count can reach zero. With three
  // prerequisites, one null and one complete, the count starts at 4, drop is 3 and 1 remains for
  // the open event. If that event completed first, the count is 3 here, equals drop, and this
  // thread queues the task. Otherwise the task may run and be recycled at any time, so it is not
  // touched again.
  if (task->pendingCount_.fetch_sub(drop, std::memory_order_acq_rel) == drop) {
    QueueOrRunHere(task, task->selector_, currentSelector);
  }
}

void DependentTask::PrerequisiteDone(int32 currentSelector) {
  // The old value 1 means this was the last outstanding count. While Launch still has its hold,
  // the count cannot reach zero here.
  if (pendingCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    QueueOrRunHere(this, selector_, currentSelector);
  }
}

DependentTaskHandle DependentTaskCreate(const CompletionEventArray* prerequisites,
                                        int32 selector) {
  return {DependentTask::Make<TriggerTask>(CountOf(prerequisites)), prerequisites, selector};
}

DependentTaskHandle FunctionTaskCreate(const CompletionEventArray* prerequisites,
                                       int32 selector) {
  return {DependentTask::Make<FunctionTask>(CountOf(prerequisites)), prerequisites, selector};
}

CompletionEvent* SetupPrerequisitesGetEvent(const DependentTaskHandle& handle, SyncEvent* body,
                                            int32 desired) {
  KEEL_CHECK_MSG(body != nullptr, "a trigger task without an event to trigger");
  // The cast is unchecked: the handle must come from DependentTaskCreate.
  auto* task = static_cast<TriggerTask*>(handle.task);
  task->body_ = body;
  // The caller's reference is taken before the launch, because the task may run, release its own
  // reference and be recycled before Launch returns.
  CompletionEvent* event = task->ShareEvent();
  DependentTask::Launch(task, handle.prerequisites, desired, handle.selector);
  return event;
}

CompletionEvent* SetupFunctionTaskGetEvent(const DependentTaskHandle& handle, int32 desired,
                                           BoundFunction<void()>&& function) {
  KEEL_CHECK_MSG(function.IsBound(), "a function task without a function");
  auto* task = static_cast<FunctionTask*>(handle.task);
  task->function_ = std::move(function);
  CompletionEvent* event = task->ShareEvent();
  DependentTask::Launch(task, handle.prerequisites, desired, handle.selector);
  return event;
}

CompletionEventRef LaunchTaskAfter(const CompletionEventArray* prerequisites, int32 desired,
                                   BoundFunction<void()> function) {
  const DependentTaskHandle handle = FunctionTaskCreate(prerequisites, kAnyWorkerThread);
  return CompletionEventRef(SetupFunctionTaskGetEvent(handle, desired, std::move(function)));
}

void LaunchFunctionTask(int32 desired, BoundFunction<void()>&& function) {
  KEEL_CHECK_MSG(function.IsBound(), "a function task without a function");
  auto* task = DependentTask::Make<PlainFunctionTask>(0, std::move(function));
  // Without prerequisites the pending count is 1, so Launch takes its short path and queues the
  // task directly.
  DependentTask::Launch(task, nullptr, desired, kAnyWorkerThread);
}

namespace internal_tasks {

DependentTaskHandle ReturnTaskCreate(const CompletionEventArray* prerequisites, int32 selector) {
  return {DependentTask::Make<ReturnTask>(CountOf(prerequisites)), prerequisites, selector};
}

void LaunchReturnTask(const DependentTaskHandle& handle, int32 desired) {
  auto* task = static_cast<ReturnTask*>(handle.task);
  // The same selector serves twice: it addresses the task to a thread and is what the task passes
  // to RequestReturn when it runs.
  task->desired_ = desired;
  DependentTask::Launch(task, handle.prerequisites, desired, handle.selector);
}

}  // namespace internal_tasks
}  // namespace keel
