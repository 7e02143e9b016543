// The C runtime heap as the platform offers it: an aligned heap component (five routines) for
// the aligned heap allocators, and the heap check with its result codes.
#pragma once

#include "keel/base/types.h"

namespace keel {

// One aligned heap: blocks from `allocate` and both reallocations go back through `free`.
struct AlignedHeapRoutines {
  void* (*allocate)(uint64 size, uint64 alignment);
  // Size 0 frees the block and gives null; a null block allocates.
  void* (*reallocateAligned)(void* block, uint64 size, uint64 alignment);
  // The heap's own alignment only; size 0 frees the block and gives null.
  void* (*reallocate)(void* block, uint64 size);
  void (*free)(void* block);
  // Usable bytes of a block; 0 for null.
  uint64 (*blockSize)(void* block);
};

// The C runtime's heap (malloc and its aligned forms).
const AlignedHeapRoutines& CRuntimeAlignedHeap();

// Results of the heap check, in the codes the heap allocators answer to.
enum class CRuntimeHeapState : int32 {
  kEmpty = -1,
  kOk = -2,
  kBadBegin = -3,
  kBadNode = -4,
  kBadPointer = -6,
};

CRuntimeHeapState CheckCRuntimeHeap();

}  // namespace keel
