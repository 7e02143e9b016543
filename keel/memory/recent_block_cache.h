// RecentBlockCache: entries for recently read blocks over one allocation, kept in a list from
// the least to the most recently used between two end markers.
#pragma once

#include "keel/base/lock.h"
#include "keel/base/types.h"

namespace keel {

// Also met as CacheBlockList and ReadCache. Entries are copied outside the lock, protected by
// their busy mark; the caches are small, so an entry is found by walking the list.
class RecentBlockCache {
 public:
  struct Entry {
    Entry* prev;
    Entry* next;
    int64 key;  // -1: holds nothing
    uint8* block;
    uint8 busy;
    uint8 flags[7];
    uint64 length = 0;  // the bytes held: a file's last block may be short
  };

  RecentBlockCache();
  RecentBlockCache(const RecentBlockCache&) = delete;
  RecentBlockCache& operator=(const RecentBlockCache&) = delete;
  ~RecentBlockCache();

  // Once: keeps blockBytes; then totalBytes / blockBytes entries of blockBytes over one
  // MemoryAlloc, empty and linked in block order. No entry fits: no storage, the cache is off.
  void Initialize(uint64 totalBytes, uint64 blockBytes);

  bool IsOff() const { return storage == nullptr; }

  // Copies the block of the key into destination when it is held with exactly length bytes,
  // making it the most recently used; false on a miss (and when the cache is off).
  bool TryRead(int64 key, uint8* destination, uint64 length);
  // Keeps a copy of length bytes (at most a block) under the key in the least recently used
  // entry that is not busy; nothing when every entry is busy or the cache is off.
  void Store(int64 key, const uint8* source, uint64 length);
  // The number of entries holding a block (for tests and the status report).
  int32 HeldCount();

  uint8* storage = nullptr;
  Entry head;  // before the least recently used entry
  Entry tail;  // after the most recently used entry
  uint64 blockBytes = 0;

 private:
  void MoveToMostRecent(Entry* entry);

  Lock lock_;
};

}  // namespace keel
