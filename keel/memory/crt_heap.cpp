/*
 * Wraps the C runtime heap in two families: plain malloc and free, and aligned blocks that carry a
 * header. The two must not be mixed, because an aligned block's address is not the one the C
 * runtime gave out.
 */
#include "keel/memory/crt_heap.h"

#include <cstdlib>
#include <cstring>

#include "keel/base/check.h"
#include "keel/memory/internal/crt_block_header.h"

namespace keel {
namespace {

void CheckAlignment(uint32 alignment) {
  // Zero needs its own test, since 0 & (0 - 1) is 0 and would pass as a power of two.
  KEEL_CHECK_MSG(alignment != 0 && (alignment & (alignment - 1)) == 0,
                 "alignment must be a power of two");
}

}  // namespace

void* CrtMalloc(uint64 size) { return std::malloc(size); }

void CrtFree(void* block) { std::free(block); }

void* CrtAlignedAlloc(uint64 size, uint32 alignment) {
  CheckAlignment(alignment);
  return internal::AllocateWithHeader(size, alignment);
}

void* CrtAlignedRealloc(void* block, uint64 size, uint32 alignment) {
  CheckAlignment(alignment);
  // Tested before the size, so a null block with size 0 allocates instead of returning null.
  if (block == nullptr) return internal::AllocateWithHeader(size, alignment);
  if (size == 0) {
    internal::FreeWithHeader(block);
    return nullptr;
  }
  if (void* resized = internal::ResizeWithHeaderInPlace(block, size, alignment)) return resized;
  void* grown = internal::AllocateWithHeader(size, alignment);
  if (grown == nullptr) return nullptr;
  const uint64 oldSize = internal::HeaderOf(block)->requestedSize;
  // Growing from 100 to 300 bytes copies 100 and leaves the rest unset; shrinking to 40 copies 40.
  std::memcpy(grown, block, size < oldSize ? size : oldSize);
  internal::FreeWithHeader(block);
  return grown;
}

void CrtAlignedFree(void* block) { internal::FreeWithHeader(block); }

uint64 CrtAlignedSize(const void* block) { return internal::HeaderOf(block)->requestedSize; }

}  // namespace keel
