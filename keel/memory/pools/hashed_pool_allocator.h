// HashedPoolAllocator: a process-wide pooled allocator of 45 size classes up to 32,752 bytes,
// each cutting 64 KiB pages into blocks whose page header names their class; larger or more
// strictly aligned blocks come whole from the system through the allocator's large-block list
// and are found through an address hash of page records. Per-thread caches serve the common
// paths without a lock.
#pragma once

#include <atomic>
#include <cstring>

#include "keel/base/check.h"
#include "keel/base/fork_safe_locks.h"
#include "keel/base/lock.h"
#include "keel/base/types.h"
#include "keel/memory/allocator.h"
#include "keel/memory/large_block_cache.h"
#include "keel/memory/pools/address_record_table.h"
#include "keel/memory/pools/block_positions.h"
#include "keel/memory/pools/pool_lock.h"
#include "keel/memory/pools/thread_cache.h"
#include "keel/memory/pools/thread_cache_set.h"

namespace keel {

// The block sizes of the 45 classes: multiples of 16, strictly ascending, from 16 to 32,752
// (two blocks and the page header fill a page). Up to 1,024 they follow the common request
// sizes; above, each is the largest multiple of 16 of which n blocks and the 16-byte header
// fit one page, for n = 52, 44, 36, 32, 28, 24, 21, 18, 16, 14, 12, 11, 10, 9, 8, 7, 6, 5, 4,
// 3 and 2, so no page of those classes wastes more than n * 16 bytes.
inline constexpr uint16 HashedPoolClassSizes[45] = {
    16,   32,   48,   64,   80,   96,   112,  128,  144,   160,   176,   192,   208,   224,  240,
    256,  320,  384,  448,  512,  640,  768,  896,  1024,  1248,  1488,  1808,  2032,  2336, 2720,
    3120, 3632, 4080, 4672, 5456, 5952, 6544, 7280, 8176,  9360,  10912, 13104, 16368, 21840, 32752};

// The time one thread-cache flush of this allocator may take, in seconds, before it warns
// (console variable "hashedPoolFlushWarningSeconds"). The console thread writes it while
// flushing threads read it.
extern std::atomic<float> HashedPoolFlushWarningSeconds;

class HashedPoolAllocator final : public Allocator, private ThreadCacheOwner {
 public:
  static constexpr uint32 kClassCount = 45;
  static constexpr uint64 kPageBytes = 65536;
  static constexpr uint32 kLargestSmallSize = 32752;
  static constexpr uint32 kSmallAlignment = 16;
  static constexpr uint8 kCheckByte = 0xE3;
  // Page record states; any other value, or a change the rules do not allow, is fatal.
  static constexpr uint16 kPageRecordUnassigned = 0x3941;
  static constexpr uint16 kPageRecordPooled = 0xF317;
  static constexpr uint16 kPageRecordLarge = 0x17EA;
  static constexpr uint64 kLargeCacheBytes = uint64{64} << 20;
  static constexpr uint32 kLargeCacheEntries = 64;
  static constexpr uint32 kCacheListBlocks = 64;
  // A list is full at 64 blocks or 256 KiB, so that the classes from 8 KiB up keep several
  // blocks a list.
  static constexpr uint32 kCacheListBytes = 262144;
  static constexpr uint32 kRefillBlocks = 32;
  static constexpr uint32 kExchangeSlots = 8;
  // The largest request a page record can hold (its size field counts 16-byte units).
  static constexpr uint64 kLargestLargeSize = 0xFFFFFFFF0ull;
  // Pages whose last block came back wait, as they are, for the next page a class starts: at
  // most this many (the rest go to the large-block list); a page unused for one to two times
  // kReserveIdleSeconds goes there at the reserve's next change, and ReleaseUnused gives them
  // all back.
  static constexpr uint32 kReservedPages = 4096;
  static constexpr float kReserveIdleSeconds = 1.0f;

  // Constructing a second one in the process is a checked error. reservedPages bounds the
  // reserve of emptied pages (0 keeps none), reserveIdleSeconds the time they wait in it.
  explicit HashedPoolAllocator(uint32 reservedPages = kReservedPages,
                               float reserveIdleSeconds = kReserveIdleSeconds);
  // Pages, records, caches and cached blocks are never given back: the allocator serves the
  // process to its end.
  ~HashedPoolAllocator() override;

