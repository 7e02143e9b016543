// The pooled base allocator: the allocator the global allocator stands on in the builds that
// choose it, a ConfigurablePoolAllocator laid out as the range pool is.
#pragma once

#include "keel/memory/allocator.h"

namespace keel {

// A new pooled base allocator, set up, on the C runtime heap; it allocates nothing through the
// memory front ends. Its class ranges are 512 MiB each, smaller under a limit of address space
// or where the system refuses that much; null when even the smallest are refused.
Allocator* CreatePooledBaseAllocator();

// Whether this build makes the pooled base allocator the platform's (the sanitizer builds keep
// the C runtime heap, which their tools watch).
bool PooledBaseIsDefault();

}  // namespace keel
