// The span engine behind the range-based pooled allocators: one address range per size class
// cut into spans, packed span descriptors and free runs, two level bitmaps per class, the
// address-keyed table of large blocks, and the per-thread caches with the lock-free bundle
// exchange (a ThreadCacheSet).
// An allocator is a layout of this engine: its class table and the few figures it fixes.
#pragma once

#include <atomic>

#include "keel/memory/pools/address_record_table.h"
#include "keel/memory/pools/block_positions.h"
#include "keel/memory/pools/kept_large_blocks.h"
#include "keel/memory/pools/bookkeeping_pages.h"
#include "keel/memory/pools/level_bitmap.h"
#include "keel/memory/pools/pool_lock.h"
#include "keel/memory/pools/pool_class_spec.h"
#include "keel/memory/pools/thread_cache.h"
#include "keel/memory/pools/thread_cache_set.h"
#include "keel/base/check.h"
#include "keel/base/fork_safe_locks.h"
#include "keel/base/lock.h"
#include "keel/base/types.h"
#include "keel/base/virtual_memory.h"

namespace keel {

// What sets one pooled allocator apart from another; read once, by Setup.
struct SpanEngineLayout {
  const PoolClassSpec* classes = nullptr;  // ascending block sizes
  uint32 classCount = 0;
  uint32 pageBytes = 4096;       // spans and large blocks are committed in these pages
  uint32 tablePageBytes = 4096;  // descriptor pages and large-record pages
  uint8 rangeShift = 29;         // every class owns 2^rangeShift bytes of address space
  uint8 alignmentShift = 4;      // the minimum (and largest pooled) alignment, 2^shift
  uint8 emptyState = 3;          // descriptor state of an empty span (in use is always 1)
  uint8 checkByte = 0xE7;        // written into every free-run header and verified on reads
  bool contiguousRanges = true;  // one reservation cut into the class ranges, or one per class
  bool useThreadCaches = true;
  uint32 cacheListMaxBytes = 65536;  // a cache list is full at this many bytes of blocks...
  uint16 cacheListMaxBlocks = 64;    // ...or at this many blocks
  uint8 cacheFillBlocks = 32;        // blocks moved into the cache when a span gives one
  uint8 exchangeSlots = 8;           // bundle slots per class (8 at most)
  // The address span the large-record table is sized from; buckets beyond are shared.
  uint64 largeTableAddressBytes = uint64{1} << 40;
  // Room of the one reservation bookkeeping pages are cut from; 0: an eighth of the class
  // ranges' bytes, from 64 MiB up to 4 GiB.
  uint64 bookkeepingReserveBytes = 0;
  // Ranges and bookkeeping are given back when the engine is destroyed (never for an engine
  // that serves the process).
  bool releaseOnDestroy = false;
  // Record placement: free runs and cached blocks are described by PoolRunNodes of the
  // engine's own node pool instead of headers and links written into the blocks, so a block
  // holds only what its user wrote, from its commit to its decommit.
  bool detachedRecords = false;
  // Over-aligned requests are pooled in the first class whose size is a multiple of their
  // alignment (up to the largest alignment some class size allows).
  bool poolOverAligned = false;
  // Reallocation alignments above this are checked errors (0: no limit).
  uint32 maxReallocAlignment = 0;
  // Markers of the large-block records, and whether a record keeps the request rounded up to
  // its alignment or as asked.
  uint32 liveLargeMarker = 0x17ea5678;
  uint32 freeLargeMarker = 0x39431234;
  bool roundLargeRequest = true;
  // Where address space comes from (null: read-write reservations of the platform). A range
  // or large block whose base comes back null is out of memory.
  void (*reserveRange)(void* context, uint64 size, VirtualBlock* out) = nullptr;
  // Reserves and commits a large block; its committed bytes and reservation granules go out.
  void* (*reserveLarge)(void* context, uint64 size, uint32 alignment, uint64* committed,
                        uint32* granules) = nullptr;
  // The reservations reserveLarge gives are readable and writable in whole (as the engine's
  // own are), so a kept block may serve a request that needs more of it than was committed.
  bool largeReservationsOpen = false;
  void (*releaseLarge)(void* context, VirtualBlock block) = nullptr;
  void* reserveContext = nullptr;
  // The flush time limit in seconds, read at every flush; null: flushes are never timed out.
  float (*flushWarningSeconds)() = nullptr;
  // The reserve of emptied spans: a span whose last block comes back stays committed for the
  // next span its class starts while the class keeps fewer than emptySpanReserve such spans
  // and all classes together keep at most emptySpanReserveBytes; every other emptied span is
  // decommitted at once. Reserved spans idle for reserveIdleSeconds are decommitted at the
  // class's next span emptied or started, every one of them by the time it has been idle twice
  // that long (0: only ReleaseReserve gives them back). emptySpanReserve 0 keeps none.
  uint32 emptySpanReserve = 0;
  uint64 emptySpanReserveBytes = 0;
  float reserveIdleSeconds = 0.0f;
  // A class's reserve that has neither kept nor given a span while the other classes committed
  // this many bytes of spans afresh is given back at once (0: only by its idle time): memory
  // the process needs elsewhere is not held for a class that no longer uses it.
  uint64 staleReserveBytes = 0;
  // Spans emptied beyond the reserve, and large blocks kept beyond keptLargeBytes, give their
  // pages back lazily (the kernel takes them when it is short of memory; a page written again
  // before that costs no fault) while such pages come to at most this many bytes, and at once
  // beyond. With reserveIdleSeconds such spans wait for the next ageing, serving their class's
  // next spans until then. Lazily freed pages are given back for real by ReleaseReserve and once
  // their class (or the large blocks) has been idle a period. 0: every decommit gives its pages
  // back at once.
  uint64 lazyDecommitBytes = 0;
  // Freed large blocks kept for a later request of the same reservation size: at most
  // keptLargeBlocks and keptLargeAddressBytes of reservations, the oldest going back first. The
  // last freed of them stay as they were up to keptLargeBytes; older ones give their pages back
  // (lazily, as a decommit does) and keep their reservation. With reserveIdleSeconds, a block
  // kept with its pages (or with pages given back lazily) that long gives them back for real at
  // the next ageing. 0 blocks gives every freed large block back at once.
  uint32 keptLargeBlocks = 0;
  uint64 keptLargeBytes = 0;
  uint64 keptLargeAddressBytes = 0;
  // A pooled request whose class range is used up (or whose span the system refuses to
  // commit) is served as a large block instead of running the out-of-memory report: for an
  // engine whose ranges were made small to fit a limit of address space.
  bool fullClassToLarge = false;
  // A class whose range is full grows: it takes further ranges of 2^growthRangeShift bytes
  // (aligned to their size, address space opened as their spans are used), each recorded in the
  // large-record table so that a block's class follows from its address, and gives back those
  // that no span uses at the ageing, at ReleaseReserve and when the system refuses address
  // space. Its blocks so stay at about their size however many there are. 0: no growth.
  uint8 growthRangeShift = 0;
};

class SpanEngine final : private ThreadCacheOwner {
 public:
  static constexpr uint32 kMaxExchangeSlots = ThreadCacheSet::kMaxExchangeSlots;

