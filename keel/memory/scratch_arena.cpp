/*
 * Bumps a cursor through the caller's range, reserving worst-case padding for each block.
 */
#include "keel/memory/scratch_arena.h"

#include <cstring>

#include "keel/base/check.h"

namespace keel {

void* ScratchArena::Allocate(uint64 size, uint32 alignment) {
  const uint64 least = size >= 16 ? 16 : 8;
  const uint64 aligned = alignment > least ? alignment : least;
  KEEL_CHECK_MSG(cursor != nullptr, "a scratch arena without memory");
  const uint64 room = static_cast<uint64>(end - cursor);
  // Subtracting from room keeps a huge size from wrapping the sum.
  KEEL_CHECK_MSG(size <= room && aligned + 8 <= room - size, "the scratch arena is exhausted");
  const uint64 needed = size + 8 + aligned;
  const uint64 past = reinterpret_cast<uint64>(cursor) + 7 + aligned;
  // Rounding down still leaves 8 bytes for the size: cursor 1, alignment 16 gives 24, then 16.
  uint8* block = reinterpret_cast<uint8*>(past - past % aligned);
  std::memcpy(block - 8, &size, sizeof(size));
  cursor += needed;
  return block;
}

}  // namespace keel