  inline void* Allocate(uint64 size, uint32 alignment) override;
  void* Reallocate(void* block, uint64 newSize, uint32 alignment) override;
  inline void Free(void* block) override;
  uint64 RoundedBlockSize(uint64 size, uint32 alignment) override;
  bool BlockSizeOf(void* block, uint64* outSize) override;
  // With true, every task thread flushes its cache (the caches stay attached); then the
  // reserve of emptied pages and the allocator's large-block list are given back to the system.
  void ReleaseUnused(bool flushThreadCaches) override;
  void OnThreadStart() override { caches_.OnThreadStart(); }
  // Flushes the calling thread's cache and hands it back; nothing on a thread without one.
  void OnTaskCompleted() override { caches_.OnTaskCompleted(); }
  void DumpStatistics(LogDevice* out) override;
  // Seven figures: bytes in use, pool pages, large blocks requested and from the system, the
  // large-block list, then bytes in use with the large requests and everything from the system
  // for blocks, as the totals every pooled allocator adds under the same names.
  void CollectStatistics(AllocatorStatistics* statistics) override;
  // Walks every class's page lists; a broken link or run is a checked error. True otherwise.
  bool CheckHeap() override;
  bool HandlesOwnLocking() override { return true; }
  const char16* DisplayName() override { return u"HashedPoolAllocator"; }

  // The locked paths alone, whatever the thread's cache holds.
  void* AllocateUncached(uint64 size, uint32 alignment) {
    return IsSmall(size, alignment) ? AllocateSmall(size) : AllocateLarge(size, alignment);
  }
  static bool IsSmall(uint64 size, uint32 alignment) {
    return size <= kLargestSmallSize && alignment <= kSmallAlignment;
  }
  uint32 ClassOfSize(uint64 size) const {
    KEEL_CHECK(size <= kLargestSmallSize);
    return sizeToClass_[(size + 15) >> 4];
  }
  uint32 ClassBlockSize(uint32 cls) const {
    KEEL_CHECK(cls < kClassCount);
    return classes_[cls].blockSize;
  }
  uint32 CacheListLimitOf(uint32 cls) const { return listLimit_[cls]; }

  void FlushThreadCache() { caches_.FlushCurrent(); }
  PoolThreadCache* CurrentCache() const { return caches_.Current(); }
  void* ExchangeSlot(uint32 cls, uint32 slot) const { return caches_.ExchangeSlot(cls, slot); }
  // Live block bytes: the caches' counters, those of caches handed back, and the locked path's.
  int64 BytesInUse() { return caches_.BytesInUse() + smallBytes_.load(std::memory_order_relaxed); }

  // reservedPageBytes: the emptied pages waiting for reuse (not in poolPageBytes).
  struct Figures {
    int64 smallLockedBytes, poolPageBytes, largeRequestedBytes, largeOsBytes, largeCachedBytes;
    int64 recordBytes, hashBytes, cacheBytes, reservedPageBytes;
  };
  Figures GetFigures();
  // The state of the page record of an address (unassigned when it has none), and the pages of
  // a class with a free block and without one; each under the lock.
  uint16 PageState(const void* address);
  uint32 PartialPageCount(uint32 cls);
  uint32 FullPageCount(uint32 cls);
  // How many times the slow paths entered a lock (tests see the fast paths by it).
  uint64 LockEntries() const;

 private:
  struct PageRecord {
    uint16 blocksInUse;
    uint16 state;
    uint32 sizeUnits;  // a large block: its request / 16
    uint64 word;       // a pooled page: its first free run (or 0); a large block: its OS size
    PageRecord* next;
    PageRecord** prevLink;  // the link that points at this record
    // A pooled page: one bit per 16 bytes of the page, set where a handed-out block starts.
    uint64* liveBits;
  };
  static_assert(sizeof(PageRecord) == 40);
  static constexpr uint32 kLiveBytesPerPage = kPageBytes / 16 / 8;
  // Written into the first 16 bytes of every run of free blocks; every page starts with one.
  struct FreeRun {
    uint16 blockSize;
    uint8 classNumber;
    uint8 checkByte;
    uint32 count;
    FreeRun* next;
  };
  static_assert(sizeof(FreeRun) == 16);
  // A class's page lists and the records of its pages are guarded by its own lock, so that
  // the classes' slow paths never wait for each other.
  struct alignas(64) Class {
    PoolLock lock;
    PageRecord* partialPages = nullptr;
    PageRecord* fullPages = nullptr;
    uint32 blockSize = 0;
  };

