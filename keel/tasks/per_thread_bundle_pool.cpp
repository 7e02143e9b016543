#include "keel/tasks/per_thread_bundle_pool.h"

#include "keel/base/check.h"
#include "keel/base/memory_block_operations.h"
#include "keel/base/thread_local_slot.h"
#include "keel/memory/memory_front_end.h"
#include "keel/memory/persistent_region.h"

namespace keel {

// The calling thread's blocks: up to two bundles, each a chain through the blocks' first words.
struct PerThreadBundlePool::BundleCache {
  PerThreadBundlePool* pool;
  void* spareBundle;  // a full bundle, or null
  void* currentHead;  // the bundle in use, or null
  int32 currentCount;
};

namespace {

// A block in a bundle: the chain, and (in a bundle's first block while it is in the shared
// list) the bundle's block count, so that a thread that ends can hand back a part-used bundle.
void* NextBlock(void* block) {
  void* next;
  MemoryCopy(&next, block, sizeof(next));
  return next;
}
void SetNextBlock(void* block, void* next) { MemoryCopy(block, &next, sizeof(next)); }
int32 BundleCount(void* first) {
  int32 count;
  MemoryCopy(&count, static_cast<uint8*>(first) + sizeof(void*), sizeof(count));
  return count;
}
void SetBundleCount(void* first, int32 count) {
  MemoryCopy(static_cast<uint8*>(first) + sizeof(void*), &count, sizeof(count));
}

// The calling thread's caches of the first pools made (the task and event pools), also kept
// here because the slot lookup costs more than the rest of a take. The slot remains the
// owner: its destructor hands the blocks back.
constexpr int32 kFastPools = 4;
std::atomic<int32> g_poolsMade{0};
__attribute__((tls_model("initial-exec"))) constinit thread_local void* t_caches[kFastPools] = {};

}  // namespace

PerThreadBundlePool::PerThreadBundlePool(uint32 blockSize, uint32 alignment)
    : blockSize_(blockSize), alignment_(alignment) {
  const int32 made = g_poolsMade.fetch_add(1, std::memory_order_relaxed);
  fastIndex_ = made < kFastPools ? made : -1;
  KEEL_CHECKF(blockSize >= 16, "pool blocks of %u bytes cannot hold a bundle's chain",
              blockSize);
  KEEL_CHECKF(alignment == 0 || ((alignment & (alignment - 1)) == 0 && blockSize % alignment == 0),
              "pool blocks of %u bytes cannot keep an alignment of %u", blockSize, alignment);
  slot_ = AllocThreadLocalSlot(&ReturnCache);
  KEEL_CHECK_MSG(slot_ != kNoThreadLocalSlot, "no thread-local slot for a bundle pool");
}

PerThreadBundlePool::BundleCache* PerThreadBundlePool::ThreadCache() {
  if (KEEL_LIKELY(fastIndex_ >= 0)) {
    if (void* cache = t_caches[fastIndex_]; KEEL_LIKELY(cache != nullptr)) {
      return static_cast<BundleCache*>(cache);
    }
  }
  auto* cache = static_cast<BundleCache*>(GetThreadLocalValue(slot_));
  if (cache == nullptr) {
    cache = static_cast<BundleCache*>(MemoryAlloc(sizeof(BundleCache)));
    KEEL_CHECK_MSG(cache != nullptr, "out of memory for a bundle cache");
    *cache = BundleCache{this, nullptr, nullptr, 0};
    SetThreadLocalValue(slot_, cache);
  }
  if (fastIndex_ >= 0) t_caches[fastIndex_] = cache;
  return cache;
}

void PerThreadBundlePool::PushBundle(void* first, int32 count) {
  SetBundleCount(first, count);
  fullBundles_.Push(first);
}

void* PerThreadBundlePool::NewBundle() {
  // Bundles are never freed, so they may come from the persistent region.
  auto* blocks = static_cast<uint8*>(
      PersistentLinearAlloc(static_cast<uint64>(blockSize_) * kBundleSize, alignment_));
  KEEL_CHECK_MSG(blocks != nullptr, "out of memory for a bundle of pool blocks");
  for (int32 i = 0; i < kBundleSize; ++i) {
    SetNextBlock(blocks + i * blockSize_, i + 1 < kBundleSize ? blocks + (i + 1) * blockSize_
                                                               : nullptr);
  }
  return blocks;
}

void* PerThreadBundlePool::Take() {
  BundleCache* cache = ThreadCache();
  if (cache->currentHead == nullptr) {
    KEEL_CHECKF(cache->currentCount == 0, "bundle cache count %d without blocks",
                cache->currentCount);
    if (cache->spareBundle != nullptr) {
      cache->currentHead = cache->spareBundle;
      cache->spareBundle = nullptr;
      cache->currentCount = kBundleSize;
    } else if (void* bundle = fullBundles_.Pop()) {
      cache->currentHead = bundle;
      cache->currentCount = BundleCount(bundle);
    } else {
      cache->currentHead = NewBundle();
      cache->currentCount = kBundleSize;
    }
  }
  void* block = cache->currentHead;
  void* next = NextBlock(block);
  cache->currentHead = next;
  --cache->currentCount;
  // The next block was most likely given back on another thread, whose cache still holds it:
  // fetching it now, for writing, overlaps that transfer with the caller's use of this block.
  if (next != nullptr) {
    PrefetchForWriteAt(next, 0);
    if (blockSize_ > 64) PrefetchForWriteAt(next, 64);
  }
  KEEL_CHECKF(cache->currentCount >= 0 &&
                  (cache->currentCount == 0) == (cache->currentHead == nullptr),
              "bundle cache count %d does not match its blocks", cache->currentCount);
  return block;
}

void PerThreadBundlePool::GiveBack(void* block) {
  BundleCache* cache = ThreadCache();
  if (cache->currentCount >= kBundleSize) {
    if (cache->spareBundle != nullptr) PushBundle(cache->spareBundle, kBundleSize);
    cache->spareBundle = cache->currentHead;
    cache->currentHead = nullptr;
    cache->currentCount = 0;
  }
  SetNextBlock(block, cache->currentHead);
  ++cache->currentCount;
  cache->currentHead = block;
}

// Runs when a thread ends: its blocks go back to the shared list instead of being stranded.
void PerThreadBundlePool::ReturnCache(void* value) {
  auto* cache = static_cast<BundleCache*>(value);
  if (cache->spareBundle != nullptr) cache->pool->PushBundle(cache->spareBundle, kBundleSize);
  if (cache->currentHead != nullptr) {
    cache->pool->PushBundle(cache->currentHead, cache->currentCount);
  }
  // Later destructors of this thread that take blocks start a new cache, which the slot's
  // destructor pass after this one returns.
  const int32 fast = cache->pool->fastIndex_;
  if (fast >= 0 && t_caches[fast] == cache) t_caches[fast] = nullptr;
  MemoryFree(cache);
}

}  // namespace keel
