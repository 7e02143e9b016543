/*
 * Leaves a heap with scattered holes by allocating blocks of random size and freeing most of them,
 * while a hundred kept blocks carry over to the next run.
 */
#include "keel/selfcheck/core/fragmentation_stress.h"

#include "keel/base/random15.h"
#include "keel/memory/allocator.h"
#include "keel/memory/internal/process_allocator_slot.h"

namespace keel {
namespace internal {
namespace {

constexpr uint64 kMaxBlockBytes = 131071;
constexpr uint64 kRandomScale = 4;  // 0 to 131,068 bytes

void* AllocateRandomBlock(Allocator& allocator) {
  // At most 32767 * 4 = 131068, so the cap below takes effect only with a larger scale.
  uint64 size = static_cast<uint64>(Random15()) * kRandomScale;
  if (size > kMaxBlockBytes) size = kMaxBlockBytes;
  return allocator.Allocate(size, 0);
}

}  // namespace

void FragmentHeap(Allocator& allocator, GrowableArray<void*>& kept) {
  GrowableArray<void*> old(kept);
  GrowableArray<void*> temporary;
  temporary.Reset(kFragmentationTemporaryBlocks);
  for (int32 i = 0; i < kFragmentationTemporaryBlocks; ++i)
    temporary.Add(AllocateRandomBlock(allocator));
  kept.Clear();
  kept.Reset(kFragmentationKeptBlocks);
  for (int32 i = 0; i < kFragmentationKeptBlocks; ++i) kept.Add(AllocateRandomBlock(allocator));
  // The previous run's blocks are freed only now, so the new allocations could not reuse their
  // space.
  for (void* block : old) allocator.Free(block);
  for (void* block : temporary) allocator.Free(block);
}

}  // namespace internal

void MemoryFragmentationStress() {
  static GrowableArray<void*> kept;
  internal::FragmentHeap(*internal::ProcessAllocatorSlot().GetOrCreate(), kept);
}

}  // namespace keel
