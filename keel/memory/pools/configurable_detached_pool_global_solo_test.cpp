// The detached variant as the global allocator of a whole program: its nodes come from its own
// pages, so a node taken or released while it serves a request never re-enters it.
#include "keel/memory/pools/configurable_detached_pool_allocator.h"

#define KEEL_GLOBAL_POOL ConfigurableDetachedPoolAllocator
#include "configurable_pool_global_solo_test.cpp"  // NOLINT(bugprone-suspicious-include)
