/*
 * Ties a heap block to a separately allocated record; destruction frees the block first, then the
 * record.
 */
#include "keel/memory/owned_block_handle.h"

#include <new>

#include "keel/memory/memory_front_end.h"

namespace keel {

OwnedBlockHandle::OwnedBlockHandle() : pair_(new (std::nothrow) Pair{nullptr, 0}) {}

OwnedBlockHandle::~OwnedBlockHandle() {
  if (pair_ == nullptr) return;
  MemoryFree(pair_->block);
  delete pair_;
  pair_ = nullptr;
}

}  // namespace keel
