/*
 * Carves a pool of equal blocks out of one page reservation: header, pool record, free map, then
 * the blocks from the next 65,536-byte boundary. A set map bit means a free block, and freeCount
 * must follow each bit change. Taking and returning blocks touch only the map and the count, never
 * the block memory.
 */
#include "keel/memory/bitmap_block_pool.h"

#include <cstring>
#include <new>

#include "keel/base/check.h"

namespace keel {
namespace {

// Works for any non-zero multiple, not just powers of two: 65,537 rounded to 65,536 gives 131,072.
// The sum must not overflow.
uint64 RoundUp(uint64 value, uint64 multiple) { return (value + multiple - 1) / multiple * multiple; }

const OsPageSource& SourceOr(const OsPageSource* source) {
  return source != nullptr ? *source : SystemPageSource();
}

constexpr uint64 kFrontBytes = sizeof(BitmapBlockPoolHeader) + sizeof(BitmapBlockPool);

}  // namespace

uint64 BitmapBlockPool::TakeLowestFree() {
  if (freeCount == 0) return kNone;
  uint64 index = kNone;
  uint64 byte = 0;
  // Whole words first, then the bytes after the last one.
  for (; byte + 8 <= bitmapBytes; byte += 8) {
    uint64 word;
    std::memcpy(&word, bitmap + byte, sizeof(word));
    if (word != 0) {
      // The lowest set bit is the lowest block only because the bytes load in little-endian order.
      // If the first eight bytes are 0 and the next word is 0x14, the index is 8 * 8 + 2 = 66.
      index = byte * 8 + static_cast<uint64>(__builtin_ctzll(word));
      break;
    }
  }
  if (index == kNone) {
    for (; byte < bitmapBytes; ++byte) {
      if (bitmap[byte] != 0) {
        index = byte * 8 + static_cast<uint64>(__builtin_ctz(bitmap[byte]));
        break;
      }
    }
  }
  // Bits beyond the last block are never cleared, so a set one there means the map and
  // freeCount disagree.
  KEEL_CHECK_MSG(index < blockCount, "a block pool's free count and map disagree");
  bitmap[index >> 3] = static_cast<uint8>(bitmap[index >> 3] & ~(1u << (index & 7)));
  --freeCount;
  return index;
}

// The range check comes first, since a larger index may point past the map. The block can be
// handed out again at once.
void BitmapBlockPool::ReturnBlock(uint64 index) {
  KEEL_CHECK_MSG(index < blockCount, "a block outside its pool");
  KEEL_CHECK_MSG(!IsFree(index), "a block freed twice");
  KEEL_CHECK_MSG(freeCount < blockCount, "a block pool with more free blocks than blocks");
  bitmap[index >> 3] = static_cast<uint8>(bitmap[index >> 3] | (1u << (index & 7)));
  ++freeCount;
}

BitmapBlockPoolHeader* CreateBitmapBlockPool(uint64 blockSize, int32 blockCount,
                                             const OsPageSource* source) {
  if (blockSize == 0 || blockCount <= 0) return nullptr;
  const uint64 count = static_cast<uint64>(blockCount);
  const uint64 bitmapBytes = (count + 7) / 8;
  // 2^47 bytes of address space is all a process has; anything near it cannot be reserved.
  constexpr uint64 kLimit = uint64{1} << 47;
  // Dividing the limit avoids overflow in the product: 256 blocks of 2^40 bytes fail because 2^47
  // / 256 is 2^39.
  if (blockSize > kLimit / count) return nullptr;
  const uint64 blockBytes = blockSize * count;
  const uint64 granularity = VirtualReserveGranularity();
  const uint64 frontBytes = RoundUp(kFrontBytes + bitmapBytes, BitmapBlockPool::kBlockAlignment);
  const uint64 regionBytes = RoundUp(frontBytes + blockBytes, granularity);
  // The front part and the rounding can push a size that passed the first test over the limit.
  if (regionBytes > kLimit) return nullptr;
  uint8* base = static_cast<uint8*>(SourceOr(source).allocate(regionBytes));
  if (base == nullptr) return nullptr;
  KEEL_CHECK_MSG(reinterpret_cast<uint64>(base) % BitmapBlockPool::kBlockAlignment == 0,
                 "a block pool reservation off a 65,536-byte boundary");
  // A read-write reservation: touching a page commits it, so the block area needs no commit.
  auto* header = reinterpret_cast<BitmapBlockPoolHeader*>(base);
  auto* pool = new (base + sizeof(BitmapBlockPoolHeader)) BitmapBlockPool;
  header->next = nullptr;
  header->regionBytes = regionBytes;
  header->pool = pool;
  pool->blockSize = blockSize;
  pool->blocksBase = base + frontBytes;
  pool->blocksEnd = pool->blocksBase + blockBytes;
  pool->blockCount = count;
  pool->bitmap = base + kFrontBytes;
  pool->bitmapBytes = bitmapBytes;
  pool->freeCount = count;
  pool->usedBytes = 0;
  pool->region.base = base;
  pool->region.granules = static_cast<uint32>(regionBytes / granularity);
  pool->busyGuard.store(0, std::memory_order_relaxed);
  KEEL_CHECK_MSG(reinterpret_cast<uint64>(pool->blocksBase) % BitmapBlockPool::kBlockAlignment == 0,
                 "a block pool's blocks off a 65,536-byte boundary");
  // Sets the spare bits of the last byte too. Ten blocks use 2 bytes, so bits 10 to 15 stay set,
  // and the lowest-first search reaches them only when no real block is free.
  std::memset(pool->bitmap, 0xFF, bitmapBytes);
  return header;
}

// The header sits at the start of the reservation, so its address frees the whole region, pool and
// blocks included. Pass the source used at creation; null selects the system one in both calls.
void ReleaseBitmapBlockPool(BitmapBlockPoolHeader* header, const OsPageSource* source) {
  if (header == nullptr) return;
  SourceOr(source).free(header, header->regionBytes);
}

}  // namespace keel
