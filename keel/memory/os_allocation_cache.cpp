/*
 * Serves blocks from chunks, each a bitmap pool of equal blocks, with one chunk list and one lock
 * per size class; sizes beyond the classes go to a separate large-block cache under its own lock.
 * An allocation searches the class's chunks and creates a larger one when all are full; a free
 * returns the block to its chunk and releases the chunk once nothing in it is used. A per-class
 * count, raised on creation and lowered on release, sets how many blocks the next chunk gets.
 * Callers pass the size again when freeing, because it selects the class.
 */
#include "keel/memory/os_allocation_cache.h"

#include <limits>

#include "keel/base/check.h"
#include "keel/base/virtual_memory.h"
#include "keel/memory/out_of_memory.h"

namespace keel {
namespace {

// Holds a pool's busy guard for a scope: finding it raised, or not raised when it is lowered,
// means two threads are inside one pool.
class BusyGuard {
 public:
  explicit BusyGuard(BitmapBlockPool& pool) : pool_(pool) {
    // fetch_add returns the old value, so a lone entrant sees 0 + 1 == 1 and a second one sees 2
    // and fails the check.
    KEEL_CHECK_MSG(pool_.busyGuard.fetch_add(1, std::memory_order_acquire) + 1 == 1,
                   "two threads inside one chunk");
  }
  ~BusyGuard() {
    KEEL_CHECK_MSG(pool_.busyGuard.fetch_sub(1, std::memory_order_release) - 1 == 0,
                   "two threads inside one chunk");
  }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;

