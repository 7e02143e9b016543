#include "keel/tasks/internal/task_thread_state.h"

#include "keel/base/check.h"
#include "keel/base/memory_block_operations.h"
#include "keel/base/native_thread.h"
#include "keel/base/thread_local_slot.h"
#include "keel/memory/memory_front_end.h"
#include "keel/platform/trace_hook.h"
#include "keel/tasks/dependent_task.h"
#include "keel/tasks/task_delay_table.h"
#include "keel/tasks/task_scheduler.h"

namespace keel {
namespace {

int32 QueueOfTask(const DependentTask* task) {
  // High task priority goes to the set's first queue.
  return (task->Selector() & kHighTaskPriorityBit) != 0 ? StallingQueueSet::kHighPriorityQueue
                                                        : StallingQueueSet::kNormalPriorityQueue;
}

// A thread names itself for the trace hook the first time it runs with one installed; the
// names tell a profiler's rows apart, so they are only given once per thread.
thread_local bool t_namedForTraceHook = false;

void NameForTraceHookOnce(const char16* name) {
  if (!t_namedForTraceHook) t_namedForTraceHook = TraceHookNameThread(name);
}

const char16* NamedThreadTraceName(int32 index) {
  if (index == 2) return u"TaskThreadMain";
  if (index == SpecialNamedThread()) return u"TaskThreadSpecial";
  if (index == 0) return u"TaskThread0";
  if (index == 1) return u"TaskThread1";
  return u"TaskThreadNamed";
}

const char16* WorkerTraceName(int32 logicalSet) {
  switch (logicalSet) {
    case 0:
      return u"TaskWorker";
    case 1:
      return u"TaskWorkerHigh";
    case 2:
      return u"TaskWorkerBackground";
    default:
      return u"TaskWorkerOther";
  }
}

// A worker's place in its set comes from the layout alone: pausing and releasing change how
// many of the set take tasks, never where a worker sits, so nothing another thread changes is
// read for it.
int32 PositionInSet(const TaskThreadLayout& layout, int32 threadIndex) {
  const int32 position = (threadIndex - layout.numNamedThreads) % layout.threadsPerSet;
  KEEL_CHECKF(position >= 0 && position <= StallingQueueSet::kMaxConsumerBit,
              "task worker %d is outside its set", threadIndex);
  return position;
}

SyncEventHandle* AcquireWakeEvent() {
  SyncEventHandle* event = SyncEventPool::Acquire(false);
  KEEL_CHECK_MSG(event != nullptr, "no wake event for a task thread");
  return event;
}

}  // namespace

__attribute__((tls_model("initial-exec"))) constinit thread_local WorkerThreadState*
    t_lowStackWorker = nullptr;

TaskThreadState::TaskThreadState(TaskScheduler* scheduler, int32 threadIndex, void* entry)
    : scheduler_(scheduler), threadIndex_(threadIndex), entry_(entry) {
  newTasks_.SetCapacityExact(128);
}

bool TaskThreadState::Init() {
  SetThreadLocalValue(scheduler_->tlsSlot_, entry_);
  return true;
}

// A pooled allocator's cache stays with the thread from task to task: the thread hands it back
// once, when its body ends.
void TaskThreadState::RunTask(void* task, int32 currentSelector) {
  static_cast<DependentTask*>(task)->Execute(&newTasks_, currentSelector);
}

NamedThreadState::NamedThreadState(TaskScheduler* scheduler, int32 threadIndex, void* entry)
    : TaskThreadState(scheduler, threadIndex, entry) {
  for (QueueSlot& slot : slots_) slot.wakeEvent = AcquireWakeEvent();
}

NamedThreadState::~NamedThreadState() {
  for (QueueSlot& slot : slots_) SyncEventPool::Release(slot.wakeEvent);
}

uint32 NamedThreadState::Run() {
  KEEL_CHECK_MSG(entry_ != nullptr, "a named task thread runs without its entry");
  ProcessUntilQuit(0);
  MemoryOnTaskCompleted();
  return 0;
}

void NamedThreadState::RequestReturn(int32 queue) {
  for (int32 q = 0; q < 2; ++q) {
    if (queue >= 0 && queue != q) continue;
    slots_[q].quit.store(true, std::memory_order_seq_cst);
    slots_[q].wakeEvent->Trigger();
  }
}

bool NamedThreadState::Push(int32 queue, DependentTask* task) {
  return slots_[queue].queue.PushAndWake(task, QueueOfTask(task)) >= 0;
}

bool NamedThreadState::EnqueueRemote(int32 queue, DependentTask* task) {
  TaskDelayPoint();
  if (!Push(queue, task)) return false;
  slots_[queue].wakeEvent->Trigger();
  return true;
}

void NamedThreadState::EnqueueLocal(int32 queue, DependentTask* task) {
  // This thread is awake; a claim can only be the mark a return request left when it woke the
  // thread, and a trigger too many costs one spare pass of the loop.
  if (Push(queue, task)) slots_[queue].wakeEvent->Trigger();
}

int32 NamedThreadState::Loop(int32 queue, bool allowStall) {
  NameForTraceHookOnce(NamedThreadTraceName(threadIndex_));
  QueueSlot& slot = slots_[queue];
  const bool poll = threadIndex_ == 3 && queue == 0 && NamedThread3PollMs() >= 0;
  const int32 selector = (queue << 8) | threadIndex_;
  int32 count = 0;
  while (!slot.quit.load(std::memory_order_seq_cst)) {
    void* task = slot.queue.PopOrStall(0, allowStall && !poll);
    TaskDelayPoint();
    if (task != nullptr) {
      RunTask(task, selector);
      ++count;
      continue;
    }
    if (!allowStall) break;
    slot.wakeEvent->Wait(poll ? NamedThread3PollWait() : SyncEvent::kWaitForever);
    if (slot.stopAfterWake.load(std::memory_order_relaxed)) break;
    TaskDelayPoint();
  }
  return count;
}

int32 NamedThreadState::ProcessUntilIdle(int32 queue) {
  QueueSlot& slot = slots_[queue];
  slot.quit.store(false, std::memory_order_seq_cst);
  KEEL_CHECK_MSG(slot.running.fetch_add(1) == 0, "a named thread's queue is processed twice");
  const int32 count = Loop(queue, false);
  KEEL_CHECK_MSG(slot.running.fetch_sub(1) == 1, "a named thread's queue loop unbalanced");
  return count;
}

int32 NamedThreadState::ProcessUntilQuit(int32 queue) {
  QueueSlot& slot = slots_[queue];
  slot.quit.store(false, std::memory_order_seq_cst);
  KEEL_CHECK_MSG(slot.running.fetch_add(1) == 0, "a named thread's queue is processed twice");
  int32 count = 0;
  bool threads;
  do {
    threads = TaskThreadsEnabled();
    count += Loop(queue, threads);
  } while (threads && !slot.quit.load(std::memory_order_seq_cst) &&
           !slot.stopAfterWake.load(std::memory_order_relaxed));
  KEEL_CHECK_MSG(slot.running.fetch_sub(1) == 1, "a named thread's queue loop unbalanced");
  return count;
}

bool NamedThreadState::IsProcessing(int32 queue) const {
  return slots_[queue].running.load(std::memory_order_acquire) != 0;
}

void* NamedThreadState::TakeQueued(int32 queue) { return slots_[queue].queue.PopOrStall(0, false); }

WorkerThreadState::WorkerThreadState(TaskScheduler* scheduler, int32 threadIndex, void* entry,
                                     int32 queueSet, int32 logicalSet)
    : TaskThreadState(scheduler, threadIndex, entry),
      wakeEvent_(AcquireWakeEvent()),
      queueSet_(queueSet),
      logicalSet_(logicalSet),
      consumerBit_(PositionInSet(scheduler->Layout(), threadIndex)) {}

WorkerThreadState::~WorkerThreadState() { SyncEventPool::Release(wakeEvent_); }

uint32 WorkerThreadState::Run() {
  NameForTraceHookOnce(WorkerTraceName(logicalSet_));
  KEEL_CHECK_MSG(entry_ != nullptr, "a task worker runs without its entry");
  NoteStack(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
  if (logicalSet_ != 2) MemoryOnThreadStart();
  while (!quit_.load(std::memory_order_seq_cst)) {
    Loop();
    if (!TaskThreadsEnabled()) break;
  }
  MemoryOnTaskCompleted();
  return 0;
}

void WorkerThreadState::NoteStack(uintptr_t here) {
  // The part of the stack below the thread body's frame is what the tasks have: the system's
  // figure may hold the thread's static thread-local block too, which a sanitizer makes large.
  uint64 bytes = 0;
  CurrentThreadStackBounds(&stackLowest_, &bytes);
  stackBytes_ = here > stackLowest_ && here - stackLowest_ <= bytes ? here - stackLowest_ : 0;
}

void WorkerThreadState::RunOnFreshStack(void* task) {
  struct Handover {
    WorkerThreadState* self;
    void* task;
  };
  Handover handover{this, task};
  const uintptr_t lowest = stackLowest_;
  const uint64 bytes = stackBytes_;
  NativeThread helper;
  const bool started = helper.Start(
      [](void* context) {
        auto* handed = static_cast<Handover*>(context);
        WorkerThreadState* self = handed->self;
        // Until it returns this thread is the worker: its tasks and their waits find the
        // worker's state, and the worker's own thread touches none of it meanwhile.
        SetThreadLocalValue(self->scheduler_->tlsSlot_, self->entry_);
        self->NoteStack(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
        if (self->logicalSet_ != 2) MemoryOnThreadStart();
        // The worker's scratch array is in use further up its thread's stack.
        TaskScratch scratch;
        static_cast<DependentTask*>(handed->task)->Execute(&scratch, self->threadIndex_);
        MemoryOnTaskCompleted();
      },
      &handover, kTaskWorkerStackBytes);
  if (started) {
    helper.Join();
  } else {
    // No thread to be had: the task nests here after all, rather than wait for one.
    TaskScratch scratch;
    static_cast<DependentTask*>(task)->Execute(&scratch, threadIndex_);
  }
  stackLowest_ = lowest;
  stackBytes_ = bytes;
}

void WorkerThreadState::RequestReturn(int32) {
  quit_.store(true, std::memory_order_seq_cst);
  {
    // Under the gate's lock, so that a worker between its test and its wait sees the request.
    std::lock_guard<std::mutex> hold(gateMutex_);
  }
  gateOpened_.notify_all();
  wakeEvent_->Trigger();
}

void WorkerThreadState::EnqueueOwn(DependentTask* task) {
  ownQueue_.Enqueue(task);
  if (pauseRequested_.load(std::memory_order_seq_cst)) {
    // Under the gate's lock, so that a held worker between its test and its wait sees the task.
    { std::lock_guard<std::mutex> hold(gateMutex_); }
    gateOpened_.notify_all();
  }
  // The worker may sleep on the set's queues: its wake event remembers the trigger even when it
  // comes before the wait.
  Wake();
}

void WorkerThreadState::ReleaseKept() {
  for (void* task : kept_) {
    auto* kept = static_cast<DependentTask*>(task);
    scheduler_->PushToWorkerSet(kept, queueSet_, QueueOfTask(kept));
  }
  kept_.SetCount(0, false);
}

void WorkerThreadState::Pause() {
  std::lock_guard<std::mutex> hold(gateMutex_);
  pauseRequested_.store(true, std::memory_order_seq_cst);
}

void WorkerThreadState::Unpause() {
  {
    std::lock_guard<std::mutex> hold(gateMutex_);
    pauseRequested_.store(false, std::memory_order_seq_cst);
  }
  gateOpened_.notify_all();
}

void WorkerThreadState::PassPauseGate() {
  if (!pauseRequested_.load(std::memory_order_seq_cst)) return;
  std::unique_lock<std::mutex> hold(gateMutex_);
  for (;;) {
    gateOpened_.wait(hold, [this] {
      return !pauseRequested_.load(std::memory_order_seq_cst) ||
             quit_.load(std::memory_order_seq_cst) || ModeRequested() || !ownQueue_.IsEmpty();
    });
    // A paused worker still answers a change of mode, so that whoever asked need not wait
    // for the pause to end.
    if (ModeRequested()) {
      TakeProcessingMode();
      continue;
    }
    if (!pauseRequested_.load(std::memory_order_seq_cst) || quit_.load(std::memory_order_seq_cst)) {
      return;
    }
    // A task for this worker alone (a broadcast's call) cannot go to another worker, and the
    // held worker is between tasks: it runs it, and is held again.
    if (void* task = ownQueue_.Dequeue()) {
      hold.unlock();
      RunTask(task, threadIndex_);
      hold.lock();
    }
  }
}

void WorkerThreadState::RequestProcessingMode(uint32 request) {
  {
    // Under the gate's lock, so that a paused worker between its test and its wait sees it.
    std::lock_guard<std::mutex> hold(gateMutex_);
    requestedMode_.store(request, std::memory_order_release);
  }
  gateOpened_.notify_all();
  wakeEvent_->Trigger();
}

void WorkerThreadState::TakeProcessingMode() {
  const uint32 request = requestedMode_.load(std::memory_order_acquire);
  if (request == takenRequest_) return;
  takenRequest_ = request;
  mode_.store(static_cast<int32>(request & 0xff), std::memory_order_relaxed);
  scheduler_->NoteProcessingModeTaken(threadIndex_, request);
}

void* WorkerThreadState::SpinForTask() {
  // Long enough to catch the next of a burst of small tasks, short enough that an idle
  // worker soon sleeps.
  constexpr int32 kSpinTurns = 200;
  for (int32 turn = 0; turn < kSpinTurns; ++turn) {
    if (void* task = NextTask(false)) return task;
    if (quit_.load(std::memory_order_relaxed) || ModeRequested()) break;
    SleepSeconds(0.0f);
  }
  return nullptr;
}

void* WorkerThreadState::NextTask(bool stall) {
  if (void* task = ownQueue_.Dequeue()) return task;
  return NextSetTask(stall);
}

void* WorkerThreadState::NextSetTask(bool stall) {
  void* task = scheduler_->workerQueues_[queueSet_].PopOrStall(consumerBit_, stall);
  if (task == nullptr) return nullptr;
  // The task was written on the thread that queued it: its lines come over while this worker
  // looks for a helper to wake.
  PrefetchForWriteAt(task, 0);
  PrefetchForWriteAt(task, 64);
  // A push wakes one sleeping worker at a time; the one that finds more waiting behind its
  // task wakes the next, so a burst spreads over the set without a wake-up per task.
  WakeHelperIfQueued();
  return task;
}

bool WorkerThreadState::EndSleep() {
  return scheduler_->workerQueues_[queueSet_].EndStall(consumerBit_);
}

void WorkerThreadState::WakeHelperIfQueued() {
  const int32 claimed = scheduler_->workerQueues_[queueSet_].ClaimIfQueued();
  if (claimed >= 0) scheduler_->WakeWorker(queueSet_, claimed);
}

int32 WorkerThreadState::Loop() {
  KEEL_CHECK_MSG(running_.fetch_add(1) == 0, "a task worker's loop runs twice");
  const bool threads = TaskThreadsEnabled();
  int32 count = 0;
  bool woke = false;
  for (;;) {
    // A return request ends the loop once what is queued for this worker and its set has run:
    // a task of another set may wait for one of them. Only the scheduler's destruction asks,
    // and by then no other thread queues, so the queues only shrink.
    if (quit_.load(std::memory_order_seq_cst)) {
      count += RunQueuedBeforeLeaving();
      break;
    }
    if (ModeRequested()) TakeProcessingMode();
    const int32 mode = mode_.load(std::memory_order_relaxed);
    void* task = mode == kWorkerModeSpin && threads ? SpinForTask() : nullptr;
    if (task == nullptr) task = NextTask(true);
    if (task == nullptr) {
      TaskDelayPoint();
      if (threads) {
        wakeEvent_->Wait(SyncEvent::kWaitForever);
        EndSleep();
        woke = true;
      }
      if (!threads) break;
      TaskDelayPoint();
      continue;
    }
    TaskDelayPoint();
    // Background workers let other threads go first unless they were just woken for this.
    if (!woke && logicalSet_ == 2) SleepSeconds(0.0f);
    RunTask(task, threadIndex_);
    ++count;
    woke = false;
    TaskDelayPoint();
    if (mode == kWorkerModeYield) SleepSeconds(0.0f);
    PassPauseGate();
  }
  KEEL_CHECK_MSG(running_.fetch_sub(1) == 1, "a task worker's loop unbalanced");
  return count;
}

int32 WorkerThreadState::RunQueuedBeforeLeaving() {
  int32 count = 0;
  while (void* task = NextTask(false)) {
    RunTask(task, threadIndex_);
    ++count;
  }
  return count;
}

}  // namespace keel