  // Block size, class and check byte of the page an address lies in, as one little-endian word.
  static uint32 PageHeaderWord(uint64 address) {
    uint32 word;
    std::memcpy(&word, reinterpret_cast<const void*>(address & ~(kPageBytes - 1)), sizeof(word));
    return word;
  }
  static bool IsPageStart(const void* block) {
    return (reinterpret_cast<uint64>(block) & (kPageBytes - 1)) == 0;
  }
  // Whether a small address of class cls is where one of its page's blocks starts: blocks lie
  // at whole multiples of the block size below the page's end.
  bool IsBlockStart(uint64 address, uint32 cls) const {
    const uint32 distance = static_cast<uint32>(kPageBytes - (address & (kPageBytes - 1)));
    return distance <= blockSpan_[cls] && reciprocal_[cls].Divides(distance);
  }
  // Whether a small block starts as a free run of its page does (its first word as the page
  // header's): it may be free in its page already.
  static bool LooksFree(const void* block, uint32 headerWord) {
    uint32 first;
    std::memcpy(&first, block, sizeof(first));
    return first == headerWord;
  }
  // Writes tag into a small block's second word in one step, where it still holds seen, the word
  // its free's checks found there: of two frees of one block at once, on any two threads, one
  // alone claims it.
  static bool ClaimForFree(void* block, uint64 seen, uint64 tag) {
    return std::atomic_ref<uint64>(*reinterpret_cast<uint64*>(static_cast<uint8*>(block) + 8))
        .compare_exchange_strong(seen, tag, std::memory_order_relaxed);
  }
  // Refuses, as a checked error, a free of a small block that is not handed out: one that waits
  // on a list (its tag says so, see ThreadCacheSet::TagOf, and where it is the calling thread's
  // cache's own, the cache's lists of the class hold it) or that is free in its page (it looks
  // free and its live bit is clear). cache is the calling thread's, or null.
  void CheckHandedOut(PoolThreadCache* cache, const void* block, uint32 cls);

  void* AllocateSmall(uint64 size);
  void* AllocateLarge(uint64 size, uint32 alignment);
  void FreeSlow(void* block);
  void* ReallocateSlow(void* block, uint64 newSize, uint32 alignment);
  // The class of a small block, from its page header; a header without the check byte is fatal.
  uint32 SmallClassOf(const void* block) const;

  // Takes no lock: the record of a live block's page is there before the block is.
  PageRecord* FindPageRecord(const void* address) { return pageRecords_.Find(address); }
  // Under the page lock.
  PageRecord* FindOrCreatePageRecord(const void* address, uint16 state, uint8** live = nullptr);
  static void* TakeRecordPages(void* self, uint64 bytes);
  static void* TakeNodePages(void* self, uint64 bytes);
  // Under the class's lock (these take the page lock for the page itself). With reservedOnly,
  // only a page of the reserve, null when it is empty.
  PageRecord* StartPoolPage(uint32 cls, bool reservedOnly = false);
  void* TakeBlock(PageRecord* record, uint32 cls);
  bool HasFreeBlock(const PageRecord* record) const;
  void FreeChain(void* chain, uint32 blockSize, uint32 cls);
  void FreeToPage(void* block, uint32 blockSize, uint32 cls);
  // Under the page lock: an emptied page to the reserve or the large-block list; the page the
  // reserve got last (null when empty); the reserve aged, its pages idle for a period given to
  // the large-block list; a stack of it given there.
  void RetirePage(void* page);
  void* TakeReservedPage();
  void AgeReserve();
  void ReleasePageStack(int index);
  static void SetState(PageRecord* record, uint16 state, bool fresh);
  static void ExpectState(const PageRecord* record, uint16 state);
  static void ReleaseState(PageRecord* record);
  static void LinkFirst(PageRecord** head, PageRecord* record);
  static void Unlink(PageRecord* record);
  void CheckList(PageRecord* const* head, bool partial, uint32 cls) const;

  // What the thread caches ask of the allocator. Each class returns its blocks under its own
  // lock.
  void* TakeCachePages(uint64 bytes) override;
  void EnterPoolLock() override {}
  void LeavePoolLock() override {}
  void ReturnChain(void* chain, uint32 cls) override {
    PoolLock::Hold hold(classes_[cls].lock);
    FreeChain(chain, classes_[cls].blockSize, cls);
  }

