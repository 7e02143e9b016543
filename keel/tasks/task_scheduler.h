// TaskScheduler: the process-wide scheduler that runs tasks on named threads (threads that
// exist anyway and attach themselves) and on up to three sets of worker threads it owns,
// addressed by thread selectors.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "keel/base/types.h"
#include "keel/callbacks/bound_function.h"
#include "keel/containers/growable_array.h"
#include "keel/tasks/completion_event.h"
#include "keel/tasks/stalling_queue_set.h"

namespace keel {

class DependentTask;
class ThreadObject;
class TaskThreadState;
class TaskWait;

// A ThreadSelector (int32): bits 0-7 the thread index (255: any worker; a worker's own index:
// that worker alone, before the shared queues of its set), bit 8 the local queue
// of a named thread, bit 9 high task priority, bits 10-11 the worker set (0 normal, 1 high,
// 2 background; 3 is invalid).
inline constexpr int32 kAnyWorkerThread = 0xff;
inline constexpr int32 kThreadIndexMask = 0xff;
inline constexpr int32 kLocalQueueBit = 0x100;
inline constexpr int32 kHighTaskPriorityBit = 0x200;
inline constexpr int32 kWorkerSetShift = 10;
inline constexpr int32 kHighWorkerSet = 1 << kWorkerSetShift;        // 0x400
inline constexpr int32 kBackgroundWorkerSet = 2 << kWorkerSetShift;  // 0x800
// Selectors the library uses.
inline constexpr int32 kAnyWorkerHighPriority = 0x2ff;
inline constexpr int32 kHighSetHighPriority = 0x6ff;
inline constexpr int32 kBackgroundSetHighPriority = 0xaff;
inline constexpr int32 kBackgroundSetNormalPriority = 0x8ff;
inline constexpr int32 kNamedThread2 = 2;
inline constexpr int32 kNamedThread2Local = 0x102;

// How workers look for work ("taskWorkerMode [spin|yield]"). Normal: a worker without a task
// sleeps until one is queued for it. Spin: it keeps looking a short while first, so that a
// burst of small tasks does not pay a wake-up each, at the cost of processor time. Yield: it
// lets the other threads of the machine go first after every task, for a process whose main
// thread must not wait behind the workers.
inline constexpr int32 kWorkerModeNormal = 0;
inline constexpr int32 kWorkerModeSpin = 1;
inline constexpr int32 kWorkerModeYield = 2;

// At most this many scheduler threads, named and workers together.
inline constexpr int32 kMaxTaskThreads = 30;
// The stack of every thread that runs a set's tasks.
inline constexpr uint64 kTaskWorkerStackBytes = 0x80000;

// The thread counts of a scheduler, computed from the run-time settings.
struct TaskThreadLayout {
  int32 numDedicatedThreads;  // 3 with task threads, else 2
  int32 numNamedThreads;      // numDedicatedThreads + 1
  int32 numThreads;           // named and workers
  int32 numPrioritySets;      // 1 + high + background
  int32 threadsPerSet;
  bool hasHighSet;
  bool hasBackgroundSet;
};
// platformWorkers is the platform's worker count (or the forced count); with task threads off
// there is one worker and only the normal set. The sets never make more than 30 threads: the
// workers per set are cut to what fits.
TaskThreadLayout ComputeTaskThreadLayout(bool taskThreads, int32 platformWorkers,
                                         bool highSet, bool backgroundSet);

// Whether the scheduler runs worker threads: multithreading, or the deferred threads started
// with ForceTaskThreads on.
bool TaskThreadsEnabled();

// The settings read when a scheduler is made (console variables "taskForceThreads",
// "taskForcedWorkersPerSet", "taskEnableHighSet", "taskEnableBackgroundSet"), and the two
// named-thread values (the index of the named thread with a name of its own, and the poll
// interval of named thread 3, negative for none).
bool ForceTaskThreads();
void SetForceTaskThreads(bool force);
int32 ForcedWorkersPerSet();
void SetForcedWorkersPerSet(int32 count);
int32 EnableHighTaskSet();
void SetEnableHighTaskSet(int32 value);
int32 EnableBackgroundTaskSet();
void SetEnableBackgroundTaskSet(int32 value);
int32 SpecialNamedThread();
void SetSpecialNamedThread(int32 index);
int32 NamedThread3PollMs();
void SetNamedThread3PollMs(int32 milliseconds);
// The wait of named thread 3 between two looks at its queue: the poll interval, at least 1 ms
// (0 would spin), or SyncEvent::kWaitForever when it does not poll.
uint32 NamedThread3PollWait();
// Workers held back in every set by the pause command ("taskPauseWorkers <count>").
int32 PausedWorkersPerSet();
// For tests: the workers per set of schedulers made from now on, in place of the machine's
// figure (0: the machine's), so that what a test sees does not depend on its processors.
void SetTaskWorkersPerSetOverride(int32 count);

// Created once by CreateTaskScheduler, destroyed by DestroyTaskScheduler. Any thread may queue
// tasks; each worker set consumes its queues lock-free; a named-thread queue has exactly one
// consumer, the thread attached under that index.
class TaskScheduler {
 public:
  static TaskScheduler* Get() { return instance_.load(std::memory_order_acquire); }
  static bool Exists() { return Get() != nullptr; }

