// The capacity policy shared by every growable container: geometric growth, rounding to the
// block sizes the allocator really hands out, and the rule that decides when a block is trimmed.
#pragma once

#include "keel/base/types.h"

namespace keel {

// Growth adds three-eighths of the count plus this many elements.
inline constexpr int32 kArrayGrowthAddend = 16;
// The first allocation of an array holds at least this many elements.
inline constexpr int32 kArrayFirstCapacity = 4;
// A shrink keeps the block while its slack is below this many bytes and the array is at least
// two-thirds full...
inline constexpr uint64 kArrayShrinkKeepSlackBytes = 16384;
// ...or while at most this many elements are spare and the array is not empty.
inline constexpr int32 kArrayShrinkKeepSpareElements = 64;
// The largest count of the 32-bit arrays; capacities that cannot be represented become this.
inline constexpr int32 kArrayMaxCount = 0x7fffffff;
inline constexpr int64 kArrayMaxCount64 = 0x7fffffffffffffff;

// The policy rules without allocator rounding, for callers that manage blocks of their own.
int32 ComputeGrowCapacity(int32 count, int32 currentCapacity);
// Returns capacity when the block is kept, else count.
int32 ComputeShrinkCapacity(int32 count, int32 capacity, uint64 elementSize);
// A reservation asks for exactly the wanted count.
int32 ComputeReserveCapacity(int32 count);
uint64 ComputeAllocatedBytes(int32 numElements, uint64 elementSize);

// The rules with rounding, as the array templates use them. They work on 64-bit counts so that
// the 32-bit and 64-bit arrays share them; maxCount is the largest count of the caller's form.
// inlineCount is the number of elements the storage holds in place (0 for a plain heap block):
// a wanted count of at most inlineCount is answered with inlineCount, without rounding.
namespace array_capacity {

// The capacity for newCount elements after count was raised above capacity.
int64 ForGrowth(int64 newCount, int64 capacity, uint64 elementSize, int64 inlineCount,
                int64 maxCount);
// The rounded capacity for exactly wanted elements; 0 stays 0.
int64 ForExactCount(int64 wanted, uint64 elementSize, int64 inlineCount, int64 maxCount);
// Whether the shrink rule keeps a block of capacity elements that holds count of them. The
// 32-bit form's products fit in 64 bits; the 64-bit form computes them in 128.
inline bool KeepsBlock(int32 count, int32 capacity, uint64 elementSize) {
  const uint64 slack = static_cast<uint64>(static_cast<int64>(capacity) - count);
  if (slack * elementSize < kArrayShrinkKeepSlackBytes && 3 * int64{count} >= 2 * int64{capacity}) {
    return true;
  }
  return slack <= static_cast<uint64>(kArrayShrinkKeepSpareElements) && count != 0;
}
inline bool KeepsBlock(int64 count, int64 capacity, uint64 elementSize) {
  using Wide = unsigned __int128;
  const uint64 slack = static_cast<uint64>(capacity - count);
  if (Wide(slack) * elementSize < kArrayShrinkKeepSlackBytes &&
      Wide(3) * Wide(count) >= Wide(2) * Wide(capacity)) {
    return true;
  }
  return slack <= static_cast<uint64>(kArrayShrinkKeepSpareElements) && count != 0;
}

// The capacity after removals: capacity itself while the shrink rule keeps the block.
int64 ForShrink(int64 count, int64 capacity, uint64 elementSize, int64 inlineCount,
                int64 maxCount);

// Makes the element storage hold newCount elements, keeping the first numToKeep: at most
// inlineCount live in place (the heap block is freed), more live in a heap block obtained or
// resized with MemoryRealloc (a first block is allocated). A plain heap block has inlineElements null and inlineCount 0.
void ResizeStorage(void*& heap, void* inlineElements, int64 inlineCount, int64 numToKeep,
                   int64 newCount, uint64 elementSize);

}  // namespace array_capacity
}  // namespace keel
