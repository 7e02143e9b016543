// PageCache: the process-wide cache of free 64 KiB pages behind the page arenas, with the count
// of pages handed out and of pages waiting in the cache.
#pragma once

#include "keel/base/types.h"
#include "keel/memory/lock_free_link_list.h"

namespace keel {

// Lock-free: any thread may take and give back pages. Fresh pages come from the persistent
// region (or the global allocator when it cannot serve), so a page is never freed: a page
// given back waits in the cache for the next request.
class PageCache {
 public:
  static constexpr uint64 kPageBytes = 65536;
  static constexpr uint64 kSmallPageBytes = 1008;

  // The process's cache, made on first use and never destroyed (pages outlive every user).
  static PageCache& Get();

  PageCache() = default;
  PageCache(const PageCache&) = delete;
  PageCache& operator=(const PageCache&) = delete;
  // Only a cache of one's own is destroyed; its cached pages go back with MemoryFree, those
  // of the persistent region excepted. Every page must be back.
  ~PageCache() = default;

  // One 64 KiB page, 16-aligned: a cached one when there is one, else a fresh one.
  void* AllocatePage();
  // Gives back a page of AllocatePage; it waits in the cache. Null does nothing.
  void FreePage(void* page);
  // A 1008-byte block from MemoryAlloc, for the first page of a small arena (not cached).
  void* AllocateSmall();

  // Bytes of the pages waiting in the cache, and of the pages handed out and not given back.
  int64 CachedBytes() const;
  int64 HandedOutBytes() const;

 private:
  // outstanding: pages handed out; cached: pages in the list.
  CountedBlockFreeList pages_;
};

}  // namespace keel
