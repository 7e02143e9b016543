// LargeBlockCache: a short list of freed operating-system blocks, oldest first, kept for reuse
// by a request of exactly the same size; with the page source such lists and chunks draw on.
#pragma once

#include "keel/base/types.h"

namespace keel {

// Where whole pages come from: OsAllocatePages and OsFreePages unless a caller (a test) puts
// its own in. The blocks must be read-write and aligned to 65,536.
struct OsPageSource {
  void* (*allocate)(uint64 size);
  void (*free)(void* block, uint64 size);
};

// The system's page source.
const OsPageSource& SystemPageSource();

struct LargeBlockCacheEntry {
  void* block;
  uint64 size;
};

// Not thread-safe: the owner holds a lock of its own around every call.
struct LargeBlockCache {
  static constexpr uint32 kMaxEntries = 64;

  LargeBlockCacheEntry entries[kMaxEntries] = {};  // the oldest first; the first count in use
  uint64 cachedBytes = 0;
  uint32 count = 0;
  const OsPageSource* source = nullptr;  // null: the system's
};

// A block of size bytes: the oldest cached block of exactly that size, or new pages. Sizes
// above capacityBytes / 4 always get new pages. When the system refuses, every cached block is
// given back and the request is tried once more; null when it still fails.
void* LargeBlockCacheAllocate(uint64 size, uint64 capacityBytes, LargeBlockCache& list);

// Keeps the block for reuse, first giving back the oldest blocks until at most maxCount - 1
// remain and this block fits capacityBytes; a block above capacityBytes / 4 is given back at
// once. maxCount above LargeBlockCache::kMaxEntries is a checked error.
void LargeBlockCacheFree(void* block, uint64 size, uint32 maxCount, uint64 capacityBytes,
                         LargeBlockCache& list);

// Gives every cached block back to the system, oldest first (also met as
// ReleaseCachedOsBlocks).
void LargeBlockCacheReleaseAll(LargeBlockCache& list);

}  // namespace keel
