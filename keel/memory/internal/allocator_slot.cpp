#include "keel/memory/internal/allocator_slot.h"

#include <cstdlib>
#include <cstring>

#include "keel/base/virtual_memory.h"
#include "keel/memory/debug/allocation_tracker.h"
#include "keel/memory/debug/short_lived_allocation_tracker.h"
#include "keel/memory/locked_allocator.h"
#include "keel/memory/out_of_memory.h"
#include "keel/memory/thread_bound_arena.h"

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

  // The tracker is built around the layers in place and reserves its tables through them. The
  // command line does not exist yet when the first allocation creates the allocator, so the
  // start-up switch comes from the environment.
  const char* tracking = std::getenv(kTrackAllocationsVariable);
  const bool trackingAsked =
      tracking != nullptr && tracking[0] != 0 && std::strcmp(tracking, "0") != 0;
  if (TrackAllocationsAtStart.load(std::memory_order_acquire) || trackingAsked) {
    TrackingTableSizes sizes;
    const long entries = trackingAsked ? std::strtol(tracking, nullptr, 10) : 0;
    if (entries >= 16 && entries <= 0x7FFFFFFF) {
      sizes.callStacks = sizes.liveBlocks = sizes.freedBlocks = sizes.intervalBlocks =
          static_cast<int32>(entries);
    }
    Publish(InstallAllocationTracker(Get(), true, sizes));
  }
  const char* shortLived = std::getenv(kTrackShortLivedVariable);
  const bool shortLivedAsked =
      shortLived != nullptr && shortLived[0] != 0 && std::strcmp(shortLived, "0") != 0;
  if (SecondProxyAtStart.load(std::memory_order_acquire) || shortLivedAsked) {
    Publish(InstallSecondTrackingProxy(Get(), true));
  }
}

}  // namespace keel::internal
