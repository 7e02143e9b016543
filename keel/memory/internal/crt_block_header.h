// The header arithmetic of the C runtime blocks with a 16-byte header in front, inline so that
// the heap allocator's fast path is one call into the C runtime and no more.
#pragma once

#include <cstdlib>
#include <cstring>

#include "keel/base/address_sanitizer.h"
#include "keel/base/check.h"
#include "keel/base/types.h"

namespace keel::internal {

struct CrtBlockHeader {
  uint64 requestedSize;
  void* rawBlock;
};
static_assert(sizeof(CrtBlockHeader) == 16);

inline CrtBlockHeader* HeaderOf(const void* block) {
  return const_cast<CrtBlockHeader*>(static_cast<const CrtBlockHeader*>(block)) - 1;
}

// The raw bytes a block of `size` bytes takes, its header and the alignment slack in front of
// it included; false when that would not fit in 64 bits.
[[gnu::always_inline]] inline bool RawSizeWithHeader(uint64 size, uint32 alignment,
                                                     uint64* rawSize) {
  if (KEEL_UNLIKELY(size > ~uint64{0} - sizeof(CrtBlockHeader) - alignment)) return false;
  *rawSize = size + sizeof(CrtBlockHeader) + alignment;
  return true;
}

// Where the block starts inside a raw block: rounding (raw + alignment + 15) down leaves at
// least 16 bytes for the header in front.
[[gnu::always_inline]] inline uint8* BlockStartIn(uint8* raw, uint32 alignment) {
  const uint64 start = (reinterpret_cast<uint64>(raw) + alignment + sizeof(CrtBlockHeader) - 1) &
                       ~(uint64{alignment} - 1);
  return reinterpret_cast<uint8*>(start);
}

// Writes the header of the block at `block` inside the raw block of rawSize bytes. The
// alignment slack before the header and after the request belongs to no caller.
[[gnu::always_inline]] inline void* WriteBlockHeader(uint8* raw, uint64 rawSize, uint8* block,
                                                     uint64 size) {
  CrtBlockHeader* header = HeaderOf(block);
  header->requestedSize = size;
  header->rawBlock = raw;
  PoisonUnownedBytes(raw, static_cast<uint64>(reinterpret_cast<uint8*>(header) - raw));
  PoisonUnownedBytes(block + size, static_cast<uint64>(raw + rawSize - (block + size)));
  return block;
}

// A block of `size` bytes aligned to `alignment` (a non-zero power of two, which the callers
// check) with its header in front; null when the C runtime refuses or the raw size would wrap.
[[gnu::always_inline]] inline void* AllocateWithHeader(uint64 size, uint32 alignment) {
  uint64 rawSize = 0;
  if (!RawSizeWithHeader(size, alignment, &rawSize)) return nullptr;
  uint8* raw = static_cast<uint8*>(std::malloc(rawSize));
  if (KEEL_UNLIKELY(raw == nullptr)) return nullptr;
  return WriteBlockHeader(raw, rawSize, BlockStartIn(raw, alignment), size);
}

// For alignments up to the C runtime's own (16), the C runtime's realloc can often grow the
// raw block in place instead of copying; the header and data are then put back where the
// aligned layout wants them inside the moved raw block (the slack always leaves room).
// Returns null when that does not apply or the C runtime refuses; the block is then unchanged.
inline void* ResizeWithHeaderInPlace(void* block, uint64 size, uint32 alignment) {
  constexpr uint32 kRuntimeAlignment = 16;
  if (alignment > kRuntimeAlignment) return nullptr;
  uint64 rawSize = 0;
  if (!RawSizeWithHeader(size, alignment, &rawSize)) return nullptr;
  CrtBlockHeader* header = HeaderOf(block);
  const uint64 oldSize = header->requestedSize;
  uint8* raw = static_cast<uint8*>(header->rawBlock);
  const uint64 oldOffset = static_cast<uint64>(static_cast<uint8*>(block) - raw);
  const uint64 kept = size < oldSize ? size : oldSize;
  // The kept bytes must survive the realloc where they are before they are moved into place.
  if (oldOffset + kept > rawSize) return nullptr;
  uint8* moved = static_cast<uint8*>(std::realloc(raw, rawSize));
  if (KEEL_UNLIKELY(moved == nullptr)) return nullptr;
  uint8* result = BlockStartIn(moved, alignment);
  // The header is written after the move: its new place may hold kept bytes until then.
  if (result != moved + oldOffset) {
    std::memmove(result, moved + oldOffset, kept);
  }
  return WriteBlockHeader(moved, rawSize, result, size);
}

inline void FreeWithHeader(void* block) {
  if (block != nullptr) std::free(HeaderOf(block)->rawBlock);
}

}  // namespace keel::internal
