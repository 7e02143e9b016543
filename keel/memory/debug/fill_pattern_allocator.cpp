/*
 * Writes marker bytes over memory as blocks pass to and from the inner allocator, which does the
 * real allocating. Resizes and frees depend on the size that allocator reports, which can exceed
 * the request: a guard-page block of 100 bytes measures 112. Where no size is known, the resize
 * and free fills are skipped.
 */
#include "keel/memory/debug/fill_pattern_allocator.h"

#include <cstring>

namespace keel {

uint64 FillPatternAllocator::MeasuredSize(void* block) {
  uint64 size = 0;
  return inner_->BlockSizeOf(block, &size) ? size : 0;
}

void* FillPatternAllocator::Allocate(uint64 size, uint32 alignment) {
  void* block = inner_->Allocate(size, alignment);
  if (block != nullptr && size != 0) std::memset(block, kFreshFillByte, size);
  return block;
}

void* FillPatternAllocator::TryAllocate(uint64 size, uint32 alignment) {
  void* block = inner_->TryAllocate(size, alignment);
  if (block != nullptr && size != 0) std::memset(block, kFreshFillByte, size);
  return block;
}

void* FillPatternAllocator::Reallocate(void* block, uint64 newSize, uint32 alignment) {
  const uint64 oldSize = block != nullptr ? MeasuredSize(block) : 0;
  // Shrinking 16 to 4 marks bytes 4 to 15. This must precede the call, after which the old block
  // may no longer exist.
  if (oldSize != 0 && newSize < oldSize) {
    std::memset(static_cast<uint8*>(block) + newSize, kReleasedFillByte, oldSize - newSize);
  }
  void* result = inner_->Reallocate(block, newSize, alignment);
  // An unmeasured block has oldSize 0; where the caller's data ends is then unknown, so nothing is
  // filled.
  if (result != nullptr && oldSize != 0 && oldSize < newSize) {
    std::memset(static_cast<uint8*>(result) + oldSize, kFreshFillByte, newSize - oldSize);
  }
  return result;
}

void* FillPatternAllocator::TryReallocate(void* block, uint64 newSize, uint32 alignment) {
  const uint64 oldSize = block != nullptr ? MeasuredSize(block) : 0;
  void* result = inner_->TryReallocate(block, newSize, alignment);
  if (result == nullptr) return nullptr;
  if (oldSize != 0 && newSize < oldSize && result == block) {
    // Only bytes the block still has room for: an allocator that shrank it for real may have
    // given the tail away.
    const uint64 room = MeasuredSize(result);
    // Shrinking 64 to 16 with room for 32 fills bytes 16 to 31; an unknown room of 0 fills
    // nothing.
    const uint64 end = room < oldSize ? room : oldSize;
    if (end > newSize) {
      std::memset(static_cast<uint8*>(result) + newSize, kReleasedFillByte, end - newSize);
    }
  }
  if (oldSize != 0 && oldSize < newSize) {
    std::memset(static_cast<uint8*>(result) + oldSize, kFreshFillByte, newSize - oldSize);
  }
  return result;
}

void FillPatternAllocator::Free(void* block) {
  if (block == nullptr) return;
  const uint64 size = MeasuredSize(block);
  if (size != 0) std::memset(block, kReleasedFillByte, size);
  inner_->Free(block);
}

}  // namespace keel
