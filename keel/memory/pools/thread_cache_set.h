// ThreadCacheSet: the per-thread caches of one pooled allocator: the thread-local slot with its
// exit hand-back, the registry of attached caches and the free list of handed-back ones, the
// lock-free bundle exchange between threads and the timed flush. Every pooled allocator with
// thread caches keeps one; what is its own (where blocks go back, its lock) it gives through
// ThreadCacheOwner.
#pragma once

#include <atomic>
#include <new>

#include "keel/base/check.h"
#include "keel/base/lock.h"
#include "keel/base/types.h"
#include "keel/memory/pools/thread_cache.h"

namespace keel {

// What a cache set asks of the allocator it serves.
class ThreadCacheOwner {
 public:
  // Memory for one cache of bytes bytes, never given back (null: none left). The owner counts it.
  virtual void* TakeCachePages(uint64 bytes) = 0;
  virtual void EnterPoolLock() = 0;
  virtual void LeavePoolLock() = 0;
  // With the pool lock held: gives a chain of cached blocks of class cls back to the pools.
  virtual void ReturnChain(void* chain, uint32 cls) = 0;

 protected:
  ~ThreadCacheOwner() = default;
};

// Whether the listed elements of a cache set carry tags (see ThreadCacheSet::TagOf); a list then
// holds at most maxListBlocks elements.
struct CacheListTagging {
  bool tagLists = false;
  uint32 maxListBlocks = 0;
};

namespace internal {
// The calling thread's cache of the set it used last, so that the fast paths need no
// thread-local slot lookup; set ids are never reused.
struct PoolCacheHint {
  uint64 setId;
  PoolThreadCache* cache;
};
extern thread_local PoolCacheHint t_poolCacheHint __attribute__((tls_model("initial-exec")));
}  // namespace internal

class ThreadCacheSet {
 public:
  static constexpr uint32 kMaxExchangeSlots = 8;

  ThreadCacheSet();
  ThreadCacheSet(const ThreadCacheSet&) = delete;
  ThreadCacheSet& operator=(const ThreadCacheSet&) = delete;

  // exchange holds classCount * kMaxExchangeSlots slots, all null; retired, when not null,
  // classCount counters into which a handed-back cache folds its per-class statistics. The
  // flush limit in seconds is read at every flush (null: flushes are never timed).
  void Init(ThreadCacheOwner* owner, uint32 classCount, uint32 exchangeSlots,
            std::atomic<void*>* exchange, CacheClassCounters* retired,
            float (*flushWarningSeconds)(), CacheListTagging tagging = CacheListTagging{});

  PoolThreadCache* Current() const {
    const internal::PoolCacheHint& hint = internal::t_poolCacheHint;
    if (KEEL_LIKELY(hint.setId == id_)) return hint.cache;
    return CurrentFromSlot();
  }
  // Sets the calling thread's cache up, allocating the thread-local slot the first time.
  void OnThreadStart();
  // The calling thread's cache, made (or taken from the handed-back ones) when it has none;
  // the slot must exist.
  PoolThreadCache* GetOrCreate();
  // Flushes the calling thread's cache and hands it back; nothing on a thread without one. A
  // thread that exits with a cache does the same.
  void OnTaskCompleted();
  // Returns every block of the calling thread's cache to the pools; the cache stays attached.
  // Timed against the flush limit: a slow wait for the pool lock or a slow flush warns.
  void FlushCurrent() { Flush(Current()); }
  // Returns the blocks of every attached cache to the pools; the pool lock is held. For an
  // owner's teardown.
  void ReturnAllAttached();
  // Gives the thread-local slot back (an owner's teardown).
  void ReleaseSlot();
  // Returns every bundle offered in the exchange to the pools (an owner's release of what it
  // keeps unused); the pool lock is not held.
  void ReturnExchange();
  // Returns, as ReturnExchange does, the bundles that no thread has taken since the last call:
  // `seen` holds one slot for each of the exchange's, which the calls keep (null at first).
  // True when bundles offered since wait for the next call.
  bool ReturnStaleExchange(std::atomic<void*>* seen);
  // Around a fork: the registry lock taken (after the owner's pool locks), released in the
  // parent, made anew in the child. The other threads' caches stay registered in the child,
  // where nothing reaches their blocks.
  void LockForFork() { registryLock_.Enter(); }
  void UnlockAfterFork() { registryLock_.Leave(); }
  void ResetAfterFork() { new (&registryLock_) Lock(); }

  // Block bytes handed out through the caches: the attached caches' counters (read without
  // stopping their threads) and those of caches handed back.
  int64 BytesInUse();
  // Nodes the caches count (an allocator that keeps records outside its blocks), attached or
  // handed back.
  int64 NodesInUse();
  // A class's statistics as counted in the caches, attached or handed back.
  struct ClassSums {
    int64 requestedBytes, allocationCount, freeCount;
  };
  ClassSums SumClass(uint32 cls);

