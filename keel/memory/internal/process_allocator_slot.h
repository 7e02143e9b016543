// The process's own global-allocator slot, the one behind the memory front ends; the proxy
// installers put their proxies around it.
#pragma once

#include "keel/memory/internal/allocator_slot.h"

namespace keel::internal {

GlobalAllocatorSlot& ProcessAllocatorSlot();

}  // namespace keel::internal
