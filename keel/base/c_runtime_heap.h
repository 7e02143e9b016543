// The C runtime heap as the platform offers it: an aligned heap component (five routines) for
// the aligned heap allocators, the owner of one plain block, and the heap check.
#pragma once

#include <cstdlib>

#include "keel/base/check.h"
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

// Owns one block of the C runtime heap (from malloc; blocks the platform hands over that the
// caller must free), freeing it with free. Moves hand the block on and leave the source empty.
class CrtBlockOwner {
 public:
  CrtBlockOwner() = default;
  explicit CrtBlockOwner(void* block) : block_(block) {}
  CrtBlockOwner(CrtBlockOwner&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  // Frees this owner's block first. Moving an owner into itself is a checked error: it would
  // free the block it is asked to keep.
  CrtBlockOwner& operator=(CrtBlockOwner&& other) {
    KEEL_CHECK_MSG(&other != this, "a C runtime block owner moved into itself");
    std::free(block_);
    block_ = other.block_;
    other.block_ = nullptr;
    return *this;
  }
  CrtBlockOwner(const CrtBlockOwner&) = delete;
  CrtBlockOwner& operator=(const CrtBlockOwner&) = delete;
  ~CrtBlockOwner() { std::free(block_); }

  void* Get() const { return block_; }
  // The block, no longer owned.
  void* Release() {
    void* block = block_;
    block_ = nullptr;
    return block;
  }

 private:
  void* block_ = nullptr;
};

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
