// Per-thread objects: singletons made on a thread's first use in a thread-local slot, and the
// cleanup list through which a thread deletes its per-thread objects when it ends.
#pragma once

#include "keel/base/interface_root.h"
#include "keel/base/thread_local_slot.h"
#include "keel/base/types.h"
#include "keel/base/unique_id.h"
#include "keel/callbacks/bound_function.h"
#include "keel/containers/growable_array.h"

namespace keel {

// Makes a thread's object.
using TlsSingletonFactory = BoundFunction<InterfaceRoot*()>;

// The calling thread's object in *slot, made by the factory on the thread's first call and
// registered with the thread's cleanup list when it has one; without one it is deleted when
// the thread ends (the slot cleared first). *slot starts as
// kNoThreadLocalSlot; the first call allocates the slot, and threads racing to do so agree on
// one. The factory is consumed; an unbound one, when an object must be made, is a checked
// error.
InterfaceRoot* TlsSingletonGetOrCreate(TlsSingletonFactory factory, uint32* slot);

// A thread-local slot for a process-wide singleton. A process without slots left is a checked
// error, and so is a caller other than the main thread once the main thread is recorded.
uint32 AllocateTlsSlotOnMainThread(ThreadLocalDestructor destructor = nullptr);

// The objects a thread owns. The thread that made the list binds it and, when it ends,
// destroys the objects; using it from another thread is a checked error.
class ThreadCleanupList {
 public:
  ThreadCleanupList();
  ThreadCleanupList(const ThreadCleanupList&) = delete;
  ThreadCleanupList& operator=(const ThreadCleanupList&) = delete;

  // Makes this the calling thread's list.
  void Bind();
  // Unbinds the list, then deletes the objects in the order they were added. Objects must
  // not be added meanwhile (reported, and the walk goes on). Call it as the thread ends: the
  // slots of the deleted singletons still point at them.
  void DestroyOwnedObjects();

  uint32 OwnerThreadId() const { return ownerThreadId_; }
  const GrowableArray<InterfaceRoot*>& OwnedObjects() const { return ownedObjects_; }

 private:
  friend InterfaceRoot* RegisterThreadOwnedObject(InterfaceRoot* object);

  GrowableArray<InterfaceRoot*> ownedObjects_;
  uint32 ownerThreadId_;
};

// The calling thread's bound cleanup list, or null.
ThreadCleanupList* CurrentThreadCleanupList();
// Adds the object to the calling thread's cleanup list and returns it; without a list it does
// nothing and returns null.
InterfaceRoot* RegisterThreadOwnedObject(InterfaceRoot* object);

// The library's three per-thread object kinds, each in its own slot (A, B, C). Get makes the
// calling thread's object on first use; GetWith makes it with the given factory instead when
// that is bound (it must make an object of the kind: a checked error otherwise); TryGet is
// null while the thread has none.
class PerThreadObjectBase : public InterfaceRoot {
 public:
  uint32 CreatorThreadId() const { return creatorThreadId_; }

 protected:
  PerThreadObjectBase();
  PerThreadObjectBase(const PerThreadObjectBase&) = default;
  PerThreadObjectBase& operator=(const PerThreadObjectBase&) = default;

 private:
  uint32 creatorThreadId_;
};

// Slot A: a count kept per thread.
class PerThreadCounter : public PerThreadObjectBase {
 public:
  static PerThreadCounter& Get();
  static PerThreadCounter& GetWith(TlsSingletonFactory factory);
  static PerThreadCounter* TryGet();

  int64 value = 0;
};

// Slot B: callables kept per thread (four without a heap block).
class PerThreadCallableList : public PerThreadObjectBase {
 public:
  static PerThreadCallableList& Get();
  static PerThreadCallableList& GetWith(TlsSingletonFactory factory);
  static PerThreadCallableList* TryGet();

  GrowableArray<BoundFunction<void()>, 4> callables;
};

// Slot C: a state record kept per thread for the host; the library gives its fields no meaning.
class PerThreadStateRecord : public PerThreadObjectBase {
 public:
  static PerThreadStateRecord& Get();
  static PerThreadStateRecord& GetWith(TlsSingletonFactory factory);
  static PerThreadStateRecord* TryGet();

  UniqueId first;
  UniqueId second;
  int32 valueA = 0;
  int32 valueB = 1;
};

// The slot indexes of the three kinds (kNoThreadLocalSlot until first used), and the calling
// thread's object of each, null while the slot is not made or the thread has none.
uint32* GetTlsSingletonSlotA();
uint32* GetTlsSingletonSlotB();
uint32* GetTlsSingletonSlotC();
PerThreadCounter* TryGetTlsSingletonA();
PerThreadCallableList* TryGetTlsSingletonB();
PerThreadStateRecord* TryGetTlsSingletonC();

// The calling thread's value of a slot, and a new one for it.
void* TlsGetValueForward(uint32 slot);
void TlsSetValueForward(uint32 slot, void* value);

}  // namespace keel
