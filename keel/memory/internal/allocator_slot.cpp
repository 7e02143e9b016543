#include "keel/memory/internal/allocator_slot.h"

#include "keel/memory/locked_allocator.h"
#include "keel/memory/out_of_memory.h"
#include "keel/memory/thread_bound_arena.h"
#include "keel/platform/virtual_memory.h"

namespace keel::internal {

Allocator* GlobalAllocatorSlot::Create() {
  std::call_once(created_, [this] { BuildLayers(); });
  return Get();
}

// Each layer is published as soon as it is complete and before the next is built, so what the
// next layer allocates while it is built goes through the layers in place and never comes back
// here.
void GlobalAllocatorSlot::BuildLayers() {
  // Read once here so that the platform constants are cached before any allocator asks.
  PlatformMemoryFigures figures;
  QueryPlatformMemoryFigures(&figures);

  Allocator* base = createBase_();
  KEEL_CHECK_MSG(base != nullptr, "no base allocator");
  Publish(base);

  // Built at every creation, whatever the base: its memory is reserved now, before the
  // program's threads start. Its user sets the owner thread later.
  ArenaAllocatorThreadBound::Get(base);

  if (!base->HandlesOwnLocking()) {
    // The wrapper lives on the C runtime heap. Without it the base allocator would be called
    // from several threads at once, so no room for it is fatal.
    LockedAllocator* locked = new LockedAllocator(base);
    if (locked == nullptr) {
      // Returns only when the report itself failed here; the base then stays the outer layer.
      OutOfMemoryReport(sizeof(LockedAllocator), alignof(LockedAllocator));
      return;
    }
    Publish(locked);
  }
}

}  // namespace keel::internal

