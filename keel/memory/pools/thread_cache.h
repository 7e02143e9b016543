// Per-thread caches of the pooled allocators: a main list and a full bundle of free blocks per
// size class, and the chain form in which cached blocks are handed back to the pools.
#pragma once

#include <atomic>
#include <cstring>

#include "keel/base/types.h"

namespace keel {

class ThreadCacheSet;

// A list element holds the next element's address in its first 8 bytes and its cache's tag in
// its second 8 bytes (0 where its cache set keeps no tags, see ThreadCacheSet::TagOf). A chain
// of lists links the lists through the second 8 bytes of each list's first element. An element
// is the free block itself, or, where records are kept outside the managed memory, the
// PoolRunNode that stands for the block. A popped element's second word is cleared, so a block
// handed out carries no tag.
struct ThreadCacheEntry {
  void* head = nullptr;
  uint32 count = 0;
  void* bundleHead = nullptr;
  uint32 bundleCount = 0;
};

namespace pool_words {

// Blocks are raw memory that is read as list links here and as run headers elsewhere: the
// copies keep the compiler from assuming the two never overlap.
inline void* First(const void* block) {
  void* value;
  std::memcpy(&value, block, sizeof(value));
  return value;
}
inline uint64 Second(const void* block) {
  uint64 value;
  std::memcpy(&value, static_cast<const uint8*>(block) + 8, sizeof(value));
  return value;
}
inline void SetFirst(void* block, const void* value) { std::memcpy(block, &value, sizeof(value)); }
inline void SetSecond(void* block, uint64 value) {
  std::memcpy(static_cast<uint8*>(block) + 8, &value, sizeof(value));
}

}  // namespace pool_words

// A record kept outside the managed memory, for allocators that never write into a block:
// either a run of free blocks of a span or one cached block. Its first two words play the
// roles of a listed block's first two words, so lists, bundles and chains of nodes work as
// lists of blocks do. `block` is the same field in both roles, so a cached-block node turns
// into a one-block run in place.
struct PoolRunNode {
  uint64 head;  // a run's packed header, or the next node of a list
  uint64 link;  // a run's next run node, or a listed block's second word
  void* block;  // the run's first block, or the cached block
};

inline void PushBlock(ThreadCacheEntry& entry, void* block, uint64 tag) {
  pool_words::SetFirst(block, entry.head);
  pool_words::SetSecond(block, tag);
  entry.head = block;
  ++entry.count;
}
inline void* PopBlock(ThreadCacheEntry& entry) {
  void* block = entry.head;
  entry.head = pool_words::First(block);
  pool_words::SetSecond(block, 0);
  --entry.count;
  return block;
}
// Writes tag into the second word of each of a list's elements (at most count of them).
void TagList(void* head, uint32 count, uint64 tag);
inline void MoveBundleToMain(ThreadCacheEntry& entry) {
  entry.head = entry.bundleHead;
  entry.count = entry.bundleCount;
  entry.bundleHead = nullptr;
  entry.bundleCount = 0;
}
inline void MoveMainToBundle(ThreadCacheEntry& entry) {
  entry.bundleHead = entry.head;
  entry.bundleCount = entry.count;
  entry.head = nullptr;
  entry.count = 0;
}
// Pushes the block, which takes tag, unless the main list is full and the bundle is occupied; a
// full main list becomes the bundle first.
inline bool PushUnlessFull(ThreadCacheEntry& entry, void* block, uint32 listLimit, uint64 tag) {
  if (entry.count >= listLimit) {
    if (entry.bundleHead != nullptr) return false;
    MoveMainToBundle(entry);
  }
  PushBlock(entry, block, tag);
  return true;
}
// Whether the element is on the entry's main list or its bundle. Each list is walked at most
// as far as its count, so a link a stray write broke cannot make the walk endless.
bool ListsHold(const ThreadCacheEntry& entry, const void* element);
// The block count at which a list of a class is full: maxBlocks blocks, or as many as reach
// maxBytes (a list is tested before a push, so it may end one block above maxBytes).
inline uint32 CacheListLimit(uint32 blockSize, uint32 maxBytes, uint32 maxBlocks) {
  const uint64 byBytes = (uint64{maxBytes} + blockSize - 1) / blockSize;
  const uint64 limit = byBytes < maxBlocks ? byBytes : maxBlocks;
  return static_cast<uint32>(limit == 0 ? 1 : limit);
}

// Empties the entry and returns its blocks as one chain: the main list, then the bundle; null
// when it held none.
void* DetachCacheEntry(ThreadCacheEntry& entry);

// A class's statistics as one thread's cache paths count them; written only by that thread.
struct CacheClassCounters {
  std::atomic<int64> requestedBytes{0};
  std::atomic<int64> allocationCount{0};
  std::atomic<int64> freeCount{0};
};

inline void AddOwned(std::atomic<int64>& counter, int64 delta) {
  counter.store(counter.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
}

// One thread's cache, followed in the same pages by one entry per class and one set of
// counters per class. While attached it is
// in its allocator's registry; once handed back it waits on the allocator's free list for the
// next thread that sets one up.
struct PoolThreadCache {
  // Block bytes this thread's fast paths handed out minus those they took back. Written only
  // by the owning thread; read by the allocator's sum without stopping it.
  std::atomic<int64> bytesInUse{0};
  ThreadCacheSet* owner = nullptr;
  // What its listed elements carry in their second word; set once, when the cache is made.
  uint64 tag = 0;
  PoolThreadCache* next = nullptr;
  PoolThreadCache* previous = nullptr;

  uint32 classCount = 0;

  // Records kept outside the blocks: nodes this thread's lists stand on (taken minus
  // released, like bytesInUse) and a few spare nodes so that most list steps need no lock.
  std::atomic<int64> nodesInUse{0};
  PoolRunNode* spareNodes = nullptr;
  uint32 spareCount = 0;

  ThreadCacheEntry* Entries() { return reinterpret_cast<ThreadCacheEntry*>(this + 1); }
  CacheClassCounters* Counters() {
    return reinterpret_cast<CacheClassCounters*>(Entries() + classCount);
  }
  void AddBytes(int64 delta) {
    bytesInUse.store(bytesInUse.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
  }
};

static_assert(sizeof(PoolThreadCache) % alignof(ThreadCacheEntry) == 0);

}  // namespace keel