  TaskScheduler(const TaskScheduler&) = delete;
  TaskScheduler& operator=(const TaskScheduler&) = delete;

  // The calling thread becomes the named thread with index selector & 0xff.
  void AttachToThread(int32 selector);

  // Queues a ready task for the thread desired names; currentThread is the caller's index, or
  // 255 when it does not know it. While the scheduler is being destroyed only the destroying
  // thread may call it; the task API goes through QueueOnScheduler.
  void QueueTask(DependentTask* task, int32 desired, int32 currentThread = kAnyWorkerThread);
  // Queues the task on the process's scheduler, as QueueTask; false, with nothing queued, when
  // there is none or when it is being destroyed and the caller is not the thread destroying it
  // (the first such refusal is logged as a warning). The caller then runs the task itself, so
  // that none is lost.
  static bool QueueOnScheduler(DependentTask* task, int32 desired, int32 currentThread);

  // 255 off the scheduler's threads; a named thread's index; a worker's index | set << 10.
  uint32 CurrentThreadIndex() const;
  // CurrentThreadIndex, with the local-queue bit when local is set on a named thread.
  uint32 CurrentThreadSelector(bool local) const;
  // Workers per set that take tasks (paused ones left out).
  int32 GetNumWorkerThreads() const;

  // Run the calling named thread's queue (selector's index must be the caller's): until it is
  // empty, or until RequestReturn for it.
  void ProcessThreadUntilIdle(int32 selector);
  void ProcessThreadUntilRequestReturn(int32 selector);
  // Ends a process-until-quit loop of that named-thread queue.
  void RequestReturn(int32 selector);
  // Whether the named thread is processing that queue now.
  bool IsThreadProcessingTasks(int32 selector) const;

  // Returns once every event is complete, as WaitForEvents (task_wait.h) does: on the
  // process's scheduler, whichever object it is called on.
  void WaitUntilTasksComplete(const CompletionEventArray& events, int32 selector);

  // Runs when the scheduler is destroyed, before its threads stop.
  void AddShutdownCallable(BoundFunction<void()> callable);

  const TaskThreadLayout& Layout() const { return layout_; }
  // The thread object of a worker index; null for named threads.
  ThreadObject* WorkerThread(int32 index) const;
  // The thread index of the worker at a position of a logical set (0 normal, 1 high,
  // 2 background); -1 when the scheduler has no such set or position.
  int32 WorkerIndexOf(int32 logicalSet, int32 position) const;

  // The pause command: pauses or releases workers so that count of each set are held back.
  // Any thread may pause or release at any time, also while tasks run; destroying the scheduler
  // releases them all.
  void PauseWorkers(int32 count);

