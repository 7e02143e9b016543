/*
 * Keeps copies of recently read blocks in entries carved from one allocation and linked in order
 * of use. TryRead and Store choose an entry under the lock, mark it busy, copy with the lock
 * released, then lock again to clear the mark. Both pass over busy entries, so two copies never
 * touch the same block at once.
 */
#include "keel/memory/recent_block_cache.h"

#include <cstring>

#include "keel/memory/memory_front_end.h"
#include "keel/base/check.h"

namespace keel {

RecentBlockCache::RecentBlockCache()
    : head{nullptr, &tail, -1, nullptr, 0, {}, 0}, tail{&head, nullptr, -1, nullptr, 0, {}, 0} {}

RecentBlockCache::~RecentBlockCache() {
  for (Entry* entry = head.next; entry != &tail;) {
    Entry* next = entry->next;
    delete entry;
    entry = next;
  }
  MemoryFree(storage);
}

// The lock must be held. Unlinking comes first: if the entry is already last, that resets
// tail.prev to its predecessor, which is then read for relinking.
void RecentBlockCache::MoveToMostRecent(Entry* entry) {
  entry->prev->next = entry->next;
  entry->next->prev = entry->prev;
  entry->prev = tail.prev;
  entry->next = &tail;
  tail.prev->next = entry;
  tail.prev = entry;
}

bool RecentBlockCache::TryRead(int64 key, uint8* destination, uint64 length) {
  if (IsOff() || key < 0) return false;
  KEEL_CHECK(destination != nullptr);
  Entry* found = nullptr;
  {
    ScopedLock hold(lock_);
    for (Entry* entry = head.next; entry != &tail; entry = entry->next) {
      if (entry->key == key && !entry->busy && entry->length == length) {
        found = entry;
        break;
      }
    }
    if (found == nullptr) return false;
    found->busy = 1;
    MoveToMostRecent(found);
  }
  // The busy mark stops Store from reusing this block during the copy. A Store of the same key may
  // still set the entry's key to -1, which leaves these bytes untouched.
  std::memcpy(destination, found->block, size_t(length));
  ScopedLock hold(lock_);
  found->busy = 0;
  return true;
}

void RecentBlockCache::Store(int64 key, const uint8* source, uint64 length) {
  if (IsOff() || key < 0) return;
  KEEL_CHECK(source != nullptr && length <= blockBytes);
  Entry* chosen = nullptr;
  {
    ScopedLock hold(lock_);
    for (Entry* entry = head.next; entry != &tail; entry = entry->next) {
      if (entry->key == key) entry->key = -1;  // an older copy of the same block goes
    }
    // Keys play no part in this choice: an entry just emptied above keeps its place in the order.
    for (Entry* entry = head.next; entry != &tail; entry = entry->next) {
      if (!entry->busy) {
        chosen = entry;
        break;
      }
    }
    if (chosen == nullptr) return;
    chosen->busy = 1;
    chosen->key = -1;
    MoveToMostRecent(chosen);
  }
  // Only the read's own bytes: a short last block leaves the rest of the entry alone.
  std::memcpy(chosen->block, source, size_t(length));
  // The key is set only after the copy, so no reader can match a half-written block.
  ScopedLock hold(lock_);
  chosen->length = length;
  chosen->key = key;
  chosen->busy = 0;
}

int32 RecentBlockCache::HeldCount() {
  ScopedLock hold(lock_);
  int32 count = 0;
  for (Entry* entry = head.next; entry != &tail; entry = entry->next) count += entry->key >= 0 ? 1 : 0;
  return count;
}

void RecentBlockCache::Initialize(uint64 totalBytes, uint64 newBlockBytes) {
  KEEL_CHECK_MSG(newBlockBytes > 0, "cache blocks of 0 bytes");
  KEEL_CHECK_MSG(storage == nullptr && head.next == &tail, "recent block cache carved twice");
  blockBytes = newBlockBytes;
  // Rounds down: 1000 bytes in blocks of 300 give 3 entries and a 900-byte allocation.
  const uint64 count = totalBytes / blockBytes;
  if (count == 0) return;
  storage = static_cast<uint8*>(MemoryAlloc(count * blockBytes, 0));
  for (uint64 i = 0; i < count; ++i) {
    Entry* entry = new Entry{tail.prev, &tail, -1, storage + i * blockBytes, 0, {}, 0};
    tail.prev->next = entry;
    tail.prev = entry;
  }
}

}  // namespace keel
