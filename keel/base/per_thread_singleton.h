// PerThreadSingleton: one object of a type per thread, made on the thread's first use and
// deleted when the thread ends, through a thread-local slot of its own.
#pragma once

#include "keel/base/check.h"
#include "keel/base/thread_local_slot.h"
#include "keel/base/types.h"

namespace keel {

// T needs a default constructor. Each thread's object is reached only from that thread, so T
// needs no lock of its own. The object of a thread that ends is deleted on that thread as it
// ends; the main thread's lives until the process ends. A T whose destructor uses its own
// singleton again gets a new object, deleted in a later round of the thread's end.
template <typename T>
class PerThreadSingleton {
 public:
  // The calling thread's object, made now when it has none.
  static T& Get() {
    const uint32 slot = Slot();
    if (void* value = GetThreadLocalValue(slot)) return *static_cast<T*>(value);
    T* made = new T();
    SetThreadLocalValue(slot, made);
    return *made;
  }
  // The calling thread's object, or null when it has not made one.
  static T* TryGet() { return static_cast<T*>(GetThreadLocalValue(Slot())); }

 private:
  static void Destroy(void* value) { delete static_cast<T*>(value); }
  // Made on first use rather than at start-up, so that a thread using it from an earlier
  // start-up initialiser finds it too; threads racing to make it agree on one.
  static uint32 Slot() {
    static const uint32 slot = [] {
      const uint32 made = AllocThreadLocalSlot(&Destroy);
      KEEL_CHECK_MSG(made != kNoThreadLocalSlot, "no thread-local slot for a per-thread object");
      return made;
    }();
    return slot;
  }
};

}  // namespace keel
