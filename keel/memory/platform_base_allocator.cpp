#include "keel/memory/platform_base_allocator.h"

#include "keel/memory/heap_allocators.h"

namespace keel {

// The heap allocator over the C runtime heap, which does its own locking. A pooled allocator
// takes its place here once one is built and measured faster.
Allocator* CreatePlatformBaseAllocator() { return CreateCrtHeapAllocator(); }

}  // namespace keel
