// IsInsideBlock: whether a pointer lies in an array's block, the test behind every string edit
// whose source may be part of the string or array it changes.
#pragma once

#include <cstdint>

#include "keel/base/types.h"

namespace keel {

// True when p points at one of the capacity elements of block. One unsigned compare of the
// distance from the block's start, so a pointer below the block is far outside too; a block
// of no capacity (a null block has none) holds nothing.
template <typename T>
inline bool IsInsideBlock(const T* p, const T* block, int32 capacity) {
  const uintptr_t offset = reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(block);
  return offset < uintptr_t(capacity) * sizeof(T);
}

}  // namespace keel
