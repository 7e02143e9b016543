/*
 * Reuses freed page blocks by exact size, so a repeated request need not go to the page source. A
 * free appends at the end after evicting from the front, which keeps the array in age order for
 * the search in allocation. The entries, count and cachedBytes change together, under the lock the
 * owner holds.
 */
#include "keel/memory/large_block_cache.h"

#include <cstring>

#include "keel/base/check.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/base/virtual_memory.h"

namespace keel {
namespace {

const OsPageSource& SourceOf(const LargeBlockCache& list) {
  return list.source != nullptr ? *list.source : SystemPageSource();
}

// Closes the gap so that the first count entries stay packed and in age order. The count drops
// first, which makes count - index the number of entries behind the removed one: with 5 entries
// and index 1, 3 move.
void RemoveEntry(LargeBlockCache& list, uint32 index) {
  list.cachedBytes -= list.entries[index].size;
  --list.count;
  std::memmove(&list.entries[index], &list.entries[index + 1],
               (list.count - index) * sizeof(LargeBlockCacheEntry));
  list.entries[list.count] = LargeBlockCacheEntry{};
}

}  // namespace

const OsPageSource& SystemPageSource() {
  static const OsPageSource source{&OsAllocatePages, &OsFreePages};
  return source;
}

void* LargeBlockCacheAllocate(uint64 size, uint64 capacityBytes, LargeBlockCache& list) {
  const OsPageSource& source = SourceOf(list);
  if (size > capacityBytes / 4 || list.count == 0) {
    void* block = source.allocate(size);
    // With an empty list there is nothing to give back, so a refusal is final here.
    if (block != nullptr || list.count == 0) return block;
  } else {
    for (uint32 i = 0; i < list.count; ++i) {
      if (list.entries[i].size != size) continue;
      void* block = list.entries[i].block;
      if (block == nullptr) {
        KEEL_LOG_FATAL(MemoryLog, u"Large-block cache entry %u of %llu bytes holds no block.", i,
                       static_cast<unsigned long long>(size));
      }
      RemoveEntry(list, i);
      return block;
    }
    if (void* block = source.allocate(size)) return block;
  }
  // The system refused: what the list holds may be what it lacks.
  LargeBlockCacheReleaseAll(list);
  return source.allocate(size);
}

void LargeBlockCacheFree(void* block, uint64 size, uint32 maxCount, uint64 capacityBytes,
                         LargeBlockCache& list) {
  KEEL_CHECK_MSG(maxCount >= 1 && maxCount <= LargeBlockCache::kMaxEntries,
                 "a large-block list keeps 1 to 64 entries");
  const OsPageSource& source = SourceOf(list);
  if (size > capacityBytes / 4) {
    source.free(block, size);
    return;
  }
  // With a capacity of 100 and 95 bytes cached, a block of 20 makes 115, so an oldest entry of 25
  // goes and 90 remain. An emptied list has room, since the size is at most a quarter of the
  // capacity.
  while (list.count > 0 && (list.count >= maxCount || list.cachedBytes + size > capacityBytes)) {
    // Copied out first, because RemoveEntry overwrites slot 0.
    const LargeBlockCacheEntry oldest = list.entries[0];
    RemoveEntry(list, 0);
    source.free(oldest.block, oldest.size);
  }
  list.entries[list.count] = LargeBlockCacheEntry{block, size};
  list.cachedBytes += size;
  ++list.count;
}

void LargeBlockCacheReleaseAll(LargeBlockCache& list) {
  const OsPageSource& source = SourceOf(list);
  for (uint32 i = 0; i < list.count; ++i) {
    source.free(list.entries[i].block, list.entries[i].size);
    list.entries[i] = LargeBlockCacheEntry{};
  }
  list.count = 0;
  list.cachedBytes = 0;
}

}  // namespace keel