  // The exchange. A bundle offered holds its block count in the second word of its first block
  // (as a tag, with tagLists).
  // Takes the first bundle offered for the class as the entry's main list (its count cleared
  // first); false when none is offered.
  bool RefillFromExchange(ThreadCacheEntry& entry, uint32 cls);
  // Offers the entry's bundle to the first empty slot of its class; returns it (as a list,
  // count word cleared) when every slot is taken. The entry's bundle is empty afterwards.
  void* PublishBundle(ThreadCacheEntry& entry, uint32 cls);
  // The slow path of a free into a cache: an occupied bundle is offered first, then a full main
  // list becomes the bundle, then the block is pushed. Returns the bundle no slot took, for the
  // caller to give back to the pools under its lock, or null.
  void* PushSpilling(ThreadCacheEntry& entry, uint32 cls, void* block, uint32 listLimit, uint64 tag);
  // Tags: with tagLists, every element on a list carries, in its second word, the tag of the
  // cache on whose list it is, or no cache's tag once its bundle was offered in the exchange
  // (from where it may go to another thread's lists; an offered bundle's first element tells its
  // count by a tag of its own), and the owner may give no cache's tag to blocks it keeps
  // otherwise. A
  // block that carries a tag is waiting on some list, as a rule: a tag is the set's random key
  // plus a small even number, and no link, count or block handed out carries one, so only a
  // user's data copied from a listed block looks like one (a random word, about one in 2^57 for
  // each cache made). Without tagLists every tag is 0.
  uint64 TagOf(const PoolThreadCache* cache) const { return cache->tag; }
  // The tag of an element that waits on no cache's main list: in a bundle, or kept by the owner.
  uint64 NoCacheTag() const { return TagNumbered(kNoCacheTag); }
  // A word no tag of this set has, as the fast paths ask: true for every tag and rarely else.
  bool MayBeTag(uint64 word) const { return word - key_ < kTagSpan; }
  // Whether an element of class cls waits on a list: its tag says so, and where the tag is
  // cache's own, the cache's lists of the class hold it (an element whose words were copied
  // from one on them looks the same). cache is the calling thread's, or null.
  bool IsListed(const void* element, uint32 cls, PoolThreadCache* cache) const;
  void* ExchangeSlot(uint32 cls, uint32 slot) const {
    return exchange_[cls * kMaxExchangeSlots + slot].load(std::memory_order_acquire);
  }

 private:
  static void ExitDestructor(void* cache);
  PoolThreadCache* CurrentFromSlot() const;
  void SetCurrent(uint32 slot, PoolThreadCache* cache);
  void Flush(PoolThreadCache* cache);
  void Release(PoolThreadCache* cache);
  // Gives a bundle taken back from the exchange (by ReturnExchange or ReturnStaleExchange, the
  // only ways out of it beside a thread's refill) to the owner's pools.
  void ReturnOffered(void* bundle, uint32 cls);

  // A tag is key_ + 2 * id: id 0 for elements no cache holds, 1 to 2^31 - 1 for the caches in
  // the order they were made, kCountTag + n for an offered bundle's first element when it holds
  // n elements.
  static constexpr uint64 kNoCacheTag = 0;
  static constexpr uint64 kCountTag = uint64{1} << 31;
  static constexpr uint64 kTagSpan = uint64{1} << 33;
  uint64 TagNumbered(uint64 id) const { return tagLists_ ? key_ + 2 * id : 0; }
  // Whose tag a word is: cache's own, another cache's or no cache's, or no tag at all.
  enum class TagOwner { kNone, kThisCache, kElsewhere };
  TagOwner OwnerOfTag(uint64 word, const PoolThreadCache* cache) const;

  uint64 id_ = 0;
  uint64 key_ = 0;
  bool tagLists_ = false;
  uint32 maxListBlocks_ = 0;
  std::atomic<uint64> cachesMade_{0};
  std::atomic<uint32> tlsSlot_;
  ThreadCacheOwner* owner_ = nullptr;
  uint32 classCount_ = 0;
  uint32 exchangeSlots_ = 0;
  std::atomic<void*>* exchange_ = nullptr;
  CacheClassCounters* retiredCounters_ = nullptr;
  float (*flushWarningSeconds_)() = nullptr;

  // The registry of attached caches and the free list of handed-back ones. The registry lock
  // is taken after the pool lock, never before it.
  Lock registryLock_;
  PoolThreadCache* registry_ = nullptr;
  PoolThreadCache* freeCaches_ = nullptr;
  std::atomic<int64> retiredBytes_{0};
  std::atomic<int64> retiredNodes_{0};
};

}  // namespace keel
