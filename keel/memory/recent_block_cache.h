// RecentBlockCache: entries for recently read blocks over one allocation, kept in a list from
// the least to the most recently used between two end markers.
#pragma once

#include "keel/base/types.h"

namespace keel {

// Also met as CacheBlockList and ReadCache. This is the cache as it is carved at start; what
// the read service keeps in it (lookup by key, use order, busy marks) is the service's.
class RecentBlockCache {
 public:
  struct Entry {
    Entry* prev;
    Entry* next;
    int64 key;  // -1: holds nothing
    uint8* block;
    uint8 busy;
    uint8 flags[7];
  };

  RecentBlockCache();
  RecentBlockCache(const RecentBlockCache&) = delete;
  RecentBlockCache& operator=(const RecentBlockCache&) = delete;
  ~RecentBlockCache();

  // Once: keeps blockBytes; then totalBytes / blockBytes entries of blockBytes over one
  // MemoryAlloc, empty and linked in block order. No entry fits: no storage, the cache is off.
  void Initialize(uint64 totalBytes, uint64 blockBytes);

  bool IsOff() const { return storage == nullptr; }

  uint8* storage = nullptr;
  Entry head;  // before the least recently used entry
  Entry tail;  // after the most recently used entry
  uint64 blockBytes = 0;
};

}  // namespace keel
