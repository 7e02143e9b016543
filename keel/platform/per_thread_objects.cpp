/*
 * Gives each thread its own objects, made when first asked for. A kind's slot number is shared by
 * the process, while the value under it is the thread's own. Get goes through GetKind to
 * TlsSingletonGetOrCreate, which allocates the slot if needed, runs the factory and hands the new
 * object to an owner; TryGet only looks. The owner is the ThreadCleanupList bound to the thread at
 * that moment, or else a ThreadExitObjects. A list must therefore be bound before the objects it
 * is to own are made, since binding moves nothing over.
 */
#include "keel/platform/per_thread_objects.h"

#include "keel/base/atomics.h"
#include "keel/base/check.h"
#include "keel/base/per_thread_singleton.h"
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

// The per-thread objects of a thread without a cleanup list, deleted as the thread ends in the
// order they were made. Each slot is cleared first, so that a destructor that asks for its own
// kind again gets a new object rather than a deleted one.
class ThreadExitObjects {
 public:
  ThreadExitObjects() = default;
  ThreadExitObjects(const ThreadExitObjects&) = delete;
  ThreadExitObjects& operator=(const ThreadExitObjects&) = delete;
  ~ThreadExitObjects() {
    for (const Owned& owned : objects_) {
      SetThreadLocalValue(owned.slot, nullptr);
      delete owned.object;
    }
  }
  void Add(uint32 slot, InterfaceRoot* object) { objects_.Add(Owned{slot, object}); }

 private:
  struct Owned {
    uint32 slot;
    InterfaceRoot* object;
  };
  GrowableArray<Owned> objects_;
};

// Slot numbers, not objects: each stays at kNoThreadLocalSlot until some thread first creates an
// object of its kind.
uint32 g_slotA = kNoThreadLocalSlot;
uint32 g_slotB = kNoThreadLocalSlot;
uint32 g_slotC = kNoThreadLocalSlot;

// The factory matters only when the calling thread has no object yet; otherwise the existing one
// is returned and the factory is dropped unused.
template <typename Kind>
Kind& GetKind(uint32* slot, TlsSingletonFactory factory) {
  if (!factory.IsBound()) {
    factory = TlsSingletonFactory([]() -> InterfaceRoot* { return new Kind; });
  }
  // A caller's factory may return any InterfaceRoot, so the type is checked at run time before a
  // reference is given out.
  auto* object = dynamic_cast<Kind*>(TlsSingletonGetOrCreate(std::move(factory), slot));
  KEEL_CHECK_MSG(object != nullptr, "a per-thread object of another kind in a kind's slot");
  return *object;
}

template <typename Kind>
Kind* TryGetKind(const uint32* slot) {
  // Loaded atomically, because another thread may be installing the slot number at this moment.
  const uint32 index = Atomics::Load(slot);
  if (index == kNoThreadLocalSlot) return nullptr;
  // The slot holds an InterfaceRoot pointer as void, so it must be cast back to exactly that type
  // before the dynamic cast. A thread without an object gets null.
  return dynamic_cast<Kind*>(static_cast<InterfaceRoot*>(GetThreadLocalValue(index)));
}

