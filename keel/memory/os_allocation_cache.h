// OsAllocationCache: blocks of whole 64 KiB units straight from virtual memory, kept for reuse
// once freed: up to 4 MiB in 64 size classes of chunks, larger ones in a large-block list.
#pragma once

#include "keel/base/lock.h"
#include "keel/base/types.h"
#include "keel/memory/bitmap_block_pool.h"
#include "keel/memory/large_block_cache.h"

namespace keel {

// The factor by which a class's chunk count grows each time the class needs a new chunk, and
// shrinks each time one empties and is released. At 2, each new chunk of a class holds twice
// the blocks of the one before (class 0: 256, 512, 1024, ... blocks of 64 KiB), until a
// chunk's blocks reach kMaxChunkBlockBytes; so a class that stays busy needs few chunks, and
// each Free walks few. 1 would keep every chunk of a class the size of its first.
inline constexpr float ChunkGrowthFactor = 2.0f;
static_assert(ChunkGrowthFactor >= 1.0f);

// The chunk-count rule: counts[index] times ChunkGrowthFactor when growing (saturating at the
// largest int32), divided by it when shrinking but never below 2; the new count is stored and
// returned. Computed in 64 bits, so no count wraps.
int32 ScalePoolCount(int32* counts, int32 index, bool grow);

// Thread-safe: each class has its own lock, the large blocks another. Blocks are read-write
// memory; a freed block's pages go back to the system at once (it stays reserved in its
// chunk), so a reused block reads zeros.
class OsAllocationCache {
 public:
  static constexpr uint32 kClassCount = 64;
  static constexpr uint64 kClassStep = 65536;
  static constexpr uint64 kLargestClassSize = kClassCount * kClassStep;  // 4 MiB
  static constexpr uint64 kLargeCacheBytes = uint64{64} << 20;
  static constexpr uint32 kLargeCacheEntries = 64;
  // No chunk holds more block bytes than this, whatever its count grew to.
  static constexpr uint64 kMaxChunkBlockBytes = uint64{1} << 30;

  // Pages come from source when given (tests), else from the system.
  explicit OsAllocationCache(const OsPageSource* source = nullptr);
  // Gives back every chunk and every cached large block; blocks still live become invalid.
  ~OsAllocationCache();
  OsAllocationCache(const OsAllocationCache&) = delete;
  OsAllocationCache& operator=(const OsAllocationCache&) = delete;

  // A block of at least size bytes, aligned to 65,536. A request of 0 bytes is served from
  // class 0. A chunk that cannot be reserved runs the out-of-memory report; a large block the
  // system refuses (after one retry with the list emptied) is null.
  void* Allocate(uint64 size);
  // size must be the size the block was asked with. A block of a class that no chunk holds is
  // ignored; a double free, a block off its place in its chunk, or a busy chunk are checked
  // errors.
  void Free(void* block, uint64 size);
  void ReleaseCachedLargeBlocks();
  uint64 FreeBytesInChunks();

  // The class serving a size (0 to 63), or kClassCount for a large block.
  static uint32 ClassOfSize(uint64 size) {
    if (size > kLargestClassSize) return kClassCount;
    return size == 0 ? 0 : static_cast<uint32>((size + kClassStep - 1) / kClassStep - 1);
  }
  static uint64 ClassBlockSize(uint32 cls) { return (uint64{cls} + 1) * kClassStep; }
  static int32 MaxChunkBlocks(uint32 cls) {
    return static_cast<int32>(kMaxChunkBlockBytes / ClassBlockSize(cls));
  }

  // For tests and statistics; each takes the lock it reads under.
  int32 ChunkCountLimit(uint32 cls);
  // The block counts of a class's chunks, newest first, up to room of them; returns how many
  // chunks the class has.
  uint32 ChunkBlockCounts(uint32 cls, uint64* out, uint32 room);
  uint64 CachedLargeBytes();
  uint32 CachedLargeCount();

 private:
  void* AllocateFromClass(uint32 cls, uint64 size);
  static void* TakeFrom(BitmapBlockPool& pool, uint64 size);

  int32 chunkCountLimit_[kClassCount];
  BitmapBlockPoolHeader* chunkLists_[kClassCount] = {};
  Lock classLocks_[kClassCount];
  Lock largeLock_;
  LargeBlockCache largeBlocks_;
  const OsPageSource* source_;
};

}  // namespace keel
