/*
 * Gives threads their own caches of free blocks and moves blocks between these caches, the shared
 * exchange slots and the owner's pools. A cache is found through a thread-local slot, with a
 * per-thread hint beside it, and sits on the registry while attached and on the free list
 * afterwards, both guarded by registryLock_. Init comes first, then OnThreadStart, which makes the
 * slot GetOrCreate demands. Flush precedes Release, because a released cache may pass to another
 * thread at once.
 */
#include "keel/memory/pools/thread_cache_set.h"

#include <sys/auxv.h>

#include <cstring>
#include <new>

#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/base/performance_counter.h"
#include "keel/base/thread_local_slot.h"

namespace keel {
namespace {

std::atomic<uint64> g_nextSetId{1};

// The process's random bytes from the kernel (no system call, never failing), spread by the
// set's id so that sets differ too; odd, so that no block address matches a tag, and between
// 2^62 and 2^63, so that no address nor small number lies within a tag's span above it.
uint64 MakeListKey(uint64 setId) {
  uint64 random = 0;
  if (const void* bytes = reinterpret_cast<const void*>(getauxval(AT_RANDOM))) {
    std::memcpy(&random, bytes, sizeof(random));
  }
  uint64 key = random ^ (setId * 0x9E3779B97F4A7C15ull);
  key ^= key >> 29;
  key *= 0xBF58476D1CE4E5B9ull;
  key ^= key >> 32;
  return (key >> 2) | (uint64{1} << 62) | 1;
}

}  // namespace

namespace internal {
// One hint per thread serves all sets, so it carries the id of the set it belongs to. Ids start at
// 1, so the initial 0 matches none.
thread_local PoolCacheHint t_poolCacheHint __attribute__((tls_model("initial-exec"))) = {0, nullptr};
}  // namespace internal

// MakeListKey reads id_, so id_ must stay declared before key_ in the class: members are
// initialized in declaration order, whatever the order written here.
ThreadCacheSet::ThreadCacheSet()
    : id_(g_nextSetId.fetch_add(1, std::memory_order_relaxed)),
      key_(MakeListKey(id_)),
      tlsSlot_(kNoThreadLocalSlot) {}

// The exchange array needs classCount * kMaxExchangeSlots entries even when fewer slots are used,
// because that product is how a class's row is found. A null flushWarningSeconds turns the flush
// warnings off.
void ThreadCacheSet::Init(ThreadCacheOwner* owner, uint32 classCount, uint32 exchangeSlots,
                          std::atomic<void*>* exchange, CacheClassCounters* retired,
                          float (*flushWarningSeconds)(), CacheListTagging tagging) {
  KEEL_CHECK_MSG(owner_ == nullptr, "a thread cache set is set up once");
  KEEL_CHECK(owner != nullptr && exchange != nullptr && classCount >= 1);
  owner_ = owner;
  classCount_ = classCount;
  exchangeSlots_ = exchangeSlots < kMaxExchangeSlots ? exchangeSlots : kMaxExchangeSlots;
  exchange_ = exchange;
  retiredCounters_ = retired;
  flushWarningSeconds_ = flushWarningSeconds;
  tagLists_ = tagging.tagLists;
  maxListBlocks_ = tagging.maxListBlocks;
  KEEL_CHECK_MSG(!tagLists_ || maxListBlocks_ < kCountTag, "a tagged list holds fewer than 2^31 blocks");
}

// A tag is key_ plus twice its number: number 3 gives offset 6, which halves back to 3. The
// subtraction is unsigned, so a word below key_ wraps to a huge offset and fails the span test.
// With a null cache, this thread's own tag comes out as kElsewhere.
ThreadCacheSet::TagOwner ThreadCacheSet::OwnerOfTag(uint64 word, const PoolThreadCache* cache) const {
  const uint64 offset = word - key_;
  if (!tagLists_ || offset >= kTagSpan || (offset & 1) != 0) return TagOwner::kNone;
  if (cache != nullptr && word == cache->tag) return TagOwner::kThisCache;
  const uint64 id = offset >> 1;
  const bool tag = id < kCountTag ? id <= cachesMade_.load(std::memory_order_relaxed)
                                  : id - kCountTag <= maxListBlocks_;
  return tag ? TagOwner::kElsewhere : TagOwner::kNone;
}

// This cache's tag is confirmed by walking the class's two lists. Another cache's lists can change
// under their own thread, so there the tag alone decides. With tagging off the result is false.
bool ThreadCacheSet::IsListed(const void* element, uint32 cls, PoolThreadCache* cache) const {
  switch (OwnerOfTag(pool_words::Second(element), cache)) {
    case TagOwner::kNone: return false;
    case TagOwner::kThisCache: return ListsHold(cache->Entries()[cls], element);
    case TagOwner::kElsewhere: return true;
  }
  return true;
}

PoolThreadCache* ThreadCacheSet::CurrentFromSlot() const {
  const uint32 slot = tlsSlot_.load(std::memory_order_acquire);
  PoolThreadCache* cache =
      slot == kNoThreadLocalSlot ? nullptr : static_cast<PoolThreadCache*>(GetThreadLocalValue(slot));
  // Remembered only once the slot exists: until then a later OnThreadStart must be seen.
  if (slot != kNoThreadLocalSlot) internal::t_poolCacheHint = {id_, cache};
  return cache;
}

void ThreadCacheSet::SetCurrent(uint32 slot, PoolThreadCache* cache) {
  SetThreadLocalValue(slot, cache);
  internal::t_poolCacheHint = {id_, cache};
}

void ThreadCacheSet::ExitDestructor(void* value) {
  PoolThreadCache* cache = static_cast<PoolThreadCache*>(value);
  ThreadCacheSet* set = cache->owner;
  // Exit-time destructors that run after this one take the locked paths.
  internal::t_poolCacheHint = {set->id_, nullptr};
  set->Flush(cache);
  set->Release(cache);
}

void ThreadCacheSet::OnThreadStart() {
  if (tlsSlot_.load(std::memory_order_acquire) == kNoThreadLocalSlot) {
    ScopedLock hold(registryLock_);
    if (tlsSlot_.load(std::memory_order_relaxed) == kNoThreadLocalSlot) {
      const uint32 slot = AllocThreadLocalSlot(&ExitDestructor);
      KEEL_CHECK_MSG(slot != kNoThreadLocalSlot, "no thread-local slot for the pool caches");
      tlsSlot_.store(slot, std::memory_order_release);
    }
  }
  GetOrCreate();
}

PoolThreadCache* ThreadCacheSet::GetOrCreate() {
  const uint32 slot = tlsSlot_.load(std::memory_order_acquire);
  KEEL_CHECK_MSG(slot != kNoThreadLocalSlot, "pool caches without a thread-local slot");
  if (void* existing = GetThreadLocalValue(slot)) return static_cast<PoolThreadCache*>(existing);
  PoolThreadCache* cache = nullptr;
  {
    ScopedLock hold(registryLock_);
    cache = freeCaches_;
    if (cache != nullptr) freeCaches_ = cache->next;
  }
  if (cache == nullptr) {
    const uint64 bytes = sizeof(PoolThreadCache) +
                         uint64{classCount_} * (sizeof(ThreadCacheEntry) + sizeof(CacheClassCounters));
    void* pages = owner_->TakeCachePages(bytes);
    KEEL_CHECK_MSG(pages != nullptr, "no pages for a thread cache");
    cache = new (pages) PoolThreadCache;
    // Set before Counters() is called, which looks for the counters behind classCount entries;
    // with 0 it would point at the entries themselves.
    cache->classCount = classCount_;
    ThreadCacheEntry* entries = cache->Entries();
    CacheClassCounters* counters = cache->Counters();
    for (uint32 k = 0; k < classCount_; ++k) {
      new (&entries[k]) ThreadCacheEntry;
      new (&counters[k]) CacheClassCounters;
    }
  }
  cache->owner = this;
  cache->bytesInUse.store(0, std::memory_order_relaxed);
  ScopedLock hold(registryLock_);
  // A reused cache keeps its tag. 0 can stand for untagged because a tag, an odd key plus an even
  // offset, is odd. The first cache made gets number 1.
  if (cache->tag == 0 && tagLists_) {
    const uint64 id = cachesMade_.load(std::memory_order_relaxed) + 1;
    KEEL_CHECK_MSG(id < kCountTag, "more thread caches than tags");
    cache->tag = TagNumbered(id);
    cachesMade_.store(id, std::memory_order_relaxed);
  }
  SetCurrent(slot, cache);
  cache->previous = nullptr;
  cache->next = registry_;
  if (registry_ != nullptr) registry_->previous = cache;
  registry_ = cache;
  return cache;
}

// Empties all classes under one hold of the pool lock, then reports slow flushes. A null cache
// skips the lock and leaves the three readings equal, so both times are 0.
void ThreadCacheSet::Flush(PoolThreadCache* cache) {
  const uint64 t0 = ReadPerformanceCounter();
  uint64 t1 = t0;
  uint64 t2 = t0;
  if (cache != nullptr) {
    // Left also when a check fails while the blocks go back.
    struct PoolLockHold {
      ThreadCacheOwner* owner;
      ~PoolLockHold() { owner->LeavePoolLock(); }
    };
    owner_->EnterPoolLock();
    PoolLockHold hold{owner_};
    t1 = ReadPerformanceCounter();
    ThreadCacheEntry* entries = cache->Entries();
    for (uint32 k = 0; k < classCount_; ++k) {
      if (void* chain = DetachCacheEntry(entries[k])) owner_->ReturnChain(chain, k);
    }
    t2 = ReadPerformanceCounter();
  }
  if (flushWarningSeconds_ == nullptr) return;
  const double limit = static_cast<double>(flushWarningSeconds_());
  // An allocator can flush before start-up has set the timing up.
  double secondsPerTick = SecondsPerCycleValue();
  if (secondsPerTick == 0.0) secondsPerTick = 1.0 / static_cast<double>(PerformanceCounterFrequency());
  // At 1 GHz, 2,000,000 ticks are 0.002 s, logged as 2.000 ms. The wait is part of the total, so
  // one long wait can give both warnings.
  const double wait = static_cast<double>(t1 - t0) * secondsPerTick;
  const double total = static_cast<double>(t2 - t0) * secondsPerTick;
  if (wait > limit) {
    KEEL_LOG(MemoryLog, kLogLevelWarning, u"Thread cache flush waited %.3f ms for the pool lock.",
             wait * 1000.0);
  }
  if (total > limit) {
    KEEL_LOG(MemoryLog, kLogLevelWarning, u"Thread cache flush took %.3f ms.", total * 1000.0);
  }
}

// Moves the cache to the free list and its counts into the retired sums under one hold of
// registryLock_. The summing methods take the same lock, so they find a count in one place or the
// other, not both. The lists are not touched here.
void ThreadCacheSet::Release(PoolThreadCache* cache) {
  ScopedLock hold(registryLock_);
  if (cache->previous != nullptr) {
    cache->previous->next = cache->next;
  } else {
    registry_ = cache->next;
  }
  if (cache->next != nullptr) cache->next->previous = cache->previous;
  retiredBytes_.fetch_add(cache->bytesInUse.load(std::memory_order_relaxed), std::memory_order_relaxed);
  cache->bytesInUse.store(0, std::memory_order_relaxed);
  retiredNodes_.fetch_add(cache->nodesInUse.exchange(0, std::memory_order_relaxed), std::memory_order_relaxed);
  CacheClassCounters* counters = cache->Counters();
  for (uint32 k = 0; k < classCount_ && retiredCounters_ != nullptr; ++k) {
    CacheClassCounters& to = retiredCounters_[k];
    to.requestedBytes.fetch_add(counters[k].requestedBytes.exchange(0, std::memory_order_relaxed), std::memory_order_relaxed);
    to.allocationCount.fetch_add(counters[k].allocationCount.exchange(0, std::memory_order_relaxed), std::memory_order_relaxed);
    to.freeCount.fetch_add(counters[k].freeCount.exchange(0, std::memory_order_relaxed), std::memory_order_relaxed);
  }
  cache->previous = nullptr;
  cache->next = freeCaches_;
  freeCaches_ = cache;
}

void ThreadCacheSet::OnTaskCompleted() {
  PoolThreadCache* cache = Current();
  if (cache == nullptr) return;
  Flush(cache);
  // Cleared before Release, after which the cache can belong to another thread. This thread has
  // none until GetOrCreate runs again.
  SetCurrent(tlsSlot_.load(std::memory_order_relaxed), nullptr);
  Release(cache);
}

// registryLock_ keeps the list of caches still, not their entries, which are plain fields, so the
// owning threads must not use their caches during the call. The pool lock is not entered here,
// unlike in Flush. The caches stay attached, now empty.
void ThreadCacheSet::ReturnAllAttached() {
  ScopedLock hold(registryLock_);
  for (PoolThreadCache* cache = registry_; cache != nullptr; cache = cache->next) {
    ThreadCacheEntry* entries = cache->Entries();
    for (uint32 k = 0; k < classCount_; ++k) {
      if (void* chain = DetachCacheEntry(entries[k])) owner_->ReturnChain(chain, k);
    }
  }
}

void ThreadCacheSet::ReturnExchange() {
  for (uint32 cls = 0; cls < classCount_; ++cls) {
    for (uint32 i = 0; i < exchangeSlots_; ++i) {
      void* bundle = exchange_[cls * kMaxExchangeSlots + i].exchange(nullptr, std::memory_order_acq_rel);
      if (bundle == nullptr) continue;
      ReturnOffered(bundle, cls);
    }
  }
}

// Returns bundles found in the same slot by two calls. The caller keeps seen, laid out like the
// exchange, between them: the first call finds bundle A, notes it and returns true; the second
// finds A again, takes it and clears the note.
bool ThreadCacheSet::ReturnStaleExchange(std::atomic<void*>* seen) {
  bool waiting = false;
  for (uint32 cls = 0; cls < classCount_; ++cls) {
    for (uint32 i = 0; i < exchangeSlots_; ++i) {
      std::atomic<void*>& slot = exchange_[cls * kMaxExchangeSlots + i];
      void* bundle = slot.load(std::memory_order_acquire);
      // A bundle taken and offered again by then may stand in its slot again: going back is
      // all it costs.
      if (seen[cls * kMaxExchangeSlots + i].exchange(bundle, std::memory_order_relaxed) != bundle ||
          bundle == nullptr ||
          !slot.compare_exchange_strong(bundle, nullptr, std::memory_order_acq_rel, std::memory_order_relaxed)) {
        // A failed compare-exchange has loaded the slot's present value into bundle, so a slot
        // emptied meanwhile does not count as waiting.
        waiting |= bundle != nullptr;
        continue;
      }
      seen[cls * kMaxExchangeSlots + i].store(nullptr, std::memory_order_relaxed);
      ReturnOffered(bundle, cls);
    }
  }
  return waiting;
}

void ThreadCacheSet::ReturnOffered(void* bundle, uint32 cls) {
  // Its elements carry no cache's tag since it was offered, and keep it: a free of one on any
  // thread is refused as the free of a block back in its pools. Its first element's count
  // gives way to the chain's link, as a chain's lists link through that word.
  pool_words::SetSecond(bundle, 0);
  owner_->ReturnChain(bundle, cls);
}

void ThreadCacheSet::ReleaseSlot() {
  const uint32 slot = tlsSlot_.exchange(kNoThreadLocalSlot, std::memory_order_acq_rel);
  if (slot != kNoThreadLocalSlot) FreeThreadLocalSlot(slot);
}

// A thread's share can be negative: if one hands out 64 bytes and another takes them back, they
// hold 64 and -64, and the sum is 0. Running threads keep counting, so the result is a snapshot.
int64 ThreadCacheSet::BytesInUse() {
  ScopedLock hold(registryLock_);
  int64 total = retiredBytes_.load(std::memory_order_relaxed);
  for (PoolThreadCache* cache = registry_; cache != nullptr; cache = cache->next) {
    total += cache->bytesInUse.load(std::memory_order_relaxed);
  }
  return total;
}

int64 ThreadCacheSet::NodesInUse() {
  ScopedLock hold(registryLock_);
  int64 total = retiredNodes_.load(std::memory_order_relaxed);
  for (PoolThreadCache* cache = registry_; cache != nullptr; cache = cache->next) {
    total += cache->nodesInUse.load(std::memory_order_relaxed);
  }
  return total;
}

ThreadCacheSet::ClassSums ThreadCacheSet::SumClass(uint32 cls) {
  KEEL_CHECK(cls < classCount_);
  ScopedLock hold(registryLock_);
  ClassSums total{0, 0, 0};
  if (retiredCounters_ != nullptr) {
    total = {retiredCounters_[cls].requestedBytes.load(std::memory_order_relaxed),
             retiredCounters_[cls].allocationCount.load(std::memory_order_relaxed),
             retiredCounters_[cls].freeCount.load(std::memory_order_relaxed)};
  }
  for (PoolThreadCache* cache = registry_; cache != nullptr; cache = cache->next) {
    const CacheClassCounters& c = cache->Counters()[cls];
    total.requestedBytes += c.requestedBytes.load(std::memory_order_relaxed);
    total.allocationCount += c.allocationCount.load(std::memory_order_relaxed);
    total.freeCount += c.freeCount.load(std::memory_order_relaxed);
  }
  return total;
}

// Takes one offered bundle as the main list, which must be empty, as its head is overwritten
// unread. False means no slot gave one up.
bool ThreadCacheSet::RefillFromExchange(ThreadCacheEntry& entry, uint32 cls) {
  entry.count = 0;
  std::atomic<void*>* slots = &exchange_[cls * kMaxExchangeSlots];
  for (uint32 i = 0; i < exchangeSlots_; ++i) {
    void* bundle = slots[i].load(std::memory_order_acquire);
    if (bundle == nullptr) continue;
    if (!slots[i].compare_exchange_strong(bundle, nullptr, std::memory_order_acq_rel,
                                          std::memory_order_relaxed)) {
      continue;
    }
    entry.head = bundle;
    const uint64 word = pool_words::Second(bundle);
    // Undoes the encoding of PublishBundle: 32 blocks were stored as tag number kCountTag + 32, or
    // as a plain 32 without tags.
    const uint64 count = tagLists_ ? ((word - key_) >> 1) - kCountTag : word;
    KEEL_CHECK_MSG(count != 0 && count <= (tagLists_ ? maxListBlocks_ : ~uint32{0}),
                   "an offered bundle without its count");
    entry.count = static_cast<uint32>(count);
    pool_words::SetSecond(bundle, TagNumbered(kNoCacheTag));
    return true;
  }
  return false;
}

// Offers the entry's bundle, which must exist, to other threads. Returns null once a slot holds
// it, or the bundle itself when no slot took it, for the caller to hand on. The blocks are written
// before the compare-exchange, since another thread may own them right after it.
void* ThreadCacheSet::PublishBundle(ThreadCacheEntry& entry, uint32 cls) {
  void* bundle = entry.bundleHead;
  // Whichever thread takes it, its elements are no longer this cache's: a free of one on this
  // thread must not look through this thread's lists alone. Tagged again before it is offered,
  // while it is still this thread's.
  if (tagLists_) TagList(bundle, entry.bundleCount, NoCacheTag());
  // Comes after TagList, which writes the first element's second word too and would wipe out the
  // count.
  pool_words::SetSecond(bundle, tagLists_ ? TagNumbered(kCountTag + entry.bundleCount) : entry.bundleCount);
  entry.bundleHead = nullptr;
  entry.bundleCount = 0;
  std::atomic<void*>* slots = &exchange_[cls * kMaxExchangeSlots];
  for (uint32 i = 0; i < exchangeSlots_; ++i) {
    if (slots[i].load(std::memory_order_relaxed) != nullptr) continue;
    // Reset for each slot, because a failed exchange overwrites it with the bundle found there.
    void* expected = nullptr;
    if (slots[i].compare_exchange_strong(expected, bundle, std::memory_order_acq_rel,
                                         std::memory_order_relaxed)) {
      return nullptr;
    }
  }
  pool_words::SetSecond(bundle, 0);  // a chain of one list
  return bundle;
}

// With a limit of 32 and both lists at 32, the bundle is published, the main list becomes the
// bundle and the block starts a new main list of 1. An occupied bundle goes out even if the main
// list has room. A non-null result is a bundle no slot took, which the caller now owns.
void* ThreadCacheSet::PushSpilling(ThreadCacheEntry& entry, uint32 cls, void* block,
                                   uint32 listLimit, uint64 tag) {
  void* setAside = entry.bundleHead != nullptr ? PublishBundle(entry, cls) : nullptr;
  if (entry.count >= listLimit) {
    KEEL_CHECK_MSG(entry.bundleHead == nullptr, "a full cache list meets an occupied bundle");
    MoveMainToBundle(entry);
  }
  PushBlock(entry, block, tag);
  return setAside;
}

}  // namespace keel
