// The memory front ends: every block the library allocates, resizes or frees goes through
// these functions to the one global allocator.
#pragma once

#include "keel/platform/types.h"

namespace keel {

// Alignment 0 means the allocator's default.
void* MemoryAlloc(uint64 size, uint32 alignment = 0);
// A null block allocates; newSize 0 frees the block and returns null.
void* MemoryRealloc(void* block, uint64 newSize, uint32 alignment = 0);
// Freeing null does nothing.
void MemoryFree(void* block);
// The size a block of this request would really get; the size itself until the global
// allocator exists (this never creates it), so containers work during static initialisation.
uint64 MemoryRoundedBlockSize(uint64 size, uint32 alignment = 0);

}  // namespace keel
