// BitmapBlockPool: equal blocks in one read-write reservation, found through a free-bit map;
// the chunks of the OS allocation cache and the pools built at start-up are such pools.
#pragma once

#include <atomic>

#include "keel/base/types.h"
#include "keel/base/virtual_memory.h"
#include "keel/memory/large_block_cache.h"

namespace keel {

// The pool record. It follows its header at the start of the reservation; the map follows it
// and the blocks start at the next 65,536-byte boundary.
struct BitmapBlockPool {
  static constexpr uint64 kBlockAlignment = 65536;
  static constexpr uint64 kNone = ~uint64{0};

  uint64 blockSize;
  uint8* blocksBase;
  uint8* blocksEnd;  // blocksBase + blockCount * blockSize
  uint64 blockCount;
  uint8* bitmap;  // bit j of byte i set: block 8i + j is free
  uint64 bitmapBytes;
  uint64 freeCount;
  uint64 usedBytes;  // the requested sizes of the live blocks
  VirtualBlock region;
  // Raised while a thread is inside the pool; the owner's lock already keeps it to one thread,
  // so finding it raised is a checked error.
  std::atomic<uint32> busyGuard;

  bool Contains(const void* block) const {
    const uint8* at = static_cast<const uint8*>(block);
    return at >= blocksBase && at < blocksEnd;
  }
  // Index of the lowest free block, which it marks in use (freeCount drops by one), or kNone.
  uint64 TakeLowestFree();
  // Marks block index free again; an index out of range or a block already free (a double
  // free) is a checked error, reported before anything changes.
  void ReturnBlock(uint64 index);
  bool IsFree(uint64 index) const { return (bitmap[index >> 3] >> (index & 7)) & 1; }
  uint8* BlockAddress(uint64 index) const { return blocksBase + index * blockSize; }
};

// What starts the reservation. next links the chunks of one OS cache class.
struct BitmapBlockPoolHeader {
  BitmapBlockPoolHeader* next;
  uint64 regionBytes;
  BitmapBlockPool* pool;
};

// Reserves and lays out a pool of blockCount blocks of blockSize bytes, every block free. Null
// when the system refuses the reservation, or when the size or count is 0 or too large to
// reserve. The pages come from source (the system's when null).
BitmapBlockPoolHeader* CreateBitmapBlockPool(uint64 blockSize, int32 blockCount,
                                             const OsPageSource* source = nullptr);
// Gives the whole reservation back; the blocks must be dead.
void ReleaseBitmapBlockPool(BitmapBlockPoolHeader* header, const OsPageSource* source = nullptr);

}  // namespace keel
