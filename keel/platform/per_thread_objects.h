// Per-thread objects: singletons made on a thread's first use in a thread-local slot, and the
// cleanup list through which a thread deletes its per-thread objects when it ends.
#pragma once

#include "keel/base/interface_root.h"
#include "keel/base/thread_local_slot.h"
#include "keel/base/types.h"
#include "keel/callbacks/bound_function.h"
#include "keel/containers/growable_array.h"

namespace keel {

// Makes a thread's object.
using TlsSingletonFactory = BoundFunction<InterfaceRoot*()>;

// The calling thread's object in *slot, made by the factory on the thread's first call (and
// registered with the thread's cleanup list when it has one). *slot starts as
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

}  // namespace keel
