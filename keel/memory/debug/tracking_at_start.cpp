// Puts the allocation trackers that the environment (or a flag set before the first allocation)
// asks for around the global allocator when it is built.
#include <cstdlib>
#include <cstring>

#include "keel/memory/debug/allocation_tracker.h"
#include "keel/memory/debug/short_lived_allocation_tracker.h"
#include "keel/memory/internal/allocator_slot.h"

namespace keel {
namespace {

// The command line does not exist yet when the first allocation builds the allocator, so the
// start-up switches come from the environment.
bool AskedByEnvironment(const char* value) {
  return value != nullptr && value[0] != 0 && std::strcmp(value, "0") != 0;
}

Allocator* TrackAllocationsIfAsked(Allocator* outer) {
  const char* tracking = std::getenv(kTrackAllocationsVariable);
  const bool asked = AskedByEnvironment(tracking);
  if (!asked && !TrackAllocationsAtStart.load(std::memory_order_acquire)) return outer;
  TrackingTableSizes sizes;
  const long entries = asked ? std::strtol(tracking, nullptr, 10) : 0;
  if (entries >= 16 && entries <= 0x7FFFFFFF) {
    sizes.callStacks = sizes.liveBlocks = sizes.freedBlocks = sizes.intervalBlocks =
        static_cast<int32>(entries);
  }
  return InstallAllocationTracker(outer, true, sizes);
}

Allocator* TrackShortLivedIfAsked(Allocator* outer) {
  if (!AskedByEnvironment(std::getenv(kTrackShortLivedVariable)) &&
      !SecondProxyAtStart.load(std::memory_order_acquire)) {
    return outer;
  }
  return InstallSecondTrackingProxy(outer, true);
}

// A tracker must see every block from the first, so it registers before any static object of
// the library is made (the highest constructor priority runs ahead of every ordinary one); the
// short-lived tracker goes outside the other.
__attribute__((constructor(101))) void RegisterTrackingAtStart() {
  internal::GlobalAllocatorSlot::AddStartLayer(&TrackAllocationsIfAsked);
  internal::GlobalAllocatorSlot::AddStartLayer(&TrackShortLivedIfAsked);
}

}  // namespace
}  // namespace keel
