/*
 * Wraps the scratch block in a function-local static, whose constructor takes the memory and whose
 * destructor gives it back.
 */
#include "keel/memory/scratch_block.h"

#include "keel/memory/memory_front_end.h"

namespace keel {
namespace {

struct OwnedScratchBlock {
  ScratchBlock block;
  OwnedScratchBlock() {
    block.begin = static_cast<uint8*>(MemoryAlloc(ScratchBlock::kBytes, 0));
    // A failed allocation leaves both pointers null, an empty range.
    block.end = block.begin != nullptr ? block.begin + ScratchBlock::kBytes : nullptr;
  }
  ~OwnedScratchBlock() {
    MemoryFree(block.begin);
    block.begin = block.end = nullptr;
  }
};

}  // namespace

ScratchBlock* ScratchBlock::Get() {
  static OwnedScratchBlock owned;
  return &owned.block;
}

}  // namespace keel
