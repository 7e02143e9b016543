// Lets the container tests run the capacity policy against an allocator that rounds block sizes
// (or one that rounds nothing) without replacing the global allocator of the test process.
#pragma once

#include "keel/base/types.h"

namespace keel::internal {

using BlockRoundingFunction = uint64 (*)(uint64 size, uint32 alignment);

// Replaces the rounding the capacity policy asks for; null restores MemoryRoundedBlockSize.
// Returns the previous function. Tests only: set it while no other thread grows an array.
BlockRoundingFunction SetBlockRoundingForTesting(BlockRoundingFunction rounding);

// Installs a rounding for one scope.
class ScopedBlockRounding {
 public:
  explicit ScopedBlockRounding(BlockRoundingFunction rounding)
      : previous_(SetBlockRoundingForTesting(rounding)) {}
  ~ScopedBlockRounding() { SetBlockRoundingForTesting(previous_); }
  ScopedBlockRounding(const ScopedBlockRounding&) = delete;
  ScopedBlockRounding& operator=(const ScopedBlockRounding&) = delete;

 private:
  BlockRoundingFunction previous_;
};

// The two allocators the container tests measure against: one that rounds nothing (as before
// the global allocator exists) and one that hands out multiples of 64 bytes.
inline uint64 RoundNothing(uint64 size, uint32) { return size; }
inline uint64 RoundTo64Bytes(uint64 size, uint32) { return (size + 63) & ~uint64{63}; }

}  // namespace keel::internal
