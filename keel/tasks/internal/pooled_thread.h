// PooledThread: one worker of a ThreadPool: it sleeps on its own event until the pool hands it
// work, runs that and whatever is queued behind it, and goes back to the idle list.
#pragma once

#include <atomic>

#include "keel/tasks/runnable.h"
#include "keel/tasks/sync_event_pool.h"

namespace keel {

class QueuedWork;
class ThreadObject;
class ThreadPool;

class PooledThread final : public Runnable {
 public:
  PooledThread() = default;
  // The thread must be stopped and deleted already (ThreadPool::Destroy does both).
  ~PooledThread() override;

  // Names the thread from the pool-thread counter and starts it; false when no thread was
  // made.
  bool Create(ThreadPool* pool, uint32 stackSize, int32 priority);
  uint32 Run() override;

  // The pool's side: work for an idle thread (which must have none), then the wake-up.
  void HandOver(QueuedWork* work);
  // Ends the loop and joins the thread, then deletes it.
  void StopAndDeleteThread();

 private:
  SyncEventHandle* event_ = nullptr;  // auto-reset
  std::atomic<bool> exitRequested_{false};
  std::atomic<QueuedWork*> work_{nullptr};
  ThreadPool* pool_ = nullptr;
  ThreadObject* thread_ = nullptr;
};

}  // namespace keel
