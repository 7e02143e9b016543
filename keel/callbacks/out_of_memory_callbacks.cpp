#include "keel/callbacks/out_of_memory_callbacks.h"

#include "keel/memory/out_of_memory.h"

namespace keel {
namespace {

void BroadcastOutOfMemory() { OutOfMemoryCallbacks().Broadcast(); }

}  // namespace

CallbackList<void()>& OutOfMemoryCallbacks() {
  // Built on first use and never destroyed, so a report during exit still finds it. A list
  // that was never asked for holds no callback, so the report needs no broadcast before.
  static CallbackList<void()>* list = [] {
    auto* made = new CallbackList<void()>();
    SetOutOfMemoryBroadcast(&BroadcastOutOfMemory);
    return made;
  }();
  return *list;
}

}  // namespace keel
