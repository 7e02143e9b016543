// The raw C runtime heap routines through which allocator objects are created and destroyed,
// and the aligned-with-header routines for callers that hold no allocator.
#pragma once

#include "keel/base/types.h"

namespace keel {

// The C runtime's malloc and free, nothing more.
void* CrtMalloc(uint64 size);
void CrtFree(void* block);

// Blocks from the C runtime heap aligned to `alignment` (a non-zero power of two), each with a
// 16-byte header in front of it {requested size; the C runtime's block}. No size limit, no
// report: failure is a null result.
void* CrtAlignedAlloc(uint64 size, uint32 alignment);
// A null block allocates; size 0 frees and returns null; otherwise a new block with the first
// min(size, old size) bytes. When the new block cannot be had the old one is left as it was
// and the result is null.
void* CrtAlignedRealloc(void* block, uint64 size, uint32 alignment);
void CrtAlignedFree(void* block);
// The requested size of a block from these routines.
uint64 CrtAlignedSize(const void* block);

}  // namespace keel
