// The scheduler's side of its threads: the state of a named thread (two queues that only it
// consumes) and of a worker (its set's shared queues), each the runnable its thread runs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "keel/base/types.h"
#include "keel/tasks/completion_event.h"
#include "keel/tasks/lock_free_link_queue.h"
#include "keel/tasks/runnable.h"
#include "keel/tasks/stalling_queue_set.h"
#include "keel/tasks/sync_event_pool.h"

namespace keel {

class DependentTask;
class TaskScheduler;
class TaskWait;
class WorkerThreadState;

// The worker whose wait found its stack low, on that worker's own thread for as long as that
// wait lasts; null on every other thread and at every other time.
extern __attribute__((tls_model("initial-exec"))) constinit thread_local WorkerThreadState*
    t_lowStackWorker;

class TaskThreadState : public Runnable {
 public:
  TaskThreadState(TaskScheduler* scheduler, int32 threadIndex, void* entry);
  TaskThreadState(const TaskThreadState&) = delete;
  TaskThreadState& operator=(const TaskThreadState&) = delete;

  // Stores the thread's entry in the scheduler's thread-local slot.
  bool Init() override;
  void Stop() override { RequestReturn(-1); }

  // Ends the processing loop of a queue (-1: all queues) and wakes the thread.
  virtual void RequestReturn(int32 queue) = 0;
  virtual bool IsNamed() const = 0;

  int32 ThreadIndex() const { return threadIndex_; }
  void* Entry() const { return entry_; }

 protected:
  // Runs one task with the thread's scratch array.
  void RunTask(void* task, int32 currentSelector);

  TaskScheduler* const scheduler_;
  const int32 threadIndex_;
  TaskScratch newTasks_;
  void* const entry_;
};

class NamedThreadState final : public TaskThreadState {
 public:
  NamedThreadState(TaskScheduler* scheduler, int32 threadIndex, void* entry);
  ~NamedThreadState() override;

  uint32 Run() override;
  void RequestReturn(int32 queue) override;
  bool IsNamed() const override { return true; }

  // A push from another thread: wakes this thread when it sleeps on the queue.
  bool EnqueueRemote(int32 queue, DependentTask* task);
  // A push from this thread itself, which cannot be asleep.
  void EnqueueLocal(int32 queue, DependentTask* task);
  int32 ProcessUntilIdle(int32 queue);
  int32 ProcessUntilQuit(int32 queue);
  bool IsProcessing(int32 queue) const;
  // The next queued task without stalling, or null (the scheduler's final drain).
  void* TakeQueued(int32 queue);

 private:
  friend class TaskWait;

  struct QueueSlot {
    StallingQueueSet queue;  // one consumer: bit 0
    std::atomic<int32> running{0};
    std::atomic<bool> quit{false};
    std::atomic<bool> stopAfterWake{false};
    SyncEventHandle* wakeEvent = nullptr;
  };

  int32 Loop(int32 queue, bool allowStall);
  bool Push(int32 queue, DependentTask* task);

  QueueSlot slots_[2];
};

class WorkerThreadState final : public TaskThreadState {
 public:
  // queueSet: the set whose queues it serves; logicalSet: 0 normal, 1 high, 2 background.
  WorkerThreadState(TaskScheduler* scheduler, int32 threadIndex, void* entry, int32 queueSet,
                    int32 logicalSet);
  ~WorkerThreadState() override;

  uint32 Run() override;
  void RequestReturn(int32 queue) override;
  bool IsNamed() const override { return false; }

  void Wake() { wakeEvent_->Trigger(); }
  int32 LogicalSet() const { return logicalSet_; }
  int32 QueueSet() const { return queueSet_; }
  // A task for this worker alone, taken before the set's shared queues.
  void EnqueueOwn(DependentTask* task);
  // On this worker's own thread, while its stack is low: a task launched for its set stays
  // with the worker, where the waits below the low point find it.
  void Keep(DependentTask* task) { kept_.Add(task); }
  // The task kept last.
  void* TakeKept() {
    void* task = kept_[kept_.Count() - 1];
    kept_.SetCount(kept_.Count() - 1, false);
    return task;
  }
  // Queues what the worker keeps on its set's queues, for any worker.
  void ReleaseKept();
  // The next task of its own queue without waiting, or null (the scheduler's final drain).
  void* TakeOwn() { return ownQueue_.Dequeue(); }
  // On this worker's own thread: runs a task of its set on a new thread with a stack of its
  // own, as this worker, while this thread waits for it. A wait whose stack is low takes what
  // its set holds so, since the task may be one it depends on and every other worker of the
  // set may be waiting too; the task's waits nest on the new stack, not on this one.
  void RunOnFreshStack(void* task);
  // The pause gate: a closed gate holds the worker between tasks until it is opened again.
  // Any thread may close or open it; a return request opens it too. A held worker still runs
  // the tasks addressed to it alone (a broadcast's call among them), one at a time.
  void Pause();
  void Unpause();

  // Asks the worker to run in another processing mode (a WorkerProcessingMode, with the
  // scheduler's change number above its low byte); any thread may ask. The worker takes it on
  // its own thread at its next turn, also while it is paused, and tells the scheduler.
  void RequestProcessingMode(uint32 request);
  // On the worker's own thread: takes the mode last asked for when it has not yet.
  void TakeProcessingMode();
  // The mode the worker runs in now.
  int32 ProcessingMode() const { return mode_.load(std::memory_order_relaxed); }

 private:
  friend class TaskWait;

  // Runs tasks until it is told to quit and its queues are empty; the number run.
  int32 Loop();
  // After a return request: runs what its own queue and its set's queues hold, without
  // sleeping; the number run.
  int32 RunQueuedBeforeLeaving();
  // The next task for this worker (its own queue first); with stall, a null result means it
  // may sleep until woken.
  void* NextTask(bool stall);
  // The same from its set's queues alone.
  void* NextSetTask(bool stall);
  // Notes the calling thread's stack, below the frame here, as the one this worker's tasks run
  // on.
  void NoteStack(uintptr_t here);
  // Called after every sleep on the wake event: true when a push had claimed this worker.
  bool EndSleep();
  // While tasks wait in the set's queues and others of the set sleep, wakes one of them.
  void WakeHelperIfQueued();
  // Waits at the gate while it is closed and no return was requested.
  void PassPauseGate();
  bool ModeRequested() const {
    return requestedMode_.load(std::memory_order_acquire) != takenRequest_;
  }
  // In spin mode: looks for a task a while before the worker may sleep; null when none came.
  void* SpinForTask();

  SyncEventHandle* wakeEvent_;
  std::atomic<int32> running_{0};
  std::atomic<bool> quit_{false};
  LockFreeLinkQueue ownQueue_;
  std::atomic<bool> pauseRequested_{false};
  std::mutex gateMutex_;
  std::condition_variable gateOpened_;
  const int32 queueSet_;
  const int32 logicalSet_;
  // The worker's bit in its set's stall word: its position in the set.
  const int32 consumerBit_;
  std::atomic<uint32> requestedMode_{0};
  uint32 takenRequest_ = 0;  // only the worker's own thread touches it
  std::atomic<int32> mode_{0};
  // The worker's stack: its lowest address and the bytes below the frame of its body (0:
  // not told).
  uintptr_t stackLowest_ = 0;
  uint64 stackBytes_ = 0;
  // Only the worker's own thread touches these: the tasks kept while its stack is low, newest
  // last, and how many were kept when the task it runs now began.
  GrowableArray<void*> kept_;
  int32 keptFloor_ = 0;
};

}  // namespace keel
