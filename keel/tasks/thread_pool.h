// ThreadPool: a fixed set of worker threads that run QueuedWork items, oldest first, behind the
// WorkPool interface through which work is queued; GlobalThreadPool, the process's pool.
#pragma once

#include <atomic>

#include "keel/base/lock.h"
#include "keel/base/types.h"
#include "keel/containers/growable_array.h"

namespace keel {

class PooledThread;

// A work item. A pool calls exactly one of the two, once: DoWork on a pool thread, or Abandon
// (on any thread) when the pool stops before the item runs. DoWork must not throw: an exception
// that leaves it is logged at fatal level with its text and ends the process (LaunchAsync on
// the pool hands a callable's exception to its future instead).
class QueuedWork {
 public:
  virtual void DoWork() = 0;
  virtual void Abandon() = 0;

 protected:
  ~QueuedWork() = default;
};

class WorkPool {
 public:
  virtual ~WorkPool() = default;
  // Stops the pool's threads; queued work is abandoned.
  virtual void Destroy() = 0;
  // Hands the work to an idle thread or queues it; a stopping pool abandons it at once.
  virtual void AddQueuedWork(QueuedWork* work) = 0;
  // Takes back work that is still queued (it then runs nowhere); false when it is not queued
  // or the pool is stopping.
  virtual bool TakeBack(QueuedWork* work) = 0;
};

// Never created -> created (Create made the threads) -> stopping (Destroy) -> destroyed, and it
// may be created again. Every member may be called from any thread.
class ThreadPool final : public WorkPool {
 public:
  // The smallest stack a pool thread gets, in bytes.
  static constexpr uint32 kMinimumStackSize = 128 * 1024;

  // A new pool without threads; null when no memory was left.
  static ThreadPool* CreateObject();
  ThreadPool() = default;
  // Destroy, when the pool is created.
  ~ThreadPool() override;
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Starts threadCount threads of the priority (a ThreadPriority code). False when one could
  // not be made (without threads, none can): the pool is destroyed again then. Creating a pool
  // that is created is a checked error.
  bool Create(uint32 threadCount, uint32 stackSize = 0, int32 priority = 0);
  void Destroy() override;
  // A null work, and a pool that is neither created nor stopping, are checked errors.
  void AddQueuedWork(QueuedWork* work) override;
  bool TakeBack(QueuedWork* work) override;

 private:
  friend class PooledThread;

  // Under lock_: the next queued work for a thread that has finished one, or null (and the
  // thread is idle again).
  QueuedWork* NextWorkOrIdle(PooledThread* thread);

  GrowableArray<QueuedWork*> queuedWork_;  // oldest first
  GrowableArray<PooledThread*> idleThreads_;
  GrowableArray<PooledThread*> allThreads_;
  // Guards the arrays and the state. It lives as long as the pool, so that work added while
  // the pool is destroyed always finds it.
  Lock lock_;
  bool created_ = false;
  std::atomic<bool> stopping_{false};
};

// The process's pool, used by the asynchronous launcher and buffered saves; null until its
// owner installs one.
ThreadPool* GlobalThreadPool();
void SetGlobalThreadPool(ThreadPool* pool);

}  // namespace keel