  SpanEngine();
  // With releaseOnDestroy: empties the caches still registered, logs committed spans and large
  // blocks left, and gives back the ranges, the bookkeeping and the thread-local slot. Large
  // blocks still live are not released.
  ~SpanEngine();
  SpanEngine(const SpanEngine&) = delete;
  SpanEngine& operator=(const SpanEngine&) = delete;

  // Builds the class tables, trees and ranges. A range that cannot be reserved runs the
  // out-of-memory report.
  void Setup(const SpanEngineLayout& layout);
  // The same, where a refused reservation gives back what was reserved and returns false; the
  // engine then holds nothing and must serve no request.
  bool TrySetup(const SpanEngineLayout& layout);

  // The allocator operations. A pooled request is size <= LargestPooledSize() with alignment
  // at most MinAlignment(); anything else gets address space of its own.
  inline void* Allocate(uint64 size, uint32 alignment);
  // As Allocate, but null where Allocate would run the out-of-memory report (which names the
  // request's size and alignment).
  inline void* TryAllocate(uint64 size, uint32 alignment);
  inline void Free(void* block);
  void* Reallocate(void* block, uint64 newSize, uint32 alignment);
  uint64 RoundedBlockSize(uint64 size, uint32 alignment) const;
  bool BlockSizeOf(void* block, uint64* outSize);

  // Thread caches. OnThreadStart sets the calling thread's cache up (allocating the
  // thread-local slot the first time); OnTaskCompleted flushes it and hands it back, and does
  // nothing on a thread without one. A thread that exits with a cache hands it back too.
  void OnThreadStart();
  PoolThreadCache* GetOrCreateThreadCache();
  void OnTaskCompleted();
  void FlushThreadCache();
  PoolThreadCache* CurrentCache() const { return caches_.Current(); }

  // Returns the bundles of the exchange to their spans, decommits every span of the reserve of
  // emptied spans and gives back the large blocks kept.
  void ReleaseReserve();
  // Ages the reserves when a period is due (what the slow paths and large blocks do anyway):
  // for an owner's frame, so that an idle process gives back what has waited too long.
  void AgeReserves();

  // Live block bytes: the caches' counters, those of caches handed back, and the locked path's.
  int64 BytesInUse();
  // With detached records: the bytes of live nodes (runs and cached blocks), summed as
  // BytesInUse is; 0 otherwise.
  int64 NodeBytes();
  bool DetachedRecords() const { return detached_; }

  // Lookups; none takes the lock.
  uint64 ClassOfPointer(const void* block) const {
    const uint64 address = reinterpret_cast<uint64>(block);
    if (rangeStride_ == 0) return (address - rangeBase_[0]) >> rangeShift_;
    return ClassOfPointerSpread(address);
  }
  bool IsOutsidePools(const void* block) const { return ClassOfPointer(block) >= classCount_; }
  // True for a pooled address or a live large block of this engine.
  bool Owns(const void* block);
  uint32 ClassOfSize(uint64 size) const {
    KEEL_CHECK(size <= largestPooled_);
    return classOfSize_[(size + minAlignment_ - 1) >> alignmentShift_];
  }
  uint32 ClassBlockSize(uint32 cls) const { return fast_[cls].blockSize; }
  uint64 RangeBase(uint32 cls) const {
    KEEL_CHECK(cls < classCount_);
    return rangeBase_[cls];
  }
  uint64 RangeBytes() const { return uint64{1} << rangeShift_; }
  uint64 RangeStride() const { return rangeStride_; }
  uint32 ClassCount() const { return classCount_; }
  uint64 LargestPooledSize() const { return largestPooled_; }
  uint32 MinAlignment() const { return minAlignment_; }
  uint32 MaxPooledAlignment() const { return pooledAlignmentLimit_; }
  // True when the request is pooled; an over-aligned one gets the chosen class's block size.
  bool FitAlignedClass(uint64& size, uint32 alignment) const;
  uint32 PageBytes() const { return pageBytes_; }
  uint32 CacheListLimit(uint32 cls) const { return fast_[cls].listLimit; }
  uint32 SpanBytes(uint32 cls) const { return classes_[cls].spanBytes; }
  uint64 GrownRangeBytes() const { return growthBytes_; }
  uint32 GrownRangeSpans(uint32 cls) const { return classes_[cls].spansPerGrowth; }
  // The class of a block in a range its class grew into; false for any other address.
  bool GrownClassOf(const void* block, uint32* cls) const;
  // The spans of a class, read under the lock.
  // Spans are numbered across the class's own range and then its grown ranges, each holding
  // GrownRangeSpans(cls) spans.
  struct SpanFigures {
    uint32 touched;   // one more than the highest span ever used
    uint32 inUse;     // committed
    uint32 partial;   // in use with a free block
    uint64 highWaterBytes;  // in the class's own range
    uint32 grownRanges;     // ranges the class holds beyond its own
  };
  SpanFigures GetSpanFigures(uint32 cls);
  bool IsSpanCommitted(uint32 cls, uint32 span);