 private:
  BitmapBlockPool& pool_;
};

}  // namespace

// Multiplies or divides counts[index] by ChunkGrowthFactor, stores the result and returns it.
// Growing is computed in double and clamped before the cast, since converting a double beyond the
// int32 range is undefined; shrinking stops at 2.
int32 ScalePoolCount(int32* counts, int32 index, bool grow) {
  const double value = static_cast<double>(counts[index]);
  constexpr double kMax = static_cast<double>(std::numeric_limits<int32>::max());
  int32 result;
  if (grow) {
    const double grown = value * static_cast<double>(ChunkGrowthFactor);
    result = grown >= kMax ? std::numeric_limits<int32>::max() : static_cast<int32>(grown);
  } else {
    const int32 shrunk = static_cast<int32>(value / static_cast<double>(ChunkGrowthFactor));
    result = shrunk < 2 ? 2 : shrunk;
  }
  counts[index] = result;
  return result;
}

OsAllocationCache::OsAllocationCache(const OsPageSource* source) : source_(source) {
  for (uint32 k = 0; k < kClassCount; ++k) {
    // Higher classes start with fewer blocks per chunk: 128 for class 0, 64 for class 1, 42 for
    // class 2, and never below 2.
    const int32 count = static_cast<int32>(128 / (k + 1));
    chunkCountLimit_[k] = count < 2 ? 2 : count;
  }
  largeBlocks_.source = source;
}

// Chunks are released without a look at their free counts, so callers must be done with every
// block by then.
OsAllocationCache::~OsAllocationCache() {
  for (uint32 k = 0; k < kClassCount; ++k) {
    ScopedLock hold(classLocks_[k]);
    while (BitmapBlockPoolHeader* chunk = chunkLists_[k]) {
      // The list moves on first, because chunk->next must not be read after the release.
      chunkLists_[k] = chunk->next;
      ReleaseBitmapBlockPool(chunk, source_);
    }
  }
  ScopedLock hold(largeLock_);
  LargeBlockCacheReleaseAll(largeBlocks_);
}

// Takes the lowest free block, or returns null when the pool is full. The caller holds the class
// lock; the guard only detects a breach of that rule.
void* OsAllocationCache::TakeFrom(BitmapBlockPool& pool, uint64 size) {
  BusyGuard guard(pool);
  KEEL_CHECK_MSG(size <= pool.blockSize, "a request larger than its chunk's blocks");
  const uint64 index = pool.TakeLowestFree();
  if (index == BitmapBlockPool::kNone) return nullptr;
  // Counts the requested size, not the block size, so Free has to subtract the same number.
  pool.usedBytes += size;
  // Read-write memory: the block's pages are committed by the caller's first touch.
  return pool.BlockAddress(index);
}

void* OsAllocationCache::Allocate(uint64 size) {
  // ClassOfSize answers kClassCount for a size that no class covers.
  const uint32 cls = ClassOfSize(size);
  if (cls == kClassCount) {
    ScopedLock hold(largeLock_);
    return LargeBlockCacheAllocate(size, kLargeCacheBytes, largeBlocks_);
  }
  return AllocateFromClass(cls, size);
}

void* OsAllocationCache::AllocateFromClass(uint32 cls, uint64 size) {
  ScopedLock hold(classLocks_[cls]);
  for (BitmapBlockPoolHeader* chunk = chunkLists_[cls]; chunk != nullptr; chunk = chunk->next) {
    if (void* block = TakeFrom(*chunk->pool, size)) return block;
  }
  // The limit is raised before it is used, so even a class's first chunk is sized from the grown
  // value and not from the constructor's.
  int32 count = ScalePoolCount(chunkCountLimit_, static_cast<int32>(cls), true);
  const int32 cap = MaxChunkBlocks(cls);
  // Both clamps are written back too, so the next growth or shrink starts from the count really
  // used.
  if (count > cap) count = chunkCountLimit_[cls] = cap;
  if (count < 1) count = chunkCountLimit_[cls] = 1;
  BitmapBlockPoolHeader* chunk = CreateBitmapBlockPool(ClassBlockSize(cls), count, source_);
  if (chunk == nullptr) {
    OutOfMemoryReport(size, 65536);
    return nullptr;
  }
  // New chunks go to the front, where the next search begins and where free blocks are most
  // likely.
  chunk->next = chunkLists_[cls];
  chunkLists_[cls] = chunk;
  return TakeFrom(*chunk->pool, size);
}

void OsAllocationCache::Free(void* block, uint64 size) {
  if (block == nullptr) return;
  const uint32 cls = ClassOfSize(size);
  if (cls == kClassCount) {
    ScopedLock hold(largeLock_);
    LargeBlockCacheFree(block, size, kLargeCacheEntries, kLargeCacheBytes, largeBlocks_);
    return;
  }
  ScopedLock hold(classLocks_[cls]);
  // link points at the pointer that leads to the chunk, so unlinking works the same for the list
  // head and for a later chunk.
  BitmapBlockPoolHeader** link = &chunkLists_[cls];
  while (*link != nullptr && !(*link)->pool->Contains(block)) link = &(*link)->next;
  // A block that lies in none of this class's chunks is left alone.
  if (*link == nullptr) return;
  BitmapBlockPoolHeader* chunk = *link;
  BitmapBlockPool& pool = *chunk->pool;
  {
    // The inner scope ends the guard before the chunk may be released below; its destructor still
    // writes to the pool.
    BusyGuard guard(pool);
    const uint64 offset = static_cast<uint64>(static_cast<uint8*>(block) - pool.blocksBase);
    KEEL_CHECK_MSG(offset % BitmapBlockPool::kBlockAlignment == 0,
                   "a freed OS block off a 65,536-byte boundary");
    // With blocks of 131,072 bytes, offset 262,144 is block 2, while offset 65,536 passes the
    // boundary check above and fails here.
    KEEL_CHECK_MSG(offset % pool.blockSize == 0, "a freed OS block that starts inside a block");
    // The block is marked free before its pages are decommitted; the class lock keeps it from
    // being handed out in between.
    pool.ReturnBlock(offset / pool.blockSize);
    pool.usedBytes -= size;
    OsDecommitPages(block, pool.blockSize);
  }
  if (pool.freeCount != pool.blockCount) return;
  *link = chunk->next;
  ReleaseBitmapBlockPool(chunk, source_);
  // Undoes one growth step, so a class whose chunks keep emptying gets smaller ones next time.
  ScalePoolCount(chunkCountLimit_, static_cast<int32>(cls), false);
}

void OsAllocationCache::ReleaseCachedLargeBlocks() {
  ScopedLock hold(largeLock_);
  LargeBlockCacheReleaseAll(largeBlocks_);
}

uint64 OsAllocationCache::FreeBytesInChunks() {
  uint64 total = 0;
  for (uint32 k = 0; k < kClassCount; ++k) {
    // Classes are locked one after the other, so while other threads allocate, the total may mix
    // different moments.
    ScopedLock hold(classLocks_[k]);
    for (BitmapBlockPoolHeader* chunk = chunkLists_[k]; chunk != nullptr; chunk = chunk->next) {
      total += chunk->pool->freeCount * chunk->pool->blockSize;
    }
  }
  return total;
}

int32 OsAllocationCache::ChunkCountLimit(uint32 cls) {
  KEEL_CHECK(cls < kClassCount);
  ScopedLock hold(classLocks_[cls]);
  return chunkCountLimit_[cls];
}

// Writes at most room counts, newest chunk first, but returns the number of chunks: with three
// chunks and room 2, two are written and 3 comes back.
uint32 OsAllocationCache::ChunkBlockCounts(uint32 cls, uint64* out, uint32 room) {
  KEEL_CHECK(cls < kClassCount);
  ScopedLock hold(classLocks_[cls]);
  uint32 n = 0;
  for (BitmapBlockPoolHeader* chunk = chunkLists_[cls]; chunk != nullptr; chunk = chunk->next, ++n) {
    if (n < room) out[n] = chunk->pool->blockCount;
  }
  return n;
}

uint64 OsAllocationCache::CachedLargeBytes() {
  ScopedLock hold(largeLock_);
  return largeBlocks_.cachedBytes;
}

uint32 OsAllocationCache::CachedLargeCount() {
  ScopedLock hold(largeLock_);
  return largeBlocks_.count;
}

}  // namespace keel
