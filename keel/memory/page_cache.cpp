/*
 * Recycles 64 KiB pages through a lock-free list, asking the persistent region for a fresh one
 * when the list has none. A page given back is pushed for a later request. The counts change apart
 * from the list, so they may briefly disagree with it while other threads are inside AllocatePage
 * or FreePage.
 */
#include "keel/memory/page_cache.h"

#include <new>

#include "keel/base/check.h"
#include "keel/memory/memory_front_end.h"
#include "keel/memory/persistent_region.h"

namespace keel {

PageCache& PageCache::Get() {
  // Never destroyed: arenas of other statics may still hold pages at exit.
  alignas(PageCache) static unsigned char storage[sizeof(PageCache)];
  static PageCache* const cache = new (storage) PageCache();
  return *cache;
}

void* PageCache::AllocatePage() {
  pages_.outstanding.fetch_add(1, std::memory_order_seq_cst);
  if (void* page = pages_.freeBlocks.Pop()) {
    pages_.cached.fetch_sub(1, std::memory_order_seq_cst);
    return page;
  }
  return PersistentLinearAlloc(kPageBytes, 0);
}

void PageCache::FreePage(void* page) {
  if (page == nullptr) return;
  pages_.freeBlocks.Push(page);
  pages_.cached.fetch_add(1, std::memory_order_seq_cst);
  // fetch_sub returns the count before the decrement, so 0 means that no page was out.
  const int32 before = pages_.outstanding.fetch_sub(1, std::memory_order_seq_cst);
  KEEL_CHECK_MSG(before > 0, "a page went back to the page cache that it never handed out");
}

// Such a block must not go to FreePage, where it would later be handed out as a full 64 KiB page.
void* PageCache::AllocateSmall() { return MemoryAlloc(kSmallPageBytes, 0); }

int64 PageCache::CachedBytes() const {
  return int64{pages_.cached.load(std::memory_order_seq_cst)} * int64{kPageBytes};
}

int64 PageCache::HandedOutBytes() const {
  return int64{pages_.outstanding.load(std::memory_order_seq_cst)} * int64{kPageBytes};
}

}  // namespace keel
