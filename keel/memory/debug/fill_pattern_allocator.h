// FillPatternAllocator: a proxy in front of the global allocator that fills new bytes with 0xCD
// and released bytes with 0xDD, so reads of uninitialised or released memory show.
#pragma once

#include "keel/memory/forwarding_allocator.h"

namespace keel {

inline constexpr uint8 kFreshFillByte = 0xCD;
inline constexpr uint8 kReleasedFillByte = 0xDD;

// Keeps no state: its thread safety is its inner allocator's. Blocks the inner allocator made
// before the proxy was put in front of it are handled like its own.
class FillPatternAllocator : public ForwardingAllocator {
 public:
  using ForwardingAllocator::ForwardingAllocator;

  // A new block's bytes read 0xCD.
  void* Allocate(uint64 size, uint32 alignment) override;
  void* TryAllocate(uint64 size, uint32 alignment) override;
  // Bytes a shrink gives up read 0xDD (before the call); bytes a growth adds read 0xCD.
  void* Reallocate(void* block, uint64 newSize, uint32 alignment) override;
  // As Reallocate, but the bytes a shrink gives up are filled only once it has succeeded and
  // only where the block stayed in place with room for them: a failed try leaves the caller's
  // block exactly as it was.
  void* TryReallocate(void* block, uint64 newSize, uint32 alignment) override;
  // The whole block reads 0xDD before it goes back.
  void Free(void* block) override;


 private:
  // The size the inner allocator reports for the block; 0 when it cannot tell.
  uint64 MeasuredSize(void* block);
};

}  // namespace keel
