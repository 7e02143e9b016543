/*
 * Passes the process's memory calls to one slot, g_processSlot, which holds the global allocator
 * and can create it through CreatePlatformBaseAllocator. Most functions simply forward; a few add
 * zeroing, a persistent-region test or the trimming sequence around the slot's calls.
 * InstallGlobalAllocator changes what the slot holds for the calls that follow.
 */
#include "keel/memory/memory_front_end.h"

#include <atomic>

#include "keel/base/memory_block_operations.h"

#include "keel/memory/internal/allocator_slot.h"
#include "keel/memory/internal/process_allocator_slot.h"
#include "keel/memory/memory_trim.h"
#include "keel/memory/persistent_region.h"
#include "keel/memory/platform_base_allocator.h"

namespace keel {
namespace {

// Constant-initialised, so allocations made before any start-up initialiser runs (the C++
// runtime's own, other libraries') find it ready. It is never destroyed.
constinit internal::GlobalAllocatorSlot g_processSlot{&CreatePlatformBaseAllocator};

}  // namespace

void* MemoryAlloc(uint64 size, uint32 alignment) { return g_processSlot.Alloc(size, alignment); }

void* MemoryTryAlloc(uint64 size, uint32 alignment) {
  return g_processSlot.TryAlloc(size, alignment);
}

void* MemoryAllocZeroed(uint64 size, uint32 alignment) {
  void* block = MemoryAlloc(size, alignment);
  // A failed allocation is passed on as null instead of being written to.
  if (block != nullptr) MemoryZero(block, size);
  return block;
}

void* MemoryRealloc(void* block, uint64 newSize, uint32 alignment) {
  return g_processSlot.Realloc(block, newSize, alignment);
}

void MemoryFree(void* block) { g_processSlot.Free(block); }

void MemoryFreeCreating(void* block) { g_processSlot.FreeCreating(block); }

void MemoryFreeUnlessPersistent(void* block) {
  // Null is tested first, so freeing null does not touch the persistent region at all.
  if (block == nullptr || PersistentRegion::Process().Contains(block)) return;
  g_processSlot.Free(block);
}

uint64 MemoryRoundedBlockSize(uint64 size, uint32 alignment) {
  return g_processSlot.RoundedBlockSize(size, alignment);
}

uint64 MemoryRoundedBlockSizeCreating(uint64 size, uint32 alignment) {
  return g_processSlot.RoundedBlockSizeCreating(size, alignment);
}

uint64 MemoryBlockSizeOf(void* block) { return g_processSlot.BlockSizeOf(block); }

namespace {
constinit std::atomic<ReleaseUnusedBroadcast> g_releaseUnusedBroadcast{nullptr};
}  // namespace

// The order matters: the trim hooks and the broadcast hand idle memory back first, so the
// allocator can then trim that as well. The last step goes through the slot again rather than
// keeping GetOrCreate's result, so an allocator installed by a hook is the one that gets trimmed.
void MemoryReleaseUnused(bool flag) {
  g_processSlot.GetOrCreate();
  MemoryTrimCallbacks().Broadcast();
  // Loaded once into a local, so a change to null on another thread cannot fall between the test
  // and the call.
  if (ReleaseUnusedBroadcast broadcast = g_releaseUnusedBroadcast.load(std::memory_order_acquire)) {
    broadcast();
  }
  g_processSlot.ReleaseUnused(flag);
}

void SetReleaseUnusedBroadcast(ReleaseUnusedBroadcast broadcast) {
  g_releaseUnusedBroadcast.store(broadcast, std::memory_order_release);
}

void MemoryOnThreadStart() { g_processSlot.OnThreadStart(); }

void MemoryOnTaskCompleted() { g_processSlot.OnTaskCompleted(); }

Allocator* GetGlobalAllocator() { return g_processSlot.Get(); }

void InstallGlobalAllocator(Allocator* allocator) { g_processSlot.Store(allocator); }

namespace internal {
GlobalAllocatorSlot& ProcessAllocatorSlot() { return g_processSlot; }
}  // namespace internal

}  // namespace keel
