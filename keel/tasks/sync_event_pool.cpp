#include "keel/tasks/sync_event_pool.h"

#include <new>

#include "keel/base/check.h"
#include "keel/memory/lock_free_link_pool.h"

namespace keel {
namespace {

LockFreeLinkList& ListOfKind(bool manualReset) {
  return manualReset ? SyncEventPool::ManualResetList() : SyncEventPool::AutoResetList();
}

void PushEvent(LockFreeLinkList& list, SyncEvent* event) {
  event->Reset();
  const uint32 index = LockFreeLinkPool::AllocateLink();
  LockFreeLinkPool::Link(index)->SetPayload(event);
  list.PushIndex(index);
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
  while (const uint32 index = list->PopIndex()) {
    auto* event = static_cast<SyncEvent*>(LockFreeLinkPool::Link(index)->Payload());
    LockFreeLinkPool::FreeLink(index);
    if (event == nullptr) return;
    delete event;
  }
}

void SyncEventPool::Trim() {
  DestroyAll(&ManualResetList());
  DestroyAll(&AutoResetList());
}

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
