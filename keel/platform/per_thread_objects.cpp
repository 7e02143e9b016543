#include "keel/platform/per_thread_objects.h"

#include "keel/base/atomics.h"
#include "keel/base/check.h"
#include "keel/base/thread_id.h"

namespace keel {
namespace {

// The slot in which each thread keeps its bound ThreadCleanupList. Made on the first Bind,
// which may come from any thread, so it is not one of the main thread's slots.
uint32 CleanupSlot() {
  static const uint32 slot = [] {
    const uint32 made = AllocThreadLocalSlot();
    KEEL_CHECK_MSG(made != kNoThreadLocalSlot, "no thread-local slot left for cleanup lists");
    return made;
  }();
  return slot;
}

void CheckOwner(const ThreadCleanupList& list) {
  KEEL_CHECKF(list.OwnerThreadId() == CurrentThreadId(),
              "thread %u uses the cleanup list of thread %u", CurrentThreadId(),
              list.OwnerThreadId());
}

}  // namespace

uint32 AllocateTlsSlotOnMainThread(ThreadLocalDestructor destructor) {
  KEEL_CHECKF(IsInMainThread(), "thread %u allocates a slot of the main thread %u",
              CurrentThreadId(), MainThreadId());
  const uint32 slot = AllocThreadLocalSlot(destructor);
  KEEL_CHECK_MSG(slot != kNoThreadLocalSlot, "no thread-local slot left");
  return slot;
}

InterfaceRoot* TlsSingletonGetOrCreate(TlsSingletonFactory factory, uint32* slot) {
  uint32 index = Atomics::Load(slot);
  if (index == kNoThreadLocalSlot) {
    const uint32 mine = AllocThreadLocalSlot();
    KEEL_CHECK_MSG(mine != kNoThreadLocalSlot, "no thread-local slot left for a singleton");
    index = Atomics::CompareExchange(slot, mine, kNoThreadLocalSlot);
    if (index == kNoThreadLocalSlot) {
      index = mine;
    } else {
      FreeThreadLocalSlot(mine);  // another thread installed its slot first
    }
  }
  auto* object = static_cast<InterfaceRoot*>(GetThreadLocalValue(index));
  if (object == nullptr) {
    KEEL_CHECK_MSG(factory.IsBound(), "an unbound per-thread singleton factory");
    object = factory.Invoke();
    RegisterThreadOwnedObject(object);
    SetThreadLocalValue(index, object);
  }
  return object;
}

ThreadCleanupList::ThreadCleanupList() : ownerThreadId_(CurrentThreadId()) {}

void ThreadCleanupList::Bind() {
  CheckOwner(*this);
  SetThreadLocalValue(CleanupSlot(), this);
}

void ThreadCleanupList::DestroyOwnedObjects() {
  CheckOwner(*this);
  SetThreadLocalValue(CleanupSlot(), nullptr);
  const int32 count = ownedObjects_.Count();
  for (int32 i = 0; i < ownedObjects_.Count(); ++i) {
    KEEL_ENSURE_MSG(ownedObjects_.Count() == count,
                    "a thread's owned objects changed while they were destroyed");
    delete ownedObjects_[i];
    ownedObjects_[i] = nullptr;
  }
}

ThreadCleanupList* CurrentThreadCleanupList() {
  return static_cast<ThreadCleanupList*>(GetThreadLocalValue(CleanupSlot()));
}

InterfaceRoot* RegisterThreadOwnedObject(InterfaceRoot* object) {
  ThreadCleanupList* list = CurrentThreadCleanupList();
  if (list == nullptr) return nullptr;
  list->ownedObjects_.Add(object);
  return object;
}

}  // namespace keel
