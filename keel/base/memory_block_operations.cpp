#include "keel/base/memory_block_operations.h"

#include <unistd.h>

#include "keel/base/check.h"

namespace keel {
namespace {

// Swaps whole units of Unit while they fit; returns the bytes left for narrower units.
template <class Unit>
uint64 SwapUnits(uint8*& a, uint8*& b, uint64 bytes) {
  for (; bytes >= sizeof(Unit); bytes -= sizeof(Unit), a += sizeof(Unit), b += sizeof(Unit)) {
    memory_block_internal::SwapPiece<sizeof(Unit)>(a, b);
  }
  return bytes;
}

}  // namespace

void MemorySwapBlocks(void* a, void* b, uint64 bytes) {
  KEEL_CHECK_MSG(a != nullptr && b != nullptr, "swapping a null block");
  KEEL_CHECK_MSG(bytes > 8, "blocks of 8 bytes or fewer are swapped inline");
  uint8* x = static_cast<uint8*>(a);
  uint8* y = static_cast<uint8*>(b);
  const auto step = [&](uint64 width) {
    switch (width) {
      case 1: memory_block_internal::SwapPiece<1>(x, y); break;
      case 2: memory_block_internal::SwapPiece<2>(x, y); break;
      default: memory_block_internal::SwapPiece<4>(x, y); break;
    }
    x += width;
    y += width;
    bytes -= width;
  };
  // Align the first block to 8 bytes; this takes at most 7 of the (more than 8) bytes.
  if ((reinterpret_cast<std::uintptr_t>(x) & 1) != 0) step(1);
  if ((reinterpret_cast<std::uintptr_t>(x) & 2) != 0) step(2);
  if ((reinterpret_cast<std::uintptr_t>(x) & 4) != 0) step(4);
  // The lowest set bit of the distance between the blocks is the widest unit at which both
  // are aligned; each stage hands its remainder to the next narrower one.
  const std::uintptr_t distance = reinterpret_cast<std::uintptr_t>(x) -
                                  reinterpret_cast<std::uintptr_t>(y);
  if ((distance & 7) == 0) bytes = SwapUnits<uint64>(x, y, bytes);
  if ((distance & 3) == 0) bytes = SwapUnits<uint32>(x, y, bytes);
  if ((distance & 1) == 0) bytes = SwapUnits<uint16>(x, y, bytes);
  SwapUnits<uint8>(x, y, bytes);
}

uint32 CacheLineBytes() {
  static const uint32 bytes = [] {
    const long line = sysconf(_SC_LEVEL1_DCACHE_LINESIZE);
    return line > 0 && (line & (line - 1)) == 0 ? static_cast<uint32>(line) : 64u;
  }();
  return bytes;
}

void PrefetchBlock(const void* address, int32 bytes) {
  if (bytes <= 0) return;
  const uint32 line = CacheLineBytes();
  const uint32 lines = (static_cast<uint32>(bytes) + line - 1) / line;
  const char* at = static_cast<const char*>(address);
  for (uint32 i = 0; i < lines; ++i) _mm_prefetch(at + uint64{i} * line, _MM_HINT_T0);
}

}  // namespace keel
