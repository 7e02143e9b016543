/*
 * Decides how many elements a growable array should make room for and moves its storage to match.
 * Growth, exact and shrink requests are answered in elements, with newly chosen heap capacities
 * rounded through a replaceable function to what the allocator's block would hold. ResizeStorage
 * then applies a chosen count, moving between in-place storage and a heap block. Growth too large
 * to represent ends at the caller's largest count instead of wrapping.
 */
#include "keel/containers/array_capacity.h"

#include <atomic>
#include <cstring>

#include "keel/base/check.h"
#include "keel/containers/internal/block_rounding.h"
#include "keel/memory/memory_front_end.h"

namespace keel {
namespace {

using Wide = unsigned __int128;

std::atomic<internal::BlockRoundingFunction> g_rounding{&MemoryRoundedBlockSize};

// Bytes of n elements; a product beyond 64 bits asks for the largest size, which no allocator
// satisfies, instead of a wrapped small one.
uint64 BytesFor(int64 n, uint64 elementSize) {
  uint64 bytes;
  if (__builtin_mul_overflow(static_cast<uint64>(n), elementSize, &bytes)) return ~uint64{0};
  return bytes;
}

// wanted elements rounded up to the block the allocator would really hand out. A result that
// cannot be represented, or that falls below bound, becomes maxCount.
int64 Rounded(int64 wanted, int64 bound, uint64 elementSize, int64 maxCount) {
  const uint64 bytes = BytesFor(wanted, elementSize);
  if (bytes == ~uint64{0}) return maxCount;
  // The division drops a partial element: a 100-byte block holds 4 elements of 24 bytes.
  const uint64 rounded = g_rounding.load(std::memory_order_relaxed)(bytes, 0) / elementSize;
  if (rounded > static_cast<uint64>(maxCount) || static_cast<int64>(rounded) < bound) {
    return maxCount;
  }
  return static_cast<int64>(rounded);
}

int64 GrowWanted(int64 count, int64 capacity, int64 maxCount) {
  if (capacity == 0) return count > kArrayFirstCapacity ? count : kArrayFirstCapacity;
  // Computed in 128 bits so that counts near the 64-bit limit do not wrap before the clamp. Count
  // 5 over capacity 4 gives 5 + 1 + 16 = 22.
  const Wide wanted = Wide(count) + (Wide(3) * Wide(count) >> 3) + kArrayGrowthAddend;
  return wanted > Wide(maxCount) ? maxCount : static_cast<int64>(wanted);
}

}  // namespace

int32 ComputeGrowCapacity(int32 count, int32 currentCapacity) {
  return static_cast<int32>(GrowWanted(count, currentCapacity, kArrayMaxCount));
}

int32 ComputeShrinkCapacity(int32 count, int32 capacity, uint64 elementSize) {
  return array_capacity::KeepsBlock(count, capacity, elementSize) ? capacity : count;
}

int32 ComputeReserveCapacity(int32 count) { return count; }

uint64 ComputeAllocatedBytes(int32 numElements, uint64 elementSize) {
  return static_cast<uint64>(static_cast<int64>(numElements)) * elementSize;
}

namespace array_capacity {

int64 ForGrowth(int64 newCount, int64 capacity, uint64 elementSize, int64 inlineCount,
                int64 maxCount) {
  // Compared unsigned, a negative count is not taken for one that fits in place.
  if (static_cast<uint64>(newCount) <= static_cast<uint64>(inlineCount)) return inlineCount;
  return Rounded(GrowWanted(newCount, capacity, maxCount), newCount, elementSize, maxCount);
}

int64 ForExactCount(int64 wanted, uint64 elementSize, int64 inlineCount, int64 maxCount) {
  KEEL_CHECKF(wanted >= 0, "negative capacity %lld", static_cast<long long>(wanted));
  if (wanted == 0) return 0;
  if (wanted <= inlineCount) return inlineCount;
  return Rounded(wanted, wanted, elementSize, maxCount);
}

int64 ForShrink(int64 count, int64 capacity, uint64 elementSize, int64 inlineCount,
                int64 maxCount) {
  if (static_cast<uint64>(count) <= static_cast<uint64>(inlineCount)) return inlineCount;
  // With 8-byte elements, 200 of 400 are trimmed (200 spare, under two-thirds full), while 100 of
  // 150 keep their block.
  if (KeepsBlock(count, capacity, elementSize)) return capacity;
  return count <= 0 ? count : Rounded(count, count, elementSize, maxCount);
}

// Elements are moved as raw bytes, without constructors or destructors, so their type must allow
// that. numToKeep must not exceed newCount, or a copy could overrun the new storage.
void ResizeStorage(void*& heap, void* inlineElements, int64 inlineCount, int64 numToKeep,
                   int64 newCount, uint64 elementSize) {
  if (static_cast<uint64>(newCount) <= static_cast<uint64>(inlineCount)) {
    if (heap == nullptr) return;
    if (numToKeep > 0) std::memmove(inlineElements, heap, BytesFor(numToKeep, elementSize));
    MemoryFree(heap);
    heap = nullptr;
    return;
  }
  const uint64 bytes = BytesFor(newCount, elementSize);
  if (heap != nullptr) {
    // The reallocation carries the old contents over, so numToKeep plays no part here.
    heap = MemoryRealloc(heap, bytes, 0);
    KEEL_CHECKF(heap != nullptr, "out of memory growing an array to %llu bytes",
                static_cast<unsigned long long>(bytes));
    return;
  }
  // A first block is a plain allocation: the reallocation of a null block only tests and forwards.
  heap = MemoryAlloc(bytes, 0);
  KEEL_CHECKF(heap != nullptr, "out of memory growing an array to %llu bytes",
              static_cast<unsigned long long>(bytes));
  if (numToKeep > 0) std::memcpy(heap, inlineElements, BytesFor(numToKeep, elementSize));
}

}  // namespace array_capacity

namespace internal {

// Null restores the default rounding; the previous function is returned so that a test can put it
// back.
BlockRoundingFunction SetBlockRoundingForTesting(BlockRoundingFunction rounding) {
  return g_rounding.exchange(rounding != nullptr ? rounding : &MemoryRoundedBlockSize);
}

}  // namespace internal
}  // namespace keel
