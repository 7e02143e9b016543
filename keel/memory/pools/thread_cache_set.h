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
            float (*flushWarningSeconds)());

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

  // The exchange. A bundle offered holds its block count in the second word of its first block.
  // Takes the first bundle offered for the class as the entry's main list (its count cleared
  // first); false when none is offered.
  bool RefillFromExchange(ThreadCacheEntry& entry, uint32 cls);
  // Offers the entry's bundle to the first empty slot of its class; returns it (as a list,
  // count word cleared) when every slot is taken. The entry's bundle is empty afterwards.
  void* PublishBundle(ThreadCacheEntry& entry, uint32 cls);
  // The slow path of a free into a cache: an occupied bundle is offered first, then a full main
  // list becomes the bundle, then the block is pushed. Returns the bundle no slot took, for the
  // caller to give back to the pools under its lock, or null.
  void* PushSpilling(ThreadCacheEntry& entry, uint32 cls, void* block, uint32 listLimit);
  // The key every element on this set's lists carries in its second word (see PushBlock).
  uint64 Key() const { return key_; }
  void* ExchangeSlot(uint32 cls, uint32 slot) const {
    return exchange_[cls * kMaxExchangeSlots + slot].load(std::memory_order_acquire);
  }

 private:
  static void ExitDestructor(void* cache);
  PoolThreadCache* CurrentFromSlot() const;
  void SetCurrent(uint32 slot, PoolThreadCache* cache);
  void Flush(PoolThreadCache* cache);
  void Release(PoolThreadCache* cache);

  uint64 id_ = 0;
  uint64 key_ = 0;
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
