// The memory front ends: every block the library allocates, resizes or frees goes through
// these functions to the one global allocator, which the first of them to need it creates.
#pragma once

#include "keel/base/types.h"

namespace keel {

class Allocator;

// Alignment 0 means the allocator's default.
void* MemoryAlloc(uint64 size, uint32 alignment = 0);
// As MemoryAlloc, but null where MemoryAlloc would end in the out-of-memory report: the
// global operators new, whose callers expect null or std::bad_alloc, ask this way.
void* MemoryTryAlloc(uint64 size, uint32 alignment = 0);
// MemoryAlloc with the size bytes set to 0.
void* MemoryAllocZeroed(uint64 size, uint32 alignment = 0);
// A null block allocates; newSize 0 frees the block and returns null.
void* MemoryRealloc(void* block, uint64 newSize, uint32 alignment = 0);
// Freeing null does nothing and does not create the global allocator.
void MemoryFree(void* block);
// As MemoryFree, but the global allocator is created even for a null block.
void MemoryFreeCreating(void* block);
// As MemoryFree, except that a block inside the persistent region (which is never freed one
// block at a time) is left alone.
void MemoryFreeUnlessPersistent(void* block);
// The size a block of this request would really get; the size itself until the global
// allocator exists (this never creates it), so containers work during static initialisation.
uint64 MemoryRoundedBlockSize(uint64 size, uint32 alignment = 0);
// As MemoryRoundedBlockSize, but creates the global allocator first.
uint64 MemoryRoundedBlockSizeCreating(uint64 size, uint32 alignment = 0);
// The size of a live block; 0 when the allocator cannot tell.
uint64 MemoryBlockSizeOf(void* block);
// Lets the caches of the process give back what they keep unused: first the release-unused
// broadcast, then the global allocator (as it is after it), which flushes the threads' caches
// too when flag is true.
void MemoryReleaseUnused(bool flag);
// What MemoryReleaseUnused runs first. The callback list above this floor installs it when it
// is first used (ReleaseUnusedCallbacks() in keel/callbacks/release_unused_callbacks.h); until
// then there is nothing to broadcast.
using ReleaseUnusedBroadcast = void (*)();
void SetReleaseUnusedBroadcast(ReleaseUnusedBroadcast broadcast);
// Thread bodies call this before their loop.
void MemoryOnThreadStart();
// The task scheduler calls this after each task body; it never creates the global allocator.
void MemoryOnTaskCompleted();

// The global allocator as it is now (its outermost layer); null before the first use.
Allocator* GetGlobalAllocator();
// Stores the allocator as the global one as it stands; the caller keeps it (and whatever it
// wraps) alive for as long as the process may allocate through it.
void InstallGlobalAllocator(Allocator* allocator);

}  // namespace keel
