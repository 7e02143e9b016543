// MemoryFragmentationStress: the body of the console command that leaves the heap fragmented
// on purpose, for testing allocators and the code above them under fragmentation.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/growable_array.h"

namespace keel {

class Allocator;

// Each run frees the 100 blocks the previous run kept and allocates 1,000 blocks of random
// sizes (below 128 KiB) through the global allocator, keeps 100 new ones and frees the rest, so
// the kept blocks lie scattered between freed ones. The kept blocks are never freed otherwise.
void MemoryFragmentationStress();

namespace internal {

inline constexpr int32 kFragmentationTemporaryBlocks = 1000;
inline constexpr int32 kFragmentationKeptBlocks = 100;

// One run against the given allocator and kept blocks.
void FragmentHeap(Allocator& allocator, GrowableArray<void*>& kept);

}  // namespace internal
}  // namespace keel