  struct ClassCounters {
    std::atomic<int64> requestedBytes{0};
    std::atomic<int64> allocationCount{0};
    std::atomic<int64> freeCount{0};
  };
  // A class's statistics: the locked paths' and those of every cache, attached or handed back.
  struct ClassStatistics {
    int64 requestedBytes, allocationCount, freeCount;
  };
  ClassStatistics Counters(uint32 cls);

  // committedSpanBytes counts the spans in use and those of the reserve, reservedSpanBytes the
  // latter; spanCommits and spanDecommits count the system's work, not the reserve's.
  // Of the freed large blocks kept for reuse, keptLargeBytes counts the reservations that keep
  // their pages, keptLargeAddressBytes all of them.
  struct Figures {
    int64 lockedPathBytes, committedSpanBytes, reservedSpanBytes, largeRequestedBytes, largeCommittedBytes;
    int64 keptLargeBytes, keptLargeAddressBytes, lazyBytes;
    int64 descriptorBytes, bucketBytes, treeBytes, cacheBytes, nodePageBytes;
    int64 spanCommits, spanDecommits, lookups, lookupSteps;
    int64 grownRangeBytes;  // address space of the ranges classes hold beyond their own
    int64 spanDecommitCalls;  // the system calls that gave spans' pages back
  };
  Figures GetFigures() const;
  // How many times the slow paths have entered the lock (tests see the fast paths by it).
  uint64 LockEntries() const;

  // The exchange slot of a class, for tests.
  void* ExchangeSlot(uint32 cls, uint32 slot) const { return caches_.ExchangeSlot(cls, slot); }

 private:
  struct FastClass {
    uint32 blockSize;
    uint32 listLimit;  // a cache list of this many blocks is full
    uint64 rangeBase;
    Reciprocal32 span;   // by the span's bytes
    Reciprocal32 block;  // by the block size
    uint32 blockBytes;   // the bytes of a span its blocks cover
    // The class's handed-out marks (see MarkOf); null on an engine without thread caches.
    uint8* marks;
  };
  // A range a class grew into: its reservation, how far it is open, and how many of its spans
  // are marked committed.
  struct GrownRange {
    uint64 base;
    uint64 openBytes;
    uint64 markBytesOpen;  // of its marks, which follow its spans in its reservation
    uint32 granules;
    uint32 spansCommitted;
  };
  // Spans linked through their descriptors.
  struct ReserveStack {
    uint32 head = 0;  // span + 1; 0: none
    uint32 count = 0;
  };
  // Frees held per class at most: blocks whose spans stay in use anyway, so the classes of
  // large blocks hold as many as the small ones.
  static constexpr uint32 kHeldFrees = 64;
  // A class's spans, trees, descriptors and reserve are guarded by its own lock, so that the
  // classes' slow paths never wait for each other.
  struct alignas(64) EngineClass {
    PoolLock lock;
    uint32 blockSize = 0;
    uint16 blocksPerSpan = 0;
    uint8 pagesPerSpan = 0;
    uint32 spanBytes = 0;
    uint32 spanCount = 0;
    LevelBitmap spansInUse;  // set: committed (in use, in the reserve or to be decommitted)
    LevelBitmap spansFull;   // clear: in use with a free block
    uint32 spansTouched = 0;
    // Each descriptor page is followed by the live-block bits of its spans.
    uint32** descriptorDirectory = nullptr;
    uint32 liveWordsPerSpan = 0;
    uint64 highWaterBytes = 0;
    // The range is readable and writable from its base up to here; spans beyond are committed
    // before they are first used. Decommitting gives pages back and keeps them accessible, so
    // this only grows.
    uint64 committedBytes = 0;
    // The bytes of the class's handed-out marks made accessible, from their start (with the range
    // where it is opened as it is used).
    uint64 markBytesOpen = 0;
    // Emptied spans kept committed: two stacks linked through the spans' descriptors, [0] of
    // the spans emptied since the reserve last aged, [1] of those emptied before; ticks of
    // that ageing (0: the reserve is empty) and of the last span kept.
    ReserveStack reserve[2];
    uint64 reserveAgedAt = 0;
    uint64 lastReservedAt = 0;
    // The engine's fresh span bytes when the class last kept a span or took one from its
    // reserve: a reserve left alone while the other classes commit staleReserveBytes afresh
    // is given back.
    uint64 reserveUsedAt = 0;
    // Emptied spans to be decommitted once the lock is left: no system call is made under it.
    ReserveStack decommits;
    // Emptied spans beyond the reserve whose pages go back lazily, charged to the engine's
    // bound as they are queued. With ageing they wait for the next ageing, committed (the next
    // span the class starts takes one before any other), and those still there are freed
    // lazily then: a workload that empties and refills its spans in a loop (threads whose
    // caches flush as they end) takes them back with no system call, where one a span would
    // also send every other thread of the process a TLB shootdown.
    ReserveStack lazyDecommits;
    // Free spans whose pages were given back lazily (their descriptors say so).
    uint32 lazySpans = 0;
    // Fresh spans started one after another at the end of the used part of the class's own
    // range: the span such a streak continues with and how many it has had, and how far past
    // the used part its pages have been faulted in ahead (0: none), so that a class growing
    // through fresh memory asks for its pages a run at a time rather than a fault a page.
    uint32 streakNext = 0;
    uint32 streakSpans = 0;
    uint32 streakSwept = 0;  // streakNext at the last ageing
    uint64 populatedEnd = 0;
    // Paths faulting pages of the class in after its lock (atomic): until none is, what was
    // faulted in ahead stays, since those pages might come in again after they went back.
    uint32 populating = 0;
    // The ranges the class grew into (see SpanEngineLayout::growthRangeShift): room for
    // growthSlots, of which the span trees cover treeSlots; a slot without a base is free and
    // its spans are marked committed in spansInUse, so that none is taken.
    GrownRange* growth = nullptr;
    uint32 growthSlots = 0;
    uint32 treeSlots = 0;
    uint32 spansPerGrowth = 0;
    uint32 grownRanges = 0;
    // Blocks freed by threads without a cache, checked and counted as freed, that go back to
    // their spans together (see HoldFree).
    uint32 heldCount = 0;
    void* held[kHeldFrees];
    uint32 heldSpans[kHeldFrees];
  };
  struct LargeRecord {
    uint32 marker;
    uint32 granules;  // of the block's reservation
    uint64 requested;
    uint64 committed;
  };