void CheckOwner(const ThreadCleanupList& list) {
  // A list has no lock, which works only while its own thread alone touches it.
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

// Has two independent steps: settle the process-wide slot number, then fill the calling thread's
// value under it. The second needs no synchronisation, as no other thread sees that value.
InterfaceRoot* TlsSingletonGetOrCreate(TlsSingletonFactory factory, uint32* slot) {
  uint32 index = Atomics::Load(slot);
  if (index == kNoThreadLocalSlot) {
    const uint32 mine = AllocThreadLocalSlot();
    KEEL_CHECK_MSG(mine != kNoThreadLocalSlot, "no thread-local slot left for a singleton");
    // Returns what was there before. If two threads allocate 7 and 8 and 7 is installed first, the
    // second thread gets 7 back, uses it and frees 8; without this they would keep their objects
    // under different slots.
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
    KEEL_CHECK_MSG(object != nullptr, "a per-thread singleton factory made nothing");
    // Null means that no cleanup list is bound, so the object goes to the thread's exit list
    // instead. Either way it has exactly one owner.
    if (RegisterThreadOwnedObject(object) == nullptr) {
      PerThreadSingleton<ThreadExitObjects>::Get().Add(index, object);
    }
    SetThreadLocalValue(index, object);
  }
  return object;
}

ThreadCleanupList::ThreadCleanupList() : ownerThreadId_(CurrentThreadId()) {}

// Takes the place of a list bound earlier on this thread; that list keeps the objects it already
// owns.
void ThreadCleanupList::Bind() {
  CheckOwner(*this);
  SetThreadLocalValue(CleanupSlot(), this);
}

void ThreadCleanupList::DestroyOwnedObjects() {
  CheckOwner(*this);
  // Unbound before anything is deleted, so an object made by one of the destructors goes to the
  // thread's exit list and does not grow the array being walked.
  SetThreadLocalValue(CleanupSlot(), nullptr);
  const int32 count = ownedObjects_.Count();
  for (int32 i = 0; i < ownedObjects_.Count(); ++i) {
    // Checked before each deletion, so a change made by one destructor is noticed at the next
    // object.
    KEEL_ENSURE_MSG(ownedObjects_.Count() == count,
                    "a thread's owned objects changed while they were destroyed");
    delete ownedObjects_[i];
    // Entries become null but stay in the array, so a second call deletes only null pointers,
    // which does nothing.
    ownedObjects_[i] = nullptr;
  }
}

// Null before Bind and again once DestroyOwnedObjects has begun. Asking also allocates the slot if
// nothing has done so yet.
ThreadCleanupList* CurrentThreadCleanupList() {
  return static_cast<ThreadCleanupList*>(GetThreadLocalValue(CleanupSlot()));
}

// Takes ownership only when it returns the object; on null the caller still has to find it an
// owner.
InterfaceRoot* RegisterThreadOwnedObject(InterfaceRoot* object) {
  ThreadCleanupList* list = CurrentThreadCleanupList();
  if (list == nullptr) return nullptr;
  list->ownedObjects_.Add(object);
  return object;
}

PerThreadObjectBase::PerThreadObjectBase() : creatorThreadId_(CurrentThreadId()) {}

// The empty braces are an unbound factory, which GetKind replaces with a plain new of the kind.
PerThreadCounter& PerThreadCounter::Get() { return GetKind<PerThreadCounter>(&g_slotA, {}); }
PerThreadCounter& PerThreadCounter::GetWith(TlsSingletonFactory factory) {
  return GetKind<PerThreadCounter>(&g_slotA, std::move(factory));
}
PerThreadCounter* PerThreadCounter::TryGet() { return TryGetKind<PerThreadCounter>(&g_slotA); }

PerThreadCallableList& PerThreadCallableList::Get() {
  return GetKind<PerThreadCallableList>(&g_slotB, {});
}
PerThreadCallableList& PerThreadCallableList::GetWith(TlsSingletonFactory factory) {
  return GetKind<PerThreadCallableList>(&g_slotB, std::move(factory));
}
PerThreadCallableList* PerThreadCallableList::TryGet() {
  return TryGetKind<PerThreadCallableList>(&g_slotB);
}

PerThreadStateRecord& PerThreadStateRecord::Get() {
  return GetKind<PerThreadStateRecord>(&g_slotC, {});
}
PerThreadStateRecord& PerThreadStateRecord::GetWith(TlsSingletonFactory factory) {
  return GetKind<PerThreadStateRecord>(&g_slotC, std::move(factory));
}
PerThreadStateRecord* PerThreadStateRecord::TryGet() {
  return TryGetKind<PerThreadStateRecord>(&g_slotC);
}

// Gives the address rather than the number, since the number may not exist yet and
// TlsSingletonGetOrCreate installs it through this pointer.
uint32* GetTlsSingletonSlotA() { return &g_slotA; }
uint32* GetTlsSingletonSlotB() { return &g_slotB; }
uint32* GetTlsSingletonSlotC() { return &g_slotC; }
PerThreadCounter* TryGetTlsSingletonA() { return PerThreadCounter::TryGet(); }
PerThreadCallableList* TryGetTlsSingletonB() { return PerThreadCallableList::TryGet(); }
PerThreadStateRecord* TryGetTlsSingletonC() { return PerThreadStateRecord::TryGet(); }

void* TlsGetValueForward(uint32 slot) { return GetThreadLocalValue(slot); }
void TlsSetValueForward(uint32 slot, void* value) { SetThreadLocalValue(slot, value); }

}  // namespace keel
