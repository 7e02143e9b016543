/*
 * Runs one work item on a pool or on the calling thread and collects it afterwards. Start marks
 * the holder busy, then queues it or runs the item at once; for queued work DoWork runs the item,
 * drops busy and triggers the event. The waiting calls clear queuedPool_ under waitLock_, and
 * after queued work Start passes its check again only once that is done.
 */
#include "keel/io/cache/pending_work.h"

#include "keel/base/check.h"

namespace keel {

PendingWork::~PendingWork() {
  KEEL_CHECK_MSG(!IsBusy() && !IsQueued(), "destroying work that was never collected");
  if (doneEvent_ != nullptr) SyncEventPool::Release(doneEvent_);
}

void PendingWork::CheckCollected() const {
  KEEL_CHECK_MSG(busy_.load() == 0 && queuedPool_.load() == nullptr, "work left uncollected");
}

void PendingWork::RunHere() {
  item_->Perform();
  KEEL_CHECK_MSG(busy_.load() == 1, "work that ran twice");
  busy_.fetch_sub(1, std::memory_order_acq_rel);
}

void PendingWork::Start(bool runHere, WorkPool* pool) {
  // Sequentially consistent loads, rather than a full barrier before weaker ones: the same
  // order, and one the thread sanitizer can follow.
  KEEL_CHECK_MSG(busy_.load() == 0 && queuedPool_.load() == nullptr, "starting busy work");
  busy_.fetch_add(1, std::memory_order_acq_rel);
  if (!runHere && pool != nullptr) {
    if (doneEvent_ == nullptr) doneEvent_ = SyncEventPool::Acquire(true);
    doneEvent_->Reset();
    // Stored before the hand-over, because a pool thread may enter DoWork at once and checks there
    // that queuedPool_ is set; the event is acquired and reset earlier for the same reason.
    queuedPool_.store(pool, std::memory_order_release);
    pool->AddQueuedWork(this);
    return;
  }
  if (doneEvent_ != nullptr) {
    SyncEventPool::Release(doneEvent_);
    doneEvent_ = nullptr;
  }
  RunHere();
}

void PendingWork::DoWork() {
  // The event is read before the work can finish: once busy drops, a waiter may collect the
  // holder and its owner may delete it.
  SyncEventHandle* done = doneEvent_;
  KEEL_CHECK_MSG(queuedPool_.load() != nullptr, "pool work that was not queued");
  item_->Perform();
  KEEL_CHECK_MSG(busy_.load() == 1, "work that ran twice");
  KEEL_CHECK(done != nullptr);
  busy_.fetch_sub(1, std::memory_order_acq_rel);
  done->Trigger();
}

void PendingWork::FinishOrRunHere(bool runHereIfNotStarted) {
  ScopedLock serial(waitLock_);
  WorkPool* pool = queuedPool_.load(std::memory_order_acquire);
  if (runHereIfNotStarted) {
    // TakeBack settles who runs the work: on true it runs on this thread, on false control falls
    // through to the wait for the pool thread.
    if (pool != nullptr && pool->TakeBack(this)) {
      RunHere();
      doneEvent_->Trigger();  // for anyone waiting on the event itself
      queuedPool_.store(nullptr, std::memory_order_release);
      CheckCollected();
      return;
    }
  }
  if (queuedPool_.load() != nullptr) {
    KEEL_CHECK_MSG(doneEvent_ != nullptr, "queued work without an event");
    doneEvent_->Wait(SyncEvent::kWaitForever);
    queuedPool_.store(nullptr, std::memory_order_release);
  }
  CheckCollected();
}

bool PendingWork::TakeBackFromPool() {
  ScopedLock serial(waitLock_);
  WorkPool* pool = queuedPool_.load(std::memory_order_acquire);
  if (pool == nullptr || !pool->TakeBack(this)) return false;
  KEEL_CHECK(busy_.load() == 1);
  // The item did not run, so the count raised by Start is dropped here instead of in RunHere or
  // DoWork.
  busy_.fetch_sub(1, std::memory_order_acq_rel);
  queuedPool_.store(nullptr, std::memory_order_release);
  return true;
}

bool PendingWork::WaitFor(float seconds) {
  if (seconds <= 0.0f) {
    FinishOrRunHere(true);
    return true;
  }
  ScopedLock serial(waitLock_);
  if (queuedPool_.load() != nullptr) {
    KEEL_CHECK_MSG(doneEvent_ != nullptr, "queued work without an event");
    // The cast rounds down and the added 1 keeps a positive wait from becoming 0 ms: 0.0001 s
    // gives 1, 0.25 s gives 251.
    const uint32 milliseconds = static_cast<uint32>(seconds * 1000.0f) + 1;
    if (!doneEvent_->Wait(milliseconds)) return false;
    queuedPool_.store(nullptr, std::memory_order_release);
  }
  CheckCollected();
  return true;
}

}  // namespace keel