  // The clock of one slow path, read when an ageing first needs it and then kept: a path that
  // empties or starts many spans reads it once.
  struct SlowTick {
    uint64 value = 0;
    // Pages a span started on the path faults in ahead once the lock is left (see PopulateAhead).
    uint8* populate = nullptr;
    uint64 populateBytes = 0;
    uint32 populateClass = 0;
    // Where set, the pages are faulted in only if these (the span before, which its user wrote
    // unaided) are all in memory.
    const uint8* probe = nullptr;
    uint64 probeBytes = 0;
  };
  static uint64 Now(SlowTick& tick);

  // What the thread caches ask of the engine.
  void* TakeCachePages(uint64 bytes) override { return TakeBookkeeping(bytes, cacheBytes_); }
  // Each class returns its blocks under its own lock.
  void EnterPoolLock() override {}
  void LeavePoolLock() override {}
  // Returns the chain in batches, each walked before the class's lock is taken.
  void ReturnChain(void* chain, uint32 cls) override;

  bool IsPooledRequest(uint64 size, uint32 alignment) const {
    return size <= largestPooled_ && alignment <= minAlignment_;
  }
  // Whether an address of class cls is where one of its blocks starts.
  bool IsBlockStart(const void* block, uint64 cls) const {
    const FastClass& f = fast_[cls];
    const uint64 offset = reinterpret_cast<uint64>(block) - f.rangeBase;
    const uint32 inSpan = KEEL_LIKELY(offset <= 0xFFFFFFFFu) ? f.span.Remainder(static_cast<uint32>(offset))
                                                            : static_cast<uint32>(offset % f.span.divisor);
    return inSpan < f.blockBytes && f.block.Divides(inSpan);
  }
  // The handed-out mark of a block start of class cls: one byte a block, set while the block is
  // its user's, clear wherever it waits (on any thread's cache list, in a bundle of the
  // exchange, among its class's held frees) and while it is free in its span or was never
  // handed out. A free on any thread refuses a block whose mark is clear without reading the
  // block itself, whose line another core wrote last as a rule. A block's mark is its offset in
  // its class's range, or in the range it grew into, over the block size (distinct for distinct
  // block starts, since a span holds whole blocks); the marks of a range are made accessible
  // with it, zero-filled. Marks change on any thread without the class's lock, each a byte of
  // its own.
  std::atomic_ref<uint8> MarkOf(const void* block, uint64 cls) const {
    const FastClass& f = fast_[cls];
    const uint64 address = reinterpret_cast<uint64>(block);
    uint64 offset = address - f.rangeBase;
    uint8* marks = f.marks;
    if (KEEL_UNLIKELY((offset >> rangeShift_) != 0)) {
      // In a range the class grew into: its marks follow its spans.
      const uint64 base = address & ~(growthBytes_ - 1);
      offset = address - base;
      marks = reinterpret_cast<uint8*>(base + growthBytes_);
    }
    const uint64 index = KEEL_LIKELY(offset <= 0xFFFFFFFFu) ? f.block.Quotient(static_cast<uint32>(offset))
                                                           : offset / f.blockSize;
    return std::atomic_ref<uint8>(marks[index]);
  }
  bool KeepsMarks() const { return marks_.base != nullptr; }
  bool IsHandedOut(const void* block, uint64 cls) const {
    return MarkOf(block, cls).load(std::memory_order_relaxed) != 0;
  }
  void MarkHandedOut(const void* block, uint64 cls) const { MarkOf(block, cls).store(1, std::memory_order_relaxed); }
  // Refuses, as a checked error, the free of an address that is no block start or of a block
  // that is not handed out; clears the block's mark otherwise (see TakeHandedOut).
  void TakeFreeable(const void* block, uint32 cls) const;
  // Clears the handed-out mark of a block start in one step, and refuses, as a checked error, a
  // block whose mark was clear: of two frees of one block at once, on any two threads, the
  // second is refused too.
  void TakeHandedOut(const void* block, uint32 cls) const;
  // Refuses, as a checked error, the free of a block that is not handed out (one that waits, or
  // that is free in its span); an engine without thread caches keeps no marks, its locked
  // paths refuse such a block by its span's live bits.
  void CheckHandedOut(const void* block, uint32 cls) const;
  void* ReallocateCached(PoolThreadCache* cache, void* block, uint64 cls, uint64 newSize,
                         uint32 alignment);
  // A cache counts in its own memory, so that threads never share a counter's cache line; the
  // paths without a cache add to the engine's counters.
  void CountAllocation(PoolThreadCache* cache, uint32 cls, uint64 size) {
    if (cache != nullptr) {
      CacheClassCounters& c = cache->Counters()[cls];
      AddOwned(c.requestedBytes, static_cast<int64>(size));
      AddOwned(c.allocationCount, 1);
      return;
    }
    counters_[cls].requestedBytes.fetch_add(static_cast<int64>(size), std::memory_order_relaxed);
    counters_[cls].allocationCount.fetch_add(1, std::memory_order_relaxed);
  }
  void CountFree(PoolThreadCache* cache, uint32 cls) {
    if (cache != nullptr) {
      AddOwned(cache->Counters()[cls].freeCount, 1);
      return;
    }
    counters_[cls].freeCount.fetch_add(1, std::memory_order_relaxed);
  }
  // For counters one lock guards.
  static void Add(std::atomic<int64>& counter, int64 delta) {
    counter.store(counter.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
  }
  // For counters changed beside each other: those of every class, each under its class's lock,
  // and the large blocks', changed under no lock.
  static void AddShared(std::atomic<int64>& counter, int64 delta) {
    counter.fetch_add(delta, std::memory_order_relaxed);
  }

  // A block enters a cache list as itself, or wrapped in a node; it leaves as itself again.
  void* ElementFor(PoolThreadCache* cache, void* block) {
    return KEEL_LIKELY(!detached_) ? block : WrapInNode(cache, block);
  }
  bool PushCached(PoolThreadCache* cache, ThreadCacheEntry& entry, void* block, uint32 listLimit) {
    if (KEEL_LIKELY(!detached_)) return PushUnlessFull(entry, block, listLimit, 0);
    if (entry.count >= listLimit && entry.bundleHead != nullptr) return false;
    return PushUnlessFull(entry, WrapInNode(cache, block), listLimit, 0);
  }
  // A block popped is handed out.
  void* PopCached(PoolThreadCache* cache, ThreadCacheEntry& entry, uint64 cls) {
    void* element = PopBlock(entry);
    void* block = KEEL_LIKELY(!detached_) ? element : UnwrapNode(cache, static_cast<PoolRunNode*>(element));
    MarkHandedOut(block, cls);
    return block;
  }
  void* WrapInNode(PoolThreadCache* cache, void* block) {
    KEEL_CHECK_MSG(block != nullptr, "a null block for a cache node");
    if (KEEL_UNLIKELY(cache->spareNodes == nullptr)) RefillSpareNodes(cache);
    PoolRunNode* node = cache->spareNodes;
    cache->spareNodes = static_cast<PoolRunNode*>(pool_words::First(node));
    --cache->spareCount;
    node->block = block;
    AddOwned(cache->nodesInUse, 1);
    return node;
  }
  void* UnwrapNode(PoolThreadCache* cache, PoolRunNode* node) {
    void* block = node->block;
    KEEL_CHECK_MSG(block != nullptr, "a cache node without a block");
    pool_words::SetFirst(node, cache->spareNodes);
    cache->spareNodes = node;
    if (KEEL_UNLIKELY(++cache->spareCount > kMaxSpareNodes)) TrimSpareNodes(cache);
    AddOwned(cache->nodesInUse, -1);
    return block;
  }

  // A refused reservation of Setup: what was reserved goes back.
  void AbandonSetup(uint64 refusedBytes);
  uint64 ClassOfPointerSpread(uint64 address) const;
  // The reserve of emptied spans, under the class's lock: keeps the emptied span when there is
  // room (true), takes the span emptied last (false when none), gives back what has been idle
  // too long, and gives back a stack or all of it.
  bool KeepInReserve(uint32 cls, uint32 span, uint32* descriptor, SlowTick& tick);
  bool TakeFromReserve(uint32 cls, uint32* span, SlowTick& tick);
  void AgeReserve(uint32 cls, SlowTick& tick);
  void DecommitReserveStack(uint32 cls, ReserveStack& stack);
  void TrimReserve(uint32 cls);
  // Queues an emptied span for decommitting; it stays marked committed, so nothing takes it.
  // A lazy one may give its pages back lazily.
  void QueueDecommit(uint32 cls, uint32 span, uint32* descriptor, bool lazy = false);
  bool HasDecommits(uint32 cls) const {
    return classes_[cls].decommits.count + classes_[cls].lazyDecommits.count != 0;
  }
  // What a slow path decommits once it has left the lock: the lazy queue waits for the ageing
  // where there is one.
  bool HasDueDecommits(uint32 cls) const {
    return classes_[cls].decommits.count != 0 || (idleTicks_ == 0 && classes_[cls].lazyDecommits.count != 0);
  }
  // Under the class's lock: takes the span queued last for its lazy decommit (false when none),
  // and moves every such span to the queue of those given back at once.
  bool TakeLazyQueued(uint32 cls, uint32* span);
  void RequeueLazyQueued(uint32 cls);
  // Under the class's lock: a free span whose pages were given back lazily is counted so no
  // longer, as it is taken, queued for a real decommit or its range goes; false when it was not.
  bool ForgetLazy(uint32 cls, uint32* descriptor);
  // Under the class's lock: queues every span of the class freed lazily for a real decommit.
  void PurgeLazySpans(uint32 cls);
  // Takes room for bytes of lazily freed pages; false when the bound has no room.
  bool ChargeLazy(uint64 bytes);
  // Without the class's lock: decommits the spans queued and marks them free.
  void DecommitQueued(uint32 cls);
  // Gives back the pages of the spans of a decommit queue, neighbours together.
  void DecommitSpans(uint32 cls, uint32 head, bool lazily);
  // What a slow path does once it has left its class's lock: the class's decommits, and the
  // ageing of every class's reserve when a period is due.
  void AfterLocked(uint32 cls, bool decommit, SlowTick& tick);
  void AgeReservesAt(SlowTick& tick);
  void SweepReserves(SlowTick& tick);
  void SweepStaleReserves(uint64 fresh);
  // A class's directory and grown ranges, which a class that grows replaces under its lock, as
  // the paths that read them without it (a decommit, a prefetch) see them.
  static uint32** Directory(const EngineClass& k) {
    return std::atomic_ref<uint32**>(const_cast<uint32**&>(k.descriptorDirectory)).load(std::memory_order_acquire);
  }
  static const GrownRange* Grown(const EngineClass& k) {
    return std::atomic_ref<GrownRange*>(const_cast<GrownRange*&>(k.growth)).load(std::memory_order_acquire);
  }
  uint32* DescriptorOf(uint32 cls, uint32 span) const {
    return &Directory(classes_[cls])[span / descriptorsPerPage_][(span % descriptorsPerPage_) * descriptorWords_];
  }
  // Allocate and TryAllocate: the calling thread's cached block for a pooled request, else the
  // slow path (as one function each, so that the fast path stays a pop and a tail call).
  template <bool kTrying>
  inline void* AllocateFast(uint64 size, uint32 alignment);
  // AllocateSlow reports a failure, TryAllocateSlow returns null.
  void* AllocateSlow(uint64 size, uint32 alignment);
  void* TryAllocateSlow(uint64 size, uint32 alignment);
  // Under the class's lock: a block from a span, the cache topped up.
  void* AllocateLocked(uint32 cls, uint64 size, PoolThreadCache* cache, ThreadCacheEntry* entry,
                       SlowTick& tick);
  void FreeSlow(void* block);
  void* ReallocateSlow(void* block, uint64 newSize, uint32 alignment);

  // Spans and runs; the lock is held.
  uint32* GetSpanDescriptor(uint32 cls, uint32 span);
  uint64* LiveWords(uint32 cls, uint32 span) const {
    const EngineClass& k = classes_[cls];
    uint8* page = reinterpret_cast<uint8*>(Directory(k)[span / descriptorsPerPage_]);
    return reinterpret_cast<uint64*>(page + layout_.tablePageBytes) +
           uint64{span % descriptorsPerPage_} * k.liveWordsPerSpan;
  }
  // Under the class's lock, for a fresh span at the end of the used part of the class's own
  // range: continues the streak and picks the pages ahead of it that the path faults in once it
  // has left the lock (into the tick); GiveBackPopulated gives back those no span has used since.
  // Where the engine does not write every page of a span itself, only a streak whose users wrote
  // the whole span before, unaided, has pages faulted in ahead.
  void PopulateAhead(uint32 cls, uint32 span, SlowTick& tick, bool probed);
  void GiveBackPopulated(uint32 cls);
  // A span from the reserve, or else (unless reservedOnly) a span committed afresh.
  uint32* StartSpan(uint32 cls, uint32* outSpan, SlowTick& tick, bool reservedOnly = false);
  void* TakeBlockFromSpan(uint32 cls, uint32 span, uint32* descriptor);
  // The most elements of a chain returned under one hold of the class's lock.
  static constexpr uint32 kChainBatch = 128;
  // With detached records the block comes with the node that becomes its run, or null for one
  // taken once the free has passed its checks.
  void FreeOneBlock(void* block, uint32 blockSize, uint32 cls, PoolRunNode* node, SlowTick& tick);
  void ReleaseSpanRuns(uint32* descriptor);
  // Where a freed block's span keeps it, once the checks every free passes have passed: the
  // block lies where a block of its class starts, in a span in use, and is handed out.
  struct FreedBlock {
    uint32* descriptor;
    uint64* live;
    uint64 index;
    uint32 span;
  };
  FreedBlock LocateFreed(const void* block, uint32 blockSize, uint32 cls) const;
  // Under the class's lock, on an engine with thread caches and records in the blocks: the free
  // of a thread without a cache. The block is checked as FreeOneBlock checks it and held with
  // the class's other held frees, which go back together once kHeldFrees are held or
  // their span would be empty, before any other block of the class goes back to its span, at
  // the class's next allocation from its spans, at an ageing and at ReleaseReserve; true when
  // they went back. A cacheless thread's frees so cost one lock each and no wait for the
  // blocks' memory, which other threads wrote last, and no span stays committed for blocks
  // held.
  bool HoldFree(void* block, uint32 cls, SlowTick& tick);
  // Asks for the lines of the descriptor and live bits a free of the block reads, without the
  // lock; an address outside the class's spans asks for nothing.
  void PrefetchRecords(const void* block, uint32 cls) const;
  void ReturnHeld(uint32 cls, SlowTick& tick);
  PoolRunNode*& RunNodeOf(uint32* descriptor) const {
    return *reinterpret_cast<PoolRunNode**>(descriptor + 2);
  }
  uint8* SpanAddress(uint32 cls, uint32 span) const;
  VirtualBlock* ReservationOf(uint32 cls) {
    return layout_.contiguousRanges ? &singleReservation_ : &reservations_[cls];
  }
  // Makes the range of the span accessible up to at least the span's end; false when the system
  // refuses.
  bool CommitSpanRange(uint32 cls, uint32 span);
  // Opens a range whose first openBytes are open far enough for end bytes from its base.
  bool OpenRangeTo(VirtualBlock* reservation, uint64 offset, uint64 rangeBytes, uint64* openBytes, uint64 end);

  // Grown ranges, under the class's lock. GrowClass gives the class a further range (false when
  // it has all it may, or the system refuses); a span marked committed or free is counted in its
  // range; ReleaseEmptyGrowth takes out the ranges no span uses, to be released after the lock.
  bool GrowClass(uint32 cls);
  void CountRangeSpan(uint32 cls, uint32 span, int32 delta) {
    EngineClass& k = classes_[cls];
    if (KEEL_LIKELY(span < k.spanCount)) return;
    uint32& committed = k.growth[(span - k.spanCount) / k.spansPerGrowth].spansCommitted;
    if (committed == 0) emptyGrownRanges_.fetch_sub(1, std::memory_order_relaxed);
    committed += delta;
    if (committed == 0) emptyGrownRanges_.fetch_add(1, std::memory_order_relaxed);
  }
  uint32 ReleaseEmptyGrowth(uint32 cls, VirtualBlock* out, uint32 most);
  // Gives back every grown range no span uses, in every class; true when one went.
  bool ReleaseAllEmptyGrowth();
  // What a refused reservation tries before it is tried again: every reserve trimmed, the
  // grown ranges no span uses and the kept large blocks given back; true when address space
  // was given back.
  bool ReleaseForRoom();
  // The record of the grown range an address lies in; null for any other address.
  const LargeRecord* GrownRangeRecord(const void* block) const;
  // Whether an address is where a block of class cls starts, in its own range or a grown one.
  bool IsClassBlockStart(const void* block, uint32 cls) const;
  // The span an address of class cls lies in and its offset there; false when it is in no span
  // of the class.
  bool SpanOfAddress(const void* block, uint32 cls, uint32* span, uint32* inSpan) const;
  // The pooled part of FreeSlow, for a block of class cls.
  void FreePooled(void* block, uint32 cls);
  // The bytes of a class's handed-out marks for rangeBytes of its range (one for each block
  // start there), and the marks of a range made accessible as far as openBytes of it are
  // (markBytesOpen of them are, offset bytes into the marks' reservation).
  uint64 MarkBytes(uint32 cls, uint64 rangeBytes) const;
  bool OpenMarks(VirtualBlock* reservation, uint64 offset, uint64* markBytesOpen, uint32 cls, uint64 openBytes);
  void VerifyRun(const void* run, uint8 checkByte) const;

  // Large blocks.
  void* AllocateLarge(uint64 size, uint32 alignment);
  void FreeLarge(void* block);
  void* ReallocateLarge(void* block, uint64 newSize, uint32 alignment);
  // recorded: the reservation's record window holds it (see AddressRecordTable::Hold).
  void ReleaseLarge(VirtualBlock reservation, bool recorded = true);
  // Gives back the pages of the large-record windows whose reservations are all gone; with
  // waitForLock false, not while another thread holds the record lock.
  void GiveBackRecordPages(bool waitForLock);
  // Large blocks kept for reuse. What leaves a kept list while its lock is held is
  // done after it: reservations to give back, and blocks (detached, chained through the kept
  // list) whose pages go back before they are listed again.
  struct KeptLargeChanges {
    static constexpr uint32 kMaxReleases = 16;
    VirtualBlock release[kMaxReleases];
    uint32 releaseCount = 0;
    uint32 decommits = KeptLargeBlocks::kNone;
    uint32 shard = 0;  // the kept list the decommits are detached from
    bool atOnce = false;  // the decommits give the pages back at once, never lazily
  };
  // A figure that the slow paths of every class change (or read while others change it), on
  // cache lines of its own: beside others, each change would also cost every thread that reads
  // a neighbour (the fixed figures of the slow paths among them) a miss.
  struct LonePadding {
    uint8 before[56];
  };
  template <typename T>
  struct LoneAtomic : private LonePadding, std::atomic<T> {
    LoneAtomic() : std::atomic<T>(0) {}
    uint8 after[56];
  };
  // The kept blocks are in several lists, each with its own lock: a thread keeps its freed
  // blocks in the list of its own and looks there first. The budgets hold for all of them
  // together, in the totals below.
  static constexpr uint32 kKeptShards = 8;
  // Not over-aligned, so that the engine's owners need no aligned allocation: the padding
  // keeps one list's lock and count off the lines of the next.
  struct KeptShard {
    PoolLock lock;
    std::atomic<uint32> count{0};  // of blocks, read without the lock to pass over an empty list
    KeptLargeBlocks blocks;
    uint8 padding[64];
  };
  static uint32 KeptShardOfThread();
  // One of the same reservation size, aligned enough, that holds committed bytes, from the
  // thread's own list first; false when none is kept.
  bool TakeKeptLarge(uint64 committed, uint64 align, VirtualBlock* out);
  // Under the shard's lock: keeps a freed block (false when it is given back instead).
  bool KeepLarge(KeptShard& shard, const KeptLargeBlocks::Block& block, KeptLargeChanges* changes);
  // Under the shard's lock: gives up the kept block at index, for a release.
  VirtualBlock DropKept(KeptShard& shard, uint32 index);
  // Under the shard's lock: takes the listed block at index out for a change of its pages.
  void DetachKept(KeptShard& shard, uint32 index, KeptLargeChanges* changes);
  // Under the shard's lock: the blocks of a state whose pages have been so since before
  // `before` go to the decommits.
  void DetachAged(KeptShard& shard, KeptLargeBlocks::Pages pages, uint64 before, KeptLargeChanges* changes);
  void ApplyKeptChanges(KeptLargeChanges* changes);
  // Gives back every kept block; true when there was one.
  bool ReleaseKeptLarge();
  LargeRecord* FindLargeRecord(const void* block) { return largeRecords_.Find(block); }
  static void* TakeRecordPages(void* self, uint64 bytes);
  static void* TakeNodePages(void* self, uint64 bytes);
  LargeRecord* FindOrInsertLargeRecord(const void* block);
  LargeRecord* LiveLargeRecord(const void* block);

  // Moves blocks into the cache's main list, the last one taken kept in *block; *span and
  // *descriptor follow it to further spans.
  void TopUpCache(PoolThreadCache* cache, ThreadCacheEntry& entry, uint32 cls, uint32* span,
                  uint32** descriptor, void** block, SlowTick& tick);

  // The node pool of detached records: pages from the bookkeeping, a free list under its own
  // lock (taken after the main lock, never before it), and a few spare nodes per cache.
  static constexpr uint32 kNodeBatch = 32;
  static constexpr uint32 kMaxSpareNodes = 2 * kNodeBatch;
  PoolRunNode* TakeNodes(uint32 count, uint32* taken);
  void GiveNodes(PoolRunNode* first, PoolRunNode* last);
  PoolRunNode* TakeRunNode();
  void RefillSpareNodes(PoolThreadCache* cache);
  void TrimSpareNodes(PoolThreadCache* cache);

  void* TakeBookkeeping(uint64 bytes, std::atomic<int64>& counter);

  // Every lock of the engine, taken before a fork in the order the engine's own paths take
  // them: the classes' (one at a time on those paths, so in class order here), the large-block
  // lock, the node lock, the cache registry, the bookkeeping's commit lock.
  struct ForkLocks final : ForkSafeLocks {
    explicit ForkLocks(SpanEngine* engine) : ForkSafeLocks(0), engine(engine) {}
    void LockForFork() override;
    void UnlockInParent() override;
    void ResetInChild() override;
    SpanEngine* engine;
  };

  // Read by the fast paths.
  ThreadCacheSet caches_;
  uint64 rangeBase0_ = 0;
  uint64 rangeStride_ = 0;
  uint32 classCount_ = 0;
  uint32 rangeShift_ = 29;
  uint32 alignmentShift_ = 4;
  uint32 minAlignment_ = 16;
  uint32 pooledAlignmentLimit_ = 16;
  uint64 largestPooled_ = 0;
  uint8* classOfSize_ = nullptr;
  FastClass* fast_ = nullptr;
  ClassCounters* counters_ = nullptr;
  std::atomic<void*>* exchange_ = nullptr;
  // The bundles each exchange slot held at the last ageing (see ThreadCacheSet::ReturnStaleExchange).
  std::atomic<void*>* seenBundles_ = nullptr;
  CacheClassCounters* retiredCounters_ = nullptr;
  bool detached_ = false;
  bool holdFrees_ = false;  // see HoldFree

  SpanEngineLayout layout_;
  EngineClass* classes_ = nullptr;
  uint64* rangeBase_ = nullptr;
  uint64 lastRangeBase_ = 0;
  VirtualBlock* reservations_ = nullptr;  // per class, in the order of rangeBase_
  VirtualBlock singleReservation_;
  // The handed-out marks of every class, one after another (see MarkOf); none without caches.
  VirtualBlock marks_;
  uint32 pageBytes_ = 4096;
  uint32 pageShift_ = 12;
  uint32 descriptorsPerPage_ = 1024;
  uint32 descriptorWords_ = 1;  // a descriptor and, with detached records, its run pointer
  uint64 idleTicks_ = 0;  // reserveIdleSeconds in performance-counter ticks, 0: never

  uint32 tableShift_ = 12;
  uint64 largeKeyShift_ = 20;
  AddressRecordTable<LargeRecord> largeRecords_;

  // Guards the large-record table's inserts. A large block's record is otherwise its holder's:
  // written without the lock by the thread that allocates or frees the block, which has it from
  // the system (after this lock) or from the kept blocks (after their lock).
  PoolLock largeLock_;
  KeptShard kept_[kKeptShards];
  // The kept blocks' totals: blocks and reservation bytes (those taken out for a change of
  // their pages included), and the bytes of those listed with their pages. Each is claimed
  // before a block is listed, so none is ever over its budget.
  std::atomic<int64> keptLargeCount_{0};
  std::atomic<int64> keptLargeBytes_{0};
  // Bytes of pages given back lazily, or queued to be, and not since used again or given back
  // for real.
  LoneAtomic<int64> lazyBytes_;
  std::atomic<int64> keptLargeAddressBytes_{0};
  BookkeepingPages pages_;

  LoneAtomic<int64> lockedPathBytes_;
  Lock nodeLock_;
  PoolRunNode* freeNodes_ = nullptr;
  // Live nodes counted by the locked paths; the caches count their own.
  std::atomic<int64> lockedNodes_{0};
  std::atomic<int64> nodePageBytes_{0};
  LoneAtomic<int64> committedSpanBytes_;
  LoneAtomic<int64> reservedSpanBytes_;
  // Bytes of spans committed afresh (not from a reserve), and the figure from which the stale
  // reserves are looked for again.
  LoneAtomic<uint64> freshSpanBytes_;
  std::atomic<uint64> nextStaleSweep_{0};
  std::atomic<uint64> nextSweep_{0};  // tick from which the reserves age again
  std::atomic<int64> largeRequestedBytes_{0};
  std::atomic<int64> largeCommittedBytes_{0};
  std::atomic<int64> descriptorBytes_{0};
  std::atomic<int64> bucketBytes_{0};
  std::atomic<int64> treeBytes_{0};
  std::atomic<int64> cacheBytes_{0};
  std::atomic<int64> spanCommits_{0};
  std::atomic<int64> spanDecommits_{0};
  std::atomic<int64> decommitCalls_{0};
  mutable std::atomic<int64> lookups_{0};
  mutable std::atomic<int64> lookupSteps_{0};
  ForkLocks forkLocks_{this};
  uint64 failedReservation_ = 0;
  // Grown ranges (0: classes do not grow) and the address space they hold.
  uint64 growthBytes_ = 0;
  std::atomic<int64> grownRangeBytes_{0};
  // Grown ranges no span uses, which the ageing gives back.
  std::atomic<int64> emptyGrownRanges_{0};
  // Bundles offered in the exchange since the last ageing, which the next gives back if no
  // thread takes them.
  std::atomic<bool> bundlesWaiting_{false};
};

template <bool kTrying>
inline void* SpanEngine::AllocateFast(uint64 size, uint32 alignment) {
  if (KEEL_LIKELY(IsPooledRequest(size, alignment))) {
    if (PoolThreadCache* cache = CurrentCache()) {
      const uint32 cls = classOfSize_[(size + minAlignment_ - 1) >> alignmentShift_];
      ThreadCacheEntry& entry = cache->Entries()[cls];
      if (entry.head == nullptr && entry.bundleHead != nullptr) MoveBundleToMain(entry);
      if (entry.head != nullptr) {
        const uint32 blockSize = fast_[cls].blockSize;
        KEEL_CHECK(blockSize >= size);
        void* block = PopCached(cache, entry, cls);
        CountAllocation(cache, cls, size);
        cache->AddBytes(blockSize);
        return block;
      }
    }
  }
  return kTrying ? TryAllocateSlow(size, alignment) : AllocateSlow(size, alignment);
}

inline void* SpanEngine::Allocate(uint64 size, uint32 alignment) { return AllocateFast<false>(size, alignment); }

inline void* SpanEngine::TryAllocate(uint64 size, uint32 alignment) {
  return AllocateFast<true>(size, alignment);
}

inline void SpanEngine::Free(void* block) {
  const uint64 cls = ClassOfPointer(block);
  if (KEEL_LIKELY(cls < classCount_)) {
    if (PoolThreadCache* cache = CurrentCache()) {
      ThreadCacheEntry& entry = cache->Entries()[cls];
      // The mark found once: the push's writes into the block may not move it. Taken in one
      // step, so that of two frees of the block at once on two threads one alone finds it set.
      const std::atomic_ref<uint8> mark = MarkOf(block, cls);
      if (KEEL_LIKELY(IsBlockStart(block, cls) && mark.exchange(0, std::memory_order_relaxed) != 0)) {
        if (KEEL_LIKELY(PushCached(cache, entry, block, fast_[cls].listLimit))) {
          CountFree(cache, static_cast<uint32>(cls));
          cache->AddBytes(-static_cast<int64>(fast_[cls].blockSize));
          return;
        }
        // Still the caller's: the slow path takes the mark.
        mark.store(1, std::memory_order_relaxed);
      }
    }
  }
  FreeSlow(block);
}

}  // namespace keel
