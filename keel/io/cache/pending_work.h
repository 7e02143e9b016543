// PendingWork: the holder of work that runs on a pool thread or on the calling thread, and the
// waits that collect it (with a time limit, or taking it back from the pool's queue).
#pragma once

#include <atomic>

#include "keel/tasks/sync_event_pool.h"
#include "keel/base/types.h"
#include "keel/tasks/thread_pool.h"

namespace keel {

// What a holder runs.
class WorkItem {
 public:
  virtual void Perform() = 0;

 protected:
  ~WorkItem() = default;
};

// Also met as AsyncFileRequestWork. Idle -> queued (busy, its pool and a reset done event) ->
// done by the pool (event triggered) -> collected by a waiter -> idle; or idle -> running
// here -> idle. The pool thread and a waiter never both run the work: a waiter runs it only
// when it was never queued or the pool gave it back.
//
// Waiters on one holder are served one at a time, so the second finds the work collected.
// The holder must be idle (collected) when it is destroyed; it gives its event back then.
class PendingWork final : public QueuedWork {
 public:
  explicit PendingWork(WorkItem* item) : item_(item) {}
  ~PendingWork();
  PendingWork(const PendingWork&) = delete;
  PendingWork& operator=(const PendingWork&) = delete;

  // Runs the work here when runHere is set or there is no pool; otherwise queues it on pool.
  // Starting a holder that is busy or queued is a checked error.
  void Start(bool runHere, WorkPool* pool);
  // Makes sure queued work has run and collects it: when the pool gives it back it runs here
  // (with runHereIfNotStarted), else the pool thread is waited for. Work that ran here, or
  // was never started, needs nothing.
  void FinishOrRunHere(bool runHereIfNotStarted);
  // Waits at most seconds (at least a millisecond) for queued work; true when it is done and
  // collected, false when the time ran out (the work stays queued and a later wait can
  // collect it). Seconds of 0 or less: FinishOrRunHere(true).
  bool WaitFor(float seconds);

  // Takes queued work back from its pool without running it; true when it was queued there
  // (the holder is idle then).
  bool TakeBackFromPool();

  bool IsBusy() const { return busy_.load(std::memory_order_acquire) != 0; }
  bool IsQueued() const { return queuedPool_.load(std::memory_order_acquire) != nullptr; }

  // QueuedWork: what the pool thread runs, and what a stopping pool does with work it will
  // never run (it runs here, so nothing waits for ever).
  void DoWork() override;
  void Abandon() override { DoWork(); }

 private:
  void RunHere();
  void CheckCollected() const;

  WorkItem* item_;
  std::atomic<int32> busy_{0};
  SyncEventHandle* doneEvent_ = nullptr;
  std::atomic<WorkPool*> queuedPool_{nullptr};
  Lock waitLock_;
};

}  // namespace keel
