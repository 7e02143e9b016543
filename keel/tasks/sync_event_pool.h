// SyncEventPool: recycles platform events through two lock-free lists, one per kind, handing
// each out in a SyncEventHandle; PooledEventHolder and ScopedWaitEvent tie one to an owner.
#pragma once

#include "keel/base/sync_event.h"
#include "keel/base/types.h"
#include "keel/memory/lock_free_link_list.h"

namespace keel {

// A pooled event: forwards every operation to the platform event it holds.
class SyncEventHandle final : public SyncEvent {
 public:
  explicit SyncEventHandle(SyncEvent* event) : event_(event) {}

  bool IsManualReset() const override { return event_->IsManualReset(); }
  void Trigger() override { event_->Trigger(); }
  void Reset() override { event_->Reset(); }
  bool Wait(uint32 milliseconds = kWaitForever) override { return event_->Wait(milliseconds); }

  // The platform event behind the handle.
  SyncEvent* Event() const { return event_; }

 private:
  friend class SyncEventPool;
  SyncEvent* event_;
};

class SyncEventPool {
 public:
  SyncEventPool() = delete;

  // An unsignalled event of the kind, from the list of that kind or newly made; null only when
  // no handle could be allocated.
  static SyncEventHandle* Acquire(bool manualReset);
  // Resets the event and puts it on the list of its kind; the handle is deleted. Null does
  // nothing.
  static void Release(SyncEventHandle* handle);
  // Release for a handle that must hold an auto-reset event (a checked error otherwise, as is
  // a null handle).
  static void ReleaseAutoReset(SyncEventHandle* handle);
  // Deletes the events of a list (library teardown); it stops at a null payload.
  static void DestroyAll(LockFreeLinkList* list);
  // Deletes the idle events of both lists, manual-reset first, giving their memory back; events
  // handed out are not touched, and the pool makes new ones as they are asked for. Any thread.
  static void Trim();
  // Library teardown, once every thread that may hold a pooled event was joined: trims the
  // pool and closes it, so that an event given back later (by a future that outlives the
  // library's stop, or a thread of the program's own) is deleted rather than kept. Acquire
  // still makes events. Reopen pools again, for a library started anew.
  static void Close();
  static void Reopen();
  // The events lying idle in the two lists now.
  static int32 IdleEventCount();

  // Payloads: SyncEvent pointers, every event reset.
  static LockFreeLinkList& ManualResetList();
  static LockFreeLinkList& AutoResetList();
};

// Runs for every event the pool hands out; it does nothing, and is there to be hooked.
void SyncEventOnAcquire(SyncEvent* event);

// Owns one pooled event from construction to destruction, then gives it back to its pool,
// signalled or not. Mode 1 takes a manual-reset event, every other mode an auto-reset one.
class PooledEventHolder {
 public:
  explicit PooledEventHolder(int32 mode) : event_(SyncEventPool::Acquire(mode == 1)) {}
  ~PooledEventHolder() { SyncEventPool::Release(event_); }
  PooledEventHolder(const PooledEventHolder&) = delete;
  PooledEventHolder& operator=(const PooledEventHolder&) = delete;

  SyncEventHandle* Get() const { return event_; }

 private:
  SyncEventHandle* event_;
};

// Owns one pooled auto-reset event (also met as ScopedEvent): other threads trigger it, and
// the owner's scope ends only once it has seen the trigger.
class ScopedWaitEvent {
 public:
  ScopedWaitEvent() : event_(SyncEventPool::Acquire(false)) {}
  // Waits without a time limit for the trigger, then gives the event back.
  ~ScopedWaitEvent();
  ScopedWaitEvent(const ScopedWaitEvent&) = delete;
  ScopedWaitEvent& operator=(const ScopedWaitEvent&) = delete;

  // Waits 1 ms: true when the event was triggered (it is then given back) or is already back.
  bool Poll();

  // The event to trigger; null once it was given back.
  SyncEventHandle* Get() const { return event_; }

 private:
  SyncEventHandle* event_;
};

}  // namespace keel
