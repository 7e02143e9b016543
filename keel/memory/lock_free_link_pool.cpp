#include "keel/memory/lock_free_link_pool.h"

#include <new>
#include <vector>

#include "keel/base/check.h"
#include "keel/base/memory_block_operations.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/base/thread_local_slot.h"
#include "keel/memory/internal/link_pool_inspection.h"
#include "keel/memory/internal/tagged_word.h"
#include "keel/memory/lock_free_link_list.h"
#include "keel/memory/memory_front_end.h"

namespace keel {
namespace lock_free_internal {
std::atomic<LockFreeLink*> g_linkPages[LockFreeLinkPool::kPageCount];
}

namespace {

using lock_free_internal::g_linkPages;
using lock_free_internal::kIndexMask;

constexpr int32 kBundleSize = LockFreeLinkPool::kBundleSize;
static_assert(LockFreeLinkPool::kMaxLinks == kIndexMask + 1);
static_assert(sizeof(LockFreeLink) == 24);

// The calling thread's links: up to two bundles, each a chain through the links' payloads.
struct LinkCache {
  uint32 spareBundle;    // first link of a full bundle, or 0
  uint32 currentBundle;  // first link of the bundle in use, or 0
  int32 currentCount;    // links in the current bundle
};

// Bundles in the shared list carry their link count in the upper half of their first link's
// payload (the lower half is the chain), so a thread that ends with a part-used bundle can
// hand it back as it is.
LockFreeLinkList g_sharedBundles;
alignas(64) std::atomic<uint32> g_nextNewIndex{1};  // index 0 is never handed out

uint32 BundleNext(const LockFreeLink* link) {
  return static_cast<uint32>(link->payload.load(std::memory_order_relaxed));
}

void PushBundle(uint32 first, int32 count) {
  LockFreeLink* link = LockFreeLinkPool::Link(first);
  link->payload.store(BundleNext(link) | (static_cast<uint64>(count) << 32),
                      std::memory_order_relaxed);
  g_sharedBundles.PushIndex(first);
}

// Pops a bundle into the cache as its current bundle; false when the shared list is empty.
bool PopBundle(LinkCache* cache) {
  const uint32 first = g_sharedBundles.PopIndex();
  if (first == 0) return false;
  LockFreeLink* link = LockFreeLinkPool::Link(first);
  const uint64 payload = link->payload.load(std::memory_order_relaxed);
  link->payload.store(static_cast<uint32>(payload), std::memory_order_relaxed);
  cache->currentBundle = first;
  cache->currentCount = static_cast<int32>(payload >> 32);
  return true;
}

// The calling thread's cache, also kept here because the slot lookup costs more than the rest
// of a link allocation. The slot remains the owner: its destructor returns the links.
__attribute__((tls_model("initial-exec"))) constinit thread_local LinkCache* t_cache = nullptr;

// Runs when a thread ends: its links go back to the shared list, so threads that come and go
// do not strand links.
void ReturnLinkCache(void* value) {
  auto* cache = static_cast<LinkCache*>(value);
  if (cache->spareBundle != 0) PushBundle(cache->spareBundle, kBundleSize);
  if (cache->currentBundle != 0) PushBundle(cache->currentBundle, cache->currentCount);
  // Later destructors of this thread that use links start a new cache, which the slot's
  // destructor pass after this one returns.
  if (t_cache == cache) t_cache = nullptr;
  MemoryFree(cache);
}

uint32 CacheSlot() {
  static const uint32 slot = [] {
    const uint32 allocated = AllocThreadLocalSlot(&ReturnLinkCache);
    KEEL_CHECK_MSG(allocated != kNoThreadLocalSlot,
                   "no thread-local slot for the lock-free link caches");
    return allocated;
  }();
  return slot;
}

[[gnu::noinline]] LinkCache* NewThreadCache() {
  auto* cache = static_cast<LinkCache*>(MemoryAlloc(sizeof(LinkCache)));
  KEEL_CHECK_MSG(cache != nullptr, "out of memory for a lock-free link cache");
  *cache = LinkCache{};
  SetThreadLocalValue(CacheSlot(), cache);
  t_cache = cache;
  return cache;
}

LinkCache* ThreadCache() {
  LinkCache* cache = t_cache;
  return KEEL_LIKELY(cache != nullptr) ? cache : NewThreadCache();
}

[[noreturn]] void ReportPoolExhausted() {
  KEEL_LOG_FATAL(LockFreeLog, u"Lock-free link pool exhausted: more than %u links.",
                 LockFreeLinkPool::kMaxLinks);
  __builtin_unreachable();
}

void InstallPage(uint32 page) {
  constexpr uint64 kPageBytes = sizeof(LockFreeLink) * LockFreeLinkPool::kLinksPerPage;
  auto* fresh = static_cast<LockFreeLink*>(MemoryAlloc(kPageBytes));
  KEEL_CHECK_MSG(fresh != nullptr, "out of memory for a page of lock-free links");
  LockFreeLink* expected = nullptr;
  if (!g_linkPages[page].compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) {
    MemoryFree(fresh);  // another thread installed this page first
  }
}

// Makes kBundleSize never used links, chained last to first, as the current bundle.
void MakeNewBundle(LinkCache* cache) {
  const uint32 first = g_nextNewIndex.fetch_add(kBundleSize, std::memory_order_seq_cst);
  if (static_cast<uint64>(first) + kBundleSize > LockFreeLinkPool::kMaxLinks) {
    ReportPoolExhausted();
  }
  uint32 previous = 0;
  for (uint32 index = first; index < first + kBundleSize; ++index) {
    const uint32 page = index / LockFreeLinkPool::kLinksPerPage;
    if (g_linkPages[page].load(std::memory_order_acquire) == nullptr) InstallPage(page);
    LockFreeLink* link = new (LockFreeLinkPool::Link(index)) LockFreeLink{};
    link->payload.store(previous, std::memory_order_relaxed);
    previous = index;
  }
  cache->currentBundle = previous;
  cache->currentCount = kBundleSize;
}

}  // namespace

uint32 LockFreeLinkPool::AllocateLink() {
  LinkCache* cache = ThreadCache();
  if (cache->currentBundle == 0) {
    if (cache->spareBundle != 0) {
      cache->currentBundle = cache->spareBundle;
      cache->spareBundle = 0;
      cache->currentCount = kBundleSize;
    } else if (!PopBundle(cache)) {
      MakeNewBundle(cache);
    }
  }
  const uint32 index = cache->currentBundle;
  LockFreeLink* link = Link(index);
  const uint32 next = BundleNext(link);
  cache->currentBundle = next;
  --cache->currentCount;
  link->payload.store(0, std::memory_order_relaxed);
  // Links mostly come back freed by other threads (a queue's consumers), whose caches still
  // hold them: fetching the next one now overlaps that transfer with the caller's use of this.
  if (next != 0) PrefetchForWriteAt(Link(next), 0);
  return index;
}

void LockFreeLinkPool::FreeLink(uint32 index) {
  KEEL_CHECK_MSG(index != 0 && index <= kIndexMask, "freeing a link that does not exist");
  LinkCache* cache = ThreadCache();
  if (cache->currentCount >= kBundleSize) {
    if (cache->spareBundle != 0) PushBundle(cache->spareBundle, kBundleSize);
    cache->spareBundle = cache->currentBundle;
    cache->currentBundle = 0;
    cache->currentCount = 0;
  }
  LockFreeLink* link = Link(index);
  // The counter survives, so a thread still holding this link's old word fails its exchange.
  link->word.store(link->word.load(std::memory_order_relaxed) & ~kIndexMask,
                   std::memory_order_relaxed);
  link->nextIndex.store(0, std::memory_order_relaxed);
  link->payload.store(cache->currentBundle, std::memory_order_relaxed);
  ++cache->currentCount;
  cache->currentBundle = index;
}

namespace lock_free_internal {

int32 CachedLinkCount() {
  const LinkCache* cache = ThreadCache();
  return cache->currentCount + (cache->spareBundle != 0 ? kBundleSize : 0);
}

SharedBundleCounts CountSharedBundles() {
  std::vector<uint32> bundles;
  while (const uint32 first = g_sharedBundles.PopIndex()) bundles.push_back(first);
  SharedBundleCounts counts{static_cast<int32>(bundles.size()), 0};
  for (auto it = bundles.rbegin(); it != bundles.rend(); ++it) {
    counts.links += static_cast<int32>(
        LockFreeLinkPool::Link(*it)->payload.load(std::memory_order_relaxed) >> 32);
    g_sharedBundles.PushIndex(*it);
  }
  return counts;
}

uint32 NextNewLinkIndex() { return g_nextNewIndex.load(std::memory_order_seq_cst); }

void SetNextNewLinkIndex(uint32 index) { g_nextNewIndex.store(index, std::memory_order_seq_cst); }

}  // namespace lock_free_internal
}  // namespace keel
