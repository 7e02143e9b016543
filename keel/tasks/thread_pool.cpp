/*
 * Runs queued work on a fixed set of threads. Work goes straight to an idle thread or else waits
 * in the queue; a thread that finishes an item asks NextWorkOrIdle for the oldest one left, or
 * becomes idle. One lock guards the lists and the state. Destroy abandons the queue, waits until
 * the idle list holds every thread, and only then deletes them.
 */
#include "keel/tasks/thread_pool.h"

#include <limits>
#include <new>

#include "keel/base/check.h"
#include "keel/base/native_thread.h"
#include "keel/tasks/internal/pooled_thread.h"

namespace keel {
namespace {

std::atomic<ThreadPool*> g_globalThreadPool{nullptr};

}  // namespace

ThreadPool* ThreadPool::CreateObject() { return new (std::nothrow) ThreadPool; }

ThreadPool::~ThreadPool() { Destroy(); }

bool ThreadPool::Create(uint32 threadCount, uint32 stackSize, int32 priority) {
  // The arrays count in int32. Zero threads pass: work then stays queued until it is taken back or
  // Destroy abandons it.
  KEEL_CHECKF(threadCount <= static_cast<uint32>(std::numeric_limits<int32>::max()),
              "a pool of %u threads", threadCount);
  const int32 count = static_cast<int32>(threadCount);
  bool created = true;
  {
    ScopedLock hold(lock_);
    KEEL_CHECK_MSG(!created_, "the thread pool is created already");
    KEEL_CHECK_MSG(idleThreads_.Count() == 0, "a new thread pool has idle threads");
    created_ = true;
    stopping_.store(false, std::memory_order_release);
    idleThreads_.SetCapacityExact(count);
    allThreads_.SetCapacityExact(count);
    if (stackSize < kMinimumStackSize) stackSize = kMinimumStackSize;
    for (int32 i = 0; i < count && created; ++i) {
      auto* thread = new PooledThread;
      if (thread->Create(this, stackSize, priority)) {
        idleThreads_.Add(thread);
        allThreads_.Add(thread);
      } else {
        delete thread;
        created = false;
      }
    }
  }
  // Outside the block, because Destroy takes the lock itself. If the third of four threads fails,
  // the two already made are in both lists, and Destroy deletes them.
  if (!created) Destroy();
  return created;
}

void ThreadPool::Destroy() {
  {
    ScopedLock hold(lock_);
    // Once is enough: a second call finds the pool stopping or gone.
    if (!created_ || stopping_.load(std::memory_order_relaxed)) return;
    stopping_.store(true, std::memory_order_seq_cst);
    for (QueuedWork* work : queuedWork_) work->Abandon();
    queuedWork_.Clear(0);
  }
  // Threads still busy return to the idle list when their work is done.
  for (;;) {
    int32 idle;
    int32 all;
    {
      // The lock is released between looks, since a busy thread needs it in NextWorkOrIdle to
      // become idle. With one of four threads busy, 3 against 4 keeps the loop going.
      ScopedLock hold(lock_);
      idle = idleThreads_.Count();
      all = allThreads_.Count();
    }
    if (idle == all) break;
    SleepSeconds(0.0f);
  }
  ScopedLock hold(lock_);
  for (PooledThread* thread : allThreads_) {
    thread->StopAndDeleteThread();
    delete thread;
  }
  idleThreads_.Clear(0);
  allThreads_.Clear(0);
  created_ = false;  // stopping_ stays set: work added from now on is abandoned
}

void ThreadPool::AddQueuedWork(QueuedWork* work) {
  KEEL_CHECK_MSG(work != nullptr, "queuing no work");
  if (stopping_.load(std::memory_order_acquire)) {
    work->Abandon();
    return;
  }
  PooledThread* thread = nullptr;
  {
    ScopedLock hold(lock_);
    // Read again under the lock: Destroy may have abandoned the queue since the first read,
    // and work queued now would never run nor be abandoned.
    if (!stopping_.load(std::memory_order_relaxed)) {
      KEEL_CHECK_MSG(created_, "work for a thread pool that is not created");
      const int32 idle = idleThreads_.Count();
      if (idle == 0) {
        queuedWork_.Add(work);
        return;
      }
      thread = idleThreads_[idle - 1];
      // Off the idle list, the thread can be picked by no other call and counts as busy for
      // Destroy, so it is not deleted before HandOver, which runs without the lock.
      idleThreads_.RemoveAt(idle - 1, 1, false);
    }
  }
  if (thread == nullptr) {
    work->Abandon();
    return;
  }
  thread->HandOver(work);
}

bool ThreadPool::TakeBack(QueuedWork* work) {
  if (stopping_.load(std::memory_order_acquire)) return false;
  KEEL_CHECK_MSG(work != nullptr, "taking back no work");
  ScopedLock hold(lock_);
  if (stopping_.load(std::memory_order_relaxed)) return false;
  KEEL_CHECK_MSG(created_, "taking work back from a thread pool that is not created");
  const int32 index = queuedWork_.FindIndex(work);
  if (index < 0) return false;
  queuedWork_.RemoveAt(index, 1, false);
  return true;
}

QueuedWork* ThreadPool::NextWorkOrIdle(PooledThread* thread) {
  ScopedLock hold(lock_);
  if (stopping_.load(std::memory_order_relaxed)) {
    // Destroy sets the flag and empties the queue under one hold of the lock, and AddQueuedWork
    // reads the flag again under it.
    KEEL_CHECK_MSG(queuedWork_.Count() == 0, "a stopping thread pool has queued work");
  } else if (queuedWork_.Count() > 0) {
    QueuedWork* next = queuedWork_[0];
    queuedWork_.RemoveAt(0, 1, false);
    return next;
  }
  // Done while stopping too: Destroy waits for this count.
  idleThreads_.Add(thread);
  return nullptr;
}

ThreadPool* GlobalThreadPool() { return g_globalThreadPool.load(std::memory_order_acquire); }

void SetGlobalThreadPool(ThreadPool* pool) {
  // The pool installed before is not deleted.
  g_globalThreadPool.store(pool, std::memory_order_release);
}

}  // namespace keel
