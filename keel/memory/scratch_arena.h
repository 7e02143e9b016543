// ScratchArena: blocks bumped from a caller's range of memory, each with its size in the 8
// bytes before it, never freed one by one.
#pragma once

#include "keel/base/types.h"

namespace keel {

// The caller gives the range [cursor, end) and sizes it for what it will take: running out,
// like a null cursor, is a checked error. Used by one thread at a time.
struct ScratchArena {
  uint8* cursor = nullptr;
  uint8* end = nullptr;

  // size bytes aligned to alignment, but at least to 8 bytes, and to 16 for sizes of 16 or
  // more; the block's size is stored as a uint64 in the 8 bytes before it. Every block takes
  // size + 8 + the alignment bytes of the range.
  void* Allocate(uint64 size, uint32 alignment);
};

}  // namespace keel
