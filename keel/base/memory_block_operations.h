// Memory block operations: compare, copy, move, set, zero and swap of byte blocks, and the
// store fence. The library calls these instead of the C runtime's functions directly.
#pragma once

#include <immintrin.h>

#include <cstring>

#include "keel/base/types.h"

namespace keel {

// Negative, 0 or positive, as the bytes of a and b first differ.
inline int32 MemoryCompare(const void* a, const void* b, uint64 bytes) {
  return std::memcmp(a, b, bytes);
}
// The blocks must not overlap. Returns destination.
inline void* MemoryCopy(void* destination, const void* source, uint64 bytes) {
  return std::memcpy(destination, source, bytes);
}
// The blocks may overlap. Returns destination.
inline void* MemoryMove(void* destination, const void* source, uint64 bytes) {
  return std::memmove(destination, source, bytes);
}
// Fills with the low 8 bits of value (0x141 fills with 0x41). Returns destination.
inline void* MemorySet(void* destination, int32 value, uint64 bytes) {
  return std::memset(destination, value & 0xff, bytes);
}
inline void* MemoryZero(void* destination, uint64 bytes) {
  return std::memset(destination, 0, bytes);
}
// Earlier stores become visible before later ones (also for non-temporal stores).
inline void MemoryStoreFence() { _mm_sfence(); }

// Asks for the cache line at address + offset in every cache level; a hint, never a fault.
inline void PrefetchAt(const void* address, int32 offset) {
  _mm_prefetch(static_cast<const char*>(address) + offset, _MM_HINT_T0);
}
// The same for a line the caller is about to write: the line comes exclusive, so that a line
// another core wrote last costs one transfer instead of a transfer and then a second request
// for ownership. Processors without the instruction take it as a no-operation hint.
inline void PrefetchForWriteAt(const void* address, int32 offset) {
  __asm__ __volatile__("prefetchw %0" : : "m"(*(static_cast<const char*>(address) + offset)));
}
// The processor's cache-line size in bytes, read once (64 when the system does not say).
uint32 CacheLineBytes();
// Prefetches every cache line of the bytes from address on; nothing for bytes <= 0.
void PrefetchBlock(const void* address, int32 bytes);
// Tells the processor the thread is spinning, to free the core for its sibling a moment.
inline void CpuPauseHint() { _mm_pause(); }

// Exchanges two non-overlapping blocks of more than 8 bytes: aligns a first, then swaps in the
// widest units the two blocks' relative alignment allows. Null blocks and 8 bytes or fewer are
// checked errors (MemorySwap handles small sizes itself).
void MemorySwapBlocks(void* a, void* b, uint64 bytes);

namespace memory_block_internal {
template <uint64 kBytes>
inline void SwapPiece(uint8* a, uint8* b) {
  uint8 held[kBytes];
  std::memcpy(held, a, kBytes);
  std::memcpy(a, b, kBytes);
  std::memcpy(b, held, kBytes);
}
}  // namespace memory_block_internal

// Exchanges the contents of two non-overlapping blocks; sizes up to 8 and 16 bytes are swapped
// inline in a few wide pieces.
inline void MemorySwap(void* a, void* b, uint64 bytes) {
  using memory_block_internal::SwapPiece;
  uint8* x = static_cast<uint8*>(a);
  uint8* y = static_cast<uint8*>(b);
  switch (bytes) {
    case 0: return;
    case 1: SwapPiece<1>(x, y); return;
    case 2: SwapPiece<2>(x, y); return;
    case 3: SwapPiece<2>(x, y); SwapPiece<1>(x + 2, y + 2); return;
    case 4: SwapPiece<4>(x, y); return;
    case 5: SwapPiece<4>(x, y); SwapPiece<1>(x + 4, y + 4); return;
    case 6: SwapPiece<4>(x, y); SwapPiece<2>(x + 4, y + 4); return;
    case 7:
      SwapPiece<4>(x, y);
      SwapPiece<2>(x + 4, y + 4);
      SwapPiece<1>(x + 6, y + 6);
      return;
    case 8: SwapPiece<8>(x, y); return;
    case 16: SwapPiece<8>(x, y); SwapPiece<8>(x + 8, y + 8); return;
    default: MemorySwapBlocks(a, b, bytes); return;
  }
}

}  // namespace keel
