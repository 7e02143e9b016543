/*
 * Runs a pool's work items on a reusable thread. The pool stores an item in the atomic slot and
 * triggers the event; the woken thread takes it, then keeps asking the pool for more until there
 * is none and waits again. Stopping uses the same event with an exit flag in place of work.
 */
#include "keel/tasks/internal/pooled_thread.h"

#include "keel/base/check.h"
#include "keel/strings/string_format.h"
#include "keel/tasks/first_exception.h"
#include "keel/tasks/thread_object.h"
#include "keel/tasks/thread_pool.h"

namespace keel {
namespace {

// Numbers the pool threads' names across every pool of the process.
std::atomic<uint32> g_nextPoolThreadNumber{0};

}  // namespace

PooledThread::~PooledThread() {
  KEEL_CHECK_MSG(thread_ == nullptr, "a pool thread is deleted while its thread exists");
  SyncEventPool::Release(event_);
}

bool PooledThread::Create(ThreadPool* pool, uint32 stackSize, int32 priority) {
  const uint32 number = g_nextPoolThreadNumber.fetch_add(1, std::memory_order_relaxed);
  const WideString name = StringFormat(u"PoolThread %u", number);
  pool_ = pool;
  event_ = SyncEventPool::Acquire(false);
  if (event_ == nullptr) return false;
  thread_ = ThreadObject::Create(this, name.Chars(), stackSize, priority);
  return thread_ != nullptr;
}

uint32 PooledThread::Run() {
  while (!exitRequested_.load(std::memory_order_acquire)) {
    event_->Wait();
    QueuedWork* work = work_.exchange(nullptr, std::memory_order_acq_rel);
    if (work == nullptr) {
      KEEL_CHECK_MSG(exitRequested_.load(std::memory_order_acquire),
                     "a pool thread woke without work");
      continue;
    }
    while (work != nullptr) {
      try {
        work->DoWork();
      } catch (...) {
        EndProcessOnEscapedException(u"A thread pool's work item");
      }
      // Queued work is drained before the exit flag is looked at again.
      work = pool_->NextWorkOrIdle(this);
    }
  }
  return 0;
}

void PooledThread::HandOver(QueuedWork* work) {
  // The item is stored before the trigger, so the woken thread finds it.
  QueuedWork* previous = work_.exchange(work, std::memory_order_acq_rel);
  KEEL_CHECK_MSG(previous == nullptr, "work for a pool thread that has work");
  event_->Trigger();
}

void PooledThread::StopAndDeleteThread() {
  // Set before the trigger: a wake-up with neither work nor this flag fails the check in Run.
  exitRequested_.exchange(true, std::memory_order_acq_rel);
  event_->Trigger();
  thread_->WaitForCompletion();
  delete thread_;
  thread_ = nullptr;
  SyncEventPool::Release(event_);
  event_ = nullptr;
}

}  // namespace keel
