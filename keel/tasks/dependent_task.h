// DependentTask: a unit of work that is queued on the task scheduler once all of its
// prerequisite completion events have completed; the creation and launch functions of its
// kinds (trigger, function and return tasks) and the fire-and-forget function task.
#pragma once

#include <atomic>
#include <new>
#include <utility>

#include "keel/base/memory_block_operations.h"
#include "keel/base/sync_event.h"
#include "keel/base/types.h"
#include "keel/callbacks/bound_function.h"
#include "keel/tasks/completion_event.h"

namespace keel {

// A task lives in a 256-byte block from a per-thread bundle pool. Created (pending =
// prerequisites + 1) -> launched (the creator's hold released; queued when pending reaches 0)
// -> executed once -> recycled. Whoever brings the pending count to 0 queues it, so it is
// queued exactly once.
class DependentTask {
 public:
  static constexpr uint32 kBlockSize = 256;

  // Runs the task on the current thread and recycles it. newTasks is the thread's scratch
  // array; currentSelector names the running thread.
  virtual void Execute(TaskScratch* newTasks, int32 currentSelector) = 0;

  // The selector the task is queued with; 255 until it is launched.
  int32 Selector() const { return selector_; }

  // A block for a task of the kind, constructed with args and waiting for prerequisiteCount
  // events plus the creator's hold.
  template <typename Kind, typename... Args>
  static Kind* Make(int32 prerequisiteCount, Args&&... args) {
    static_assert(sizeof(Kind) <= kBlockSize, "a task kind must fit its block");
    Kind* task = ::new (TakeBlock()) Kind(std::forward<Args>(args)...);
    task->pendingCount_.store(prerequisiteCount + 1, std::memory_order_relaxed);
    return task;
  }

  // The launch protocol: the task becomes addressed to desired, subscribes to every
  // prerequisite still open, and drops releaseHold holds; the thread that brings its pending
  // count to 0 (perhaps this one) queues it, currentSelector naming the caller's thread.
  static void Launch(DependentTask* task, const CompletionEventArray* prerequisites,
                     int32 desired, int32 currentSelector, bool releaseHold = true);

  // Called by an event that completes: one prerequisite less; the last one queues the task.
  void PrerequisiteDone(int32 currentSelector);

 protected:
  DependentTask() = default;
  virtual ~DependentTask() = default;
  // Destroys the task and gives its block back.
  void Recycle();

 private:
  static void* TakeBlock();

  int32 selector_ = 0xff;
  std::atomic<int32> pendingCount_{1};
};

// A task with a completion event of its own, which completes once the kind's work has run.
// Every launch makes one: its members are inline, so that the kinds' code holds them.
class EventTask : public DependentTask {
 public:
  // The event with a reference for the caller.
  CompletionEvent* ShareEvent() {
    event_->AddReference();
    return event_;
  }

 protected:
  EventTask() : event_(CompletionEvent::Alloc()) {}
  ~EventTask() override { event_->Release(); }

  // The event was last written on another thread (made where the task was launched, waited
  // on there): its line comes over while the task's body runs, before Finish completes it.
  void FetchEvent() const { PrefetchForWriteAt(event_, 0); }
  // Completes the event and recycles the task.
  void Finish(TaskScratch* newTasks, int32 currentSelector) {
    event_->ReleaseDependentTasks(newTasks, currentSelector);
    Recycle();
  }

 private:
  CompletionEvent* event_;
};

// What the creation functions give: the task, the events it will wait for (null: none) and the
// creator's thread selector.
class PerThreadBundlePool;

// The process-wide pool of task blocks (kBlockSize bytes each) that DependentTask::Make takes
// from; made on first use and never destroyed, so tasks can be recycled late at exit.
class DependentTaskPool {
 public:
  static PerThreadBundlePool& Get();
};

// A warning of the task code: logged on TaskSchedulerLog at warning level when it is enabled.
void TaskWarning(const char16* text);

struct DependentTaskHandle {
  DependentTask* task;
  const CompletionEventArray* prerequisites;
  int32 selector;
};

// A task that triggers a platform event once its prerequisites are complete, with a
// completion event of its own.
DependentTaskHandle DependentTaskCreate(const CompletionEventArray* prerequisites, int32 selector);
// A task that runs a function once its prerequisites are complete, with a completion event of
// its own that completes after the function has returned.
DependentTaskHandle FunctionTaskCreate(const CompletionEventArray* prerequisites, int32 selector);

// Launch of a trigger task made by DependentTaskCreate: body must not be null. Returns the
// task's completion event with a reference for the caller.
CompletionEvent* SetupPrerequisitesGetEvent(const DependentTaskHandle& handle, SyncEvent* body,
                                            int32 desired);
// Launch of a function task made by FunctionTaskCreate: an unbound function is a checked
// error. Returns the task's completion event with a reference for the caller.
CompletionEvent* SetupFunctionTaskGetEvent(const DependentTaskHandle& handle, int32 desired,
                                           BoundFunction<void()>&& function);

// The functions of function tasks (FunctionTaskCreate, LaunchTaskAfter, LaunchFunctionTask)
// must not throw: an exception that leaves one is logged at fatal level with its text and ends
// the process, on whichever thread runs it (a worker, a named thread, or the launching thread
// when no scheduler takes the task). A caller who needs the exception back uses LaunchAsync
// and the future's Get, or ParallelFor, which rethrow it on the caller.

// Runs the function on the thread desired names once the prerequisites are complete; the
// returned reference completes after the function has returned.
CompletionEventRef LaunchTaskAfter(const CompletionEventArray* prerequisites, int32 desired,
                                   BoundFunction<void()> function);

// Runs the function on the thread desired names, without prerequisites or completion event.
void LaunchFunctionTask(int32 desired, BoundFunction<void()>&& function);

}  // namespace keel
