#include "keel/tasks/sync_event_pool.h"

#include <atomic>
#include <new>

#include "keel/base/check.h"
#include "keel/memory/lock_free_link_pool.h"

namespace keel {
namespace {

// Set by Close: released events are deleted, not pooled. Sequentially consistent, as the
// release that pushes and the close that drains each look at it after their own step.
std::atomic<bool> g_closed{false};
std::atomic<int32> g_idleEvents{0};

LockFreeLinkList& ListOfKind(bool manualReset) {
  return manualReset ? SyncEventPool::ManualResetList() : SyncEventPool::AutoResetList();
}

bool IsPoolList(const LockFreeLinkList* list) {
  return list == &SyncEventPool::ManualResetList() || list == &SyncEventPool::AutoResetList();
}

void PushEvent(LockFreeLinkList& list, SyncEvent* event) {
  if (g_closed.load()) {
    delete event;
    return;
  }
  event->Reset();
  const uint32 index = LockFreeLinkPool::AllocateLink();
  LockFreeLinkPool::Link(index)->SetPayload(event);
  g_idleEvents.fetch_add(1, std::memory_order_relaxed);
  list.PushIndex(index);
  // A close that drained the list before this push came: the event goes the way it would have.
  if (g_closed.load()) SyncEventPool::DestroyAll(&list);
}

// Takes the event out of the handle and deletes the handle.
SyncEvent* TakeEvent(SyncEventHandle* handle) {
  SyncEvent* event = handle->Event();
  KEEL_CHECK_MSG(event != nullptr, "a pooled event handle without its event");
  delete handle;
  return event;
}

}  // namespace

LockFreeLinkList& SyncEventPool::ManualResetList() {
  static LockFreeLinkList list;
  return list;
}

LockFreeLinkList& SyncEventPool::AutoResetList() {
  static LockFreeLinkList list;
  return list;
}

void SyncEventOnAcquire(SyncEvent*) {}

SyncEventHandle* SyncEventPool::Acquire(bool manualReset) {
  LockFreeLinkList& list = ListOfKind(manualReset);
  SyncEvent* event = nullptr;
  if (const uint32 index = list.PopIndex()) {
    event = static_cast<SyncEvent*>(LockFreeLinkPool::Link(index)->Payload());
    LockFreeLinkPool::FreeLink(index);
    g_idleEvents.fetch_sub(1, std::memory_order_relaxed);
  }
  if (event == nullptr) event = CreateSyncEvent(manualReset);
  KEEL_CHECK_MSG(event != nullptr, "no platform event could be made");
  SyncEventOnAcquire(event);
  auto* handle = new (std::nothrow) SyncEventHandle(event);
  // Without a handle the event goes back on its list rather than being lost.
  if (handle == nullptr) PushEvent(list, event);
  return handle;
}

void SyncEventPool::Release(SyncEventHandle* handle) {
  if (handle == nullptr) return;
  const bool manualReset = handle->IsManualReset();
  KEEL_CHECK_MSG(handle->IsManualReset() == manualReset, "a pooled event changed its kind");
  PushEvent(ListOfKind(manualReset), TakeEvent(handle));
}

void SyncEventPool::ReleaseAutoReset(SyncEventHandle* handle) {
  KEEL_CHECK_MSG(handle != nullptr, "releasing a null auto-reset event");
  KEEL_CHECK_MSG(!handle->IsManualReset(), "a manual-reset event given back as auto-reset");
  PushEvent(AutoResetList(), TakeEvent(handle));
}

void SyncEventPool::DestroyAll(LockFreeLinkList* list) {
  const bool pooled = IsPoolList(list);
  while (const uint32 index = list->PopIndex()) {
    auto* event = static_cast<SyncEvent*>(LockFreeLinkPool::Link(index)->Payload());
    LockFreeLinkPool::FreeLink(index);
    if (event == nullptr) return;
    if (pooled) g_idleEvents.fetch_sub(1, std::memory_order_relaxed);
    delete event;
  }
}

void SyncEventPool::Trim() {
  DestroyAll(&ManualResetList());
  DestroyAll(&AutoResetList());
}

void SyncEventPool::Close() {
  g_closed.store(true);
  Trim();
}

void SyncEventPool::Reopen() { g_closed.store(false); }

int32 SyncEventPool::IdleEventCount() { return g_idleEvents.load(std::memory_order_relaxed); }

ScopedWaitEvent::~ScopedWaitEvent() {
  if (event_ == nullptr) return;
  event_->Wait(SyncEvent::kWaitForever);
  SyncEventPool::ReleaseAutoReset(event_);
}

bool ScopedWaitEvent::Poll() {
  if (event_ == nullptr) return true;
  if (!event_->Wait(1)) return false;
  SyncEventPool::ReleaseAutoReset(event_);
  event_ = nullptr;
  return true;
}

}  // namespace keel
