// OwnedBlockHandle: a small owner of one heap block, kept in a pair record of its own; the
// block goes back to the global allocator when the handle is destroyed.
#pragma once

#include "keel/base/types.h"

namespace keel {

class OwnedBlockHandle {
 public:
  // The block and a word its user keeps beside it.
  struct Pair {
    void* block;
    uint64 word;
  };

  // Allocates the pair with both words cleared; when that allocation fails the handle keeps
  // no pair.
  OwnedBlockHandle();
  // Frees the block (from MemoryAlloc) when there is one, then the pair.
  virtual ~OwnedBlockHandle();
  OwnedBlockHandle(const OwnedBlockHandle&) = delete;
  OwnedBlockHandle& operator=(const OwnedBlockHandle&) = delete;

  // Null when the pair could not be allocated.
  Pair* Get() const { return pair_; }

 private:
  Pair* pair_;
};

}  // namespace keel