  // The mode command: gives every worker the processing mode (kWorkerMode*) and waits at most
  // waitMilliseconds for each worker to take it on its own thread, paused ones too. The
  // threads that took it are appended to takenBy, as thread ids in worker order (0 for a
  // worker that has not taken it yet: it does at its next turn). Without worker threads
  // nothing is waited for. A mode outside the three is a checked error.
  void SetWorkerProcessingMode(int32 mode, uint32 waitMilliseconds,
                               GrowableArray<uint32>* takenBy = nullptr);
  // The mode a worker index runs in now (kWorkerModeNormal for named threads).
  int32 WorkerProcessingMode(int32 index) const;

 private:
  friend TaskScheduler* CreateTaskScheduler(uint32);
  friend void DestroyTaskScheduler();
  friend class TaskThreadState;
  friend class WorkerThreadState;
  friend class NamedThreadState;
  friend class TaskWait;

  struct Entry {
    TaskThreadState* state = nullptr;
    ThreadObject* thread = nullptr;
    bool created = false;
  };

  TaskScheduler();
  ~TaskScheduler();

  TaskThreadState* CurrentState() const;
  // CurrentThreadIndex of the thread whose state it is (null: off the scheduler's threads).
  static uint32 IndexOf(const TaskThreadState* state);
  // The queue set that serves a logical worker set (0 normal, 1 high, 2 background).
  int32 QueueSetOf(int32 logicalSet) const;
  // Runs whatever is still queued anywhere, on the destroying thread.
  void DrainQueues();
  // Runs one task queued for a named thread (or, unless namedOnly, anywhere), on the destroying
  // thread; false when there was none.
  bool RunOneQueuedTask(TaskScratch* scratch, bool namedOnly);
  // For a wait on the calling thread: the scheduler it may use, the caller's state there (null
  // off the scheduler's threads) and its CurrentThreadIndex. Null, with no state and 255, when
  // there is none, or when it is being destroyed and the caller is neither the destroying
  // thread (destroying is set then) nor a worker, whose state outlives its waits. Counted like
  // a queueing call, so that the destructor never frees what it reads.
  static TaskScheduler* ForWait(TaskThreadState** state, uint32* current, bool* destroying);
  // Waits until no QueueOnScheduler call is under way.
  static void WaitForQueueingCalls();
  // A worker took the processing-mode request, on its own thread.
  void NoteProcessingModeTaken(int32 index, uint32 request);
  // Pushes a task on a queue of a queue set and wakes a worker of it when one sleeps.
  void PushToWorkerSet(DependentTask* task, int32 queueSet, int32 queue) {
    const int32 woken = workerQueues_[queueSet].PushAndWakeOne(task, queue);
    if (woken >= 0) WakeWorker(queueSet, woken);
  }
  // Wakes the worker claimed in a queue set's stall word.
  void WakeWorker(int32 queueSet, int32 consumerBit);

  static std::atomic<TaskScheduler*> instance_;

  Entry entries_[kMaxTaskThreads];
  TaskThreadLayout layout_{};
  std::atomic<int32> threadsPerSet_{0};
  uint32 tlsSlot_;
  GrowableArray<BoundFunction<void()>> shutdownCallables_;
  StallingQueueSet workerQueues_[3];
  // The worker sets' logical sets in queue-set order.
  int32 queueSetLogical_[3] = {0, 1, 2};
  // The processing-mode change under way: its number, and who took it.
  std::mutex modeMutex_;
  std::condition_variable modeTaken_;
  uint32 modeChange_ = 0;
  int32 modeTakenCount_ = 0;
  uint32 modeTakenBy_[kMaxTaskThreads] = {};
  // Set while the scheduler is destroyed: only destroyingThread_ may queue tasks then.
  std::atomic<bool> closing_{false};
  std::atomic<uint32> destroyingThread_{0};
  std::atomic<bool> refusalLogged_{false};
};

// Makes the process's scheduler (the argument has no effect); a second one while one lives is
// a checked error.
TaskScheduler* CreateTaskScheduler(uint32 unused = 0);
// Stops the workers (each once it has run every task queued for it and its set before it was
// asked to leave, so a task that waits for a task of another set still ends; what was queued
// for the named threads runs on the calling thread before it joins them, so a task that waits
// for one of those ends too), runs what is still queued, and deletes the scheduler; none:
// nothing. Tasks other threads queue meanwhile run on those threads.
void DestroyTaskScheduler();

}  // namespace keel