  // Every lock, taken before a fork in the order the allocator's paths take them: the
  // classes' (one at a time), the page lock, the cache registry.
  struct ForkLocks final : ForkSafeLocks {
    explicit ForkLocks(HashedPoolAllocator* pool) : ForkSafeLocks(0), pool(pool) {}
    void LockForFork() override;
    void UnlockInParent() override;
    void ResetInChild() override;
    HashedPoolAllocator* pool;
  };

  // Read by the fast paths.
  ThreadCacheSet caches_;
  uint8 sizeToClass_[kLargestSmallSize / 16 + 1];
  uint32 listLimit_[kClassCount];
  Class classes_[kClassCount];
  Reciprocal32 reciprocal_[kClassCount];  // by the block size
  uint32 blockSpan_[kClassCount];         // the bytes a page's blocks cover, up to its end

  uint64 granularity_ = kPageBytes;
  // The page lock guards the reserve, the large-block list, inserts into the record table,
  // every change of a record's state and the records of large blocks; it is taken after a
  // class's lock, never before it.
  PoolLock pageLock_;
  // The reserve of emptied pages: two stacks linked through the second word of each page (the
  // first keeps the page's header), [0] of the pages emptied since the reserve last aged; ticks
  // of that ageing (0: the reserve is empty) and of the last page kept.
  struct PageStack {
    void* head = nullptr;
    uint32 count = 0;
  };
  uint32 reservedPageLimit_ = 0;
  PageStack reserve_[2];
  uint64 reserveAgedAt_ = 0;
  uint64 lastReservedAt_ = 0;
  uint64 idleTicks_ = 0;
  AddressRecordTable<PageRecord> pageRecords_;
  LargeBlockCache largeBlocks_;
  std::atomic<void*> exchange_[kClassCount * ThreadCacheSet::kMaxExchangeSlots];

  std::atomic<int64> smallBytes_{0};
  std::atomic<int64> poolPageBytes_{0};
  std::atomic<int64> largeRequestedBytes_{0};
  std::atomic<int64> largeOsBytes_{0};
  std::atomic<int64> recordBytes_{0};
  std::atomic<int64> hashBytes_{0};
  std::atomic<int64> cacheBytes_{0};
  ForkLocks forkLocks_{this};
};

inline void* HashedPoolAllocator::Allocate(uint64 size, uint32 alignment) {
  if (KEEL_LIKELY(IsSmall(size, alignment))) {
    if (PoolThreadCache* cache = caches_.Current()) {
      const uint32 cls = sizeToClass_[(size + 15) >> 4];
      ThreadCacheEntry& entry = cache->Entries()[cls];
      if (entry.head == nullptr && entry.bundleHead != nullptr) MoveBundleToMain(entry);
      if (entry.head != nullptr) {
        cache->AddBytes(classes_[cls].blockSize);
        return PopBlock(entry);
      }
    }
    return AllocateSmall(size);
  }
  return AllocateLarge(size, alignment);
}

inline void HashedPoolAllocator::Free(void* block) {
  const uint64 address = reinterpret_cast<uint64>(block);
  if (KEEL_LIKELY((address & (kPageBytes - 1)) != 0)) {
    if (PoolThreadCache* cache = caches_.Current()) {
      const uint32 word = PageHeaderWord(address);
      const uint32 cls = (word >> 16) & 0xFF;
      if (KEEL_LIKELY((word >> 24) == kCheckByte && cls < kClassCount && IsBlockStart(address, cls))) {
        ThreadCacheEntry& entry = cache->Entries()[cls];
        // A block that may carry a tag may be listed already, one that looks free may be free in
        // its page: FreeSlow looks.
        const uint64 second = pool_words::Second(block);
        if (KEEL_LIKELY(!caches_.MayBeTag(second) && !LooksFree(block, word)) &&
            ClaimForFree(block, second, caches_.TagOf(cache)) &&
            PushUnlessFull(entry, block, listLimit_[cls], caches_.TagOf(cache))) {
          cache->AddBytes(-static_cast<int64>(classes_[cls].blockSize));
          return;
        }
      }
    }
  }
  FreeSlow(block);
}

}  // namespace keel
