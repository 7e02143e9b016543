#include "keel/memory/pools/span_engine.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "keel/base/log_formatted.h"
#include "keel/base/performance_counter.h"
#include "keel/memory/out_of_memory.h"
#include "keel/platform/read_write_reservation.h"
#include "keel/base/log_channels.h"

namespace keel {
namespace {

// Span descriptor: bits 0-1 state, 2-16 blocks in use, 17 no free run, 18-31 current run.
constexpr uint32 kStateMask = 3;
constexpr uint32 kStateInUse = 1;
constexpr uint32 kUsedShift = 2;
constexpr uint32 kUsedMax = 0x7FFF;
constexpr uint32 kUsedMask = kUsedMax << kUsedShift;
constexpr uint32 kNoRunBit = 1u << 17;
constexpr uint32 kRunShift = 18;
constexpr uint32 kRunMax = 0x3FFF;
constexpr uint32 kLowBits = (1u << kRunShift) - 1;
// In the descriptor of a free span whose pages were given back lazily (its run bits are unused).
constexpr uint32 kLazyBit = 1u << kRunShift;

// Written into the first block of every run of free blocks of a span.
struct FreeRunHeader {
  uint16 sizeUnits;
  uint8 classNumber;
  uint8 checkByte;
  int32 count;
  int32 next;  // block index of the span's next run, -1 when none
};
static_assert(sizeof(FreeRunHeader) == 12);

// The header of a run kept in a node, packed into the node's first word.
struct RunHead {
  uint16 sizeUnits;
  uint8 classNumber;
  uint8 checkByte;
  int32 count;
};
static_assert(sizeof(RunHead) == sizeof(PoolRunNode::head));

RunHead ReadRunHead(const PoolRunNode* node) {
  RunHead head;
  std::memcpy(&head, &node->head, sizeof(head));
  return head;
}
void WriteRunHead(PoolRunNode* node, const RunHead& head) {
  std::memcpy(&node->head, &head, sizeof(head));
}

uint64 RoundUp(uint64 value, uint64 multiple) { return (value + multiple - 1) & ~(multiple - 1); }

// The bookkeeping reservation sized from the class ranges.
constexpr uint64 kMinBookkeepingBytes = uint64{64} << 20;
constexpr uint64 kMaxBookkeepingBytes = uint64{4} << 30;

// What a grown range's record holds in place of a large block's marker.
constexpr uint32 kGrownRangeMarker = 0x67726f77;
// The most spans a class may number (a reserve links its spans by span + 1 in 30 bits), and the
// most address space its grown ranges may take where the process has no limit of it.
constexpr uint64 kMaxClassSpans = (uint64{1} << 30) - 2;
constexpr uint64 kMaxGrowthBytes = uint64{1} << 40;

// The steps in which a range reserved without access is opened.
constexpr uint64 kMinCommitStep = uint64{1} << 20;
constexpr uint64 kMaxCommitStep = uint64{64} << 20;
// The pages faulted in ahead of a streak of fresh spans: as much as the streak has used so far,
// from this up to the most, at a time.
constexpr uint64 kMinPopulateBytes = uint64{256} << 10;
constexpr uint64 kMaxPopulateBytes = uint64{2} << 20;
bool IsPowerOfTwo(uint64 value) { return value != 0 && (value & (value - 1)) == 0; }
uint32 Log2(uint64 value) { return static_cast<uint32>(63 - __builtin_clzll(value)); }

[[noreturn]] void ReportWrongState(uint32 found, uint32 expected) {
  KEEL_LOG_FATAL(MemoryLog, u"Pool span descriptor in state %u where %u was expected.", found,
                 expected);
  __builtin_unreachable();
}

[[noreturn]] void ReportWrongMarker(uint32 found, uint32 expected) {
  KEEL_LOG_FATAL(MemoryLog, u"Pool large-block record marker 0x%08x where 0x%08x was expected.",
                 found, expected);
  __builtin_unreachable();
}

[[noreturn]] void ReportUnknownBlock(const void* block) {
  KEEL_LOG_FATAL(MemoryLog, u"Pool block %p belongs to no allocator.", block);
  __builtin_unreachable();
}

// The list of kept large blocks of the calling thread: 0 until it first uses one, then 1 more
// than its index.
__attribute__((tls_model("initial-exec"))) constinit thread_local uint32 t_keptShard = 0;
std::atomic<uint32> g_nextKeptShard{0};

}  // namespace

SpanEngine::SpanEngine() = default;

SpanEngine::~SpanEngine() {
  UnregisterForkSafeLocks(&forkLocks_);
  if (!layout_.releaseOnDestroy || classes_ == nullptr) return;
  {
    caches_.ReturnAllAttached();
    ReleaseReserve();
    const int64 spans = committedSpanBytes_.load(std::memory_order_relaxed);
    const int64 large = largeCommittedBytes_.load(std::memory_order_relaxed);
    if (spans >= 1) KEEL_LOG(SystemLog, kLogLevelError, u"Pool destroyed with %.2f MB of spans committed.", spans / 1048576.0);
    if (large >= 1) KEEL_LOG(SystemLog, kLogLevelError, u"Pool destroyed with %.2f MB of large blocks live.", large / 1048576.0);
  }
  caches_.ReleaseSlot();
  for (uint32 c = 0; c < classCount_; ++c) {
    for (uint32 slot = 0; slot < classes_[c].treeSlots; ++slot) {
      GrownRange& range = classes_[c].growth[slot];
      if (range.base == 0) continue;
      VirtualBlock block{reinterpret_cast<uint8*>(range.base), range.granules};
      ReleaseVirtualBlock(&block);
    }
  }
  if (marks_.base != nullptr) ReleaseVirtualBlock(&marks_);
  if (singleReservation_.base != nullptr) ReleaseVirtualBlock(&singleReservation_);
  if (reservations_ != nullptr) {
    for (uint32 k = 0; k < classCount_; ++k) {
      if (reservations_[k].base != nullptr) ReleaseVirtualBlock(&reservations_[k]);
    }
  }
  pages_.Release();
}

void* SpanEngine::TakeBookkeeping(uint64 bytes, std::atomic<int64>& counter) {
  void* pages = pages_.Take(bytes);
  // Caches are set up outside the lock, so these counters need a real addition.
  if (pages != nullptr) counter.fetch_add(static_cast<int64>(pages_.RoundedSize(bytes)), std::memory_order_relaxed);
  return pages;
}

void SpanEngine::Setup(const SpanEngineLayout& layout) {
  if (!TrySetup(layout)) OutOfMemoryReport(failedReservation_, 0);
}

void SpanEngine::AbandonSetup(uint64 refusedBytes) {
  failedReservation_ = refusedBytes;
  if (marks_.base != nullptr) ReleaseVirtualBlock(&marks_);
  if (singleReservation_.base != nullptr) ReleaseVirtualBlock(&singleReservation_);
  if (reservations_ != nullptr) {
    for (uint32 k = 0; k < classCount_; ++k) {
      if (reservations_[k].base != nullptr) ReleaseVirtualBlock(&reservations_[k]);
    }
  }
  pages_.Release();
  // Everything else was cut from the bookkeeping just given back.
  classes_ = nullptr;
  fast_ = nullptr;
  counters_ = nullptr;
  rangeBase_ = nullptr;
  reservations_ = nullptr;
  exchange_ = nullptr;
  seenBundles_ = nullptr;
  retiredCounters_ = nullptr;
  classOfSize_ = nullptr;
  classCount_ = 0;
}

bool SpanEngine::TrySetup(const SpanEngineLayout& layout) {
  KEEL_CHECK_MSG(classes_ == nullptr, "a span engine is set up once");
  layout_ = layout;
  classCount_ = layout.classCount;
  KEEL_CHECK_MSG(classCount_ >= 1 && classCount_ <= 255 && layout.classes != nullptr,
                 "a span engine needs 1 to 255 classes");
  KEEL_CHECK_MSG(IsPowerOfTwo(layout.pageBytes) && layout.pageBytes % 16 == 0,
                 "the span page must be a power of two and a multiple of 16");
  KEEL_CHECK_MSG(IsPowerOfTwo(layout.tablePageBytes) && layout.tablePageBytes >= 64,
                 "the table page must be a power of two of 64 bytes or more");
  KEEL_CHECK_MSG(layout.alignmentShift >= 4 && layout.alignmentShift < 31,
                 "the minimum alignment must be 16 or more");
  KEEL_CHECK_MSG(layout.rangeShift >= 16 && layout.rangeShift < 48, "class range out of bounds");
  KEEL_CHECK_MSG(layout.emptyState == 2 || layout.emptyState == 3, "empty state is 2 or 3");
  pageBytes_ = layout.pageBytes;
  pageShift_ = Log2(pageBytes_);
  rangeShift_ = layout.rangeShift;
  alignmentShift_ = layout.alignmentShift;
  minAlignment_ = 1u << alignmentShift_;
  tableShift_ = Log2(layout.tablePageBytes);
  detached_ = layout.detachedRecords;
  holdFrees_ = layout.useThreadCaches && !detached_;
  descriptorWords_ = detached_ ? 4 : 1;
  descriptorsPerPage_ = layout.tablePageBytes / (4 * descriptorWords_);
  largeKeyShift_ = tableShift_ + Log2(layout.tablePageBytes / 16);
  KEEL_CHECK_MSG(layout.liveLargeMarker != layout.freeLargeMarker, "large-record markers must differ");
  KEEL_CHECK_MSG(layout.keptLargeBytes <= layout.keptLargeAddressBytes,
                 "the large blocks kept with their pages are within those kept at all");
  if (layout.reserveIdleSeconds > 0.0f) {
    idleTicks_ = static_cast<uint64>(static_cast<double>(layout.reserveIdleSeconds) *
                                     static_cast<double>(PerformanceCounterFrequency()));
    if (idleTicks_ == 0) idleTicks_ = 1;
  }

  uint64 bookkeepingBytes = layout.bookkeepingReserveBytes;
  if (bookkeepingBytes == 0) {
    const uint64 eighth = (uint64{classCount_} << rangeShift_) / 8;
    bookkeepingBytes = eighth < kMinBookkeepingBytes ? kMinBookkeepingBytes
                       : eighth > kMaxBookkeepingBytes ? kMaxBookkeepingBytes : eighth;
  }
  if (!pages_.Init(bookkeepingBytes, pageBytes_)) {
    AbandonSetup(bookkeepingBytes);
    return false;
  }
  const uint64 rangeBytes = RangeBytes();
  const uint64 classArrays = classCount_ * (sizeof(FastClass) + sizeof(ClassCounters) +
                                            sizeof(EngineClass) + sizeof(uint64) +
                                            sizeof(VirtualBlock) + sizeof(CacheClassCounters) +
                                            2 * kMaxExchangeSlots * sizeof(std::atomic<void*>)) +
                             64 * 8;
  uint8* arrays = static_cast<uint8*>(TakeBookkeeping(classArrays, descriptorBytes_));
  KEEL_CHECK_MSG(arrays != nullptr, "no bookkeeping pages for the class tables");
  auto carve = [&arrays](uint64 bytes) {
    uint8* at = arrays;
    arrays += RoundUp(bytes, 64);
    return at;
  };
  fast_ = reinterpret_cast<FastClass*>(carve(classCount_ * sizeof(FastClass)));
  counters_ = new (carve(classCount_ * sizeof(ClassCounters))) ClassCounters[classCount_];
  classes_ = new (carve(classCount_ * sizeof(EngineClass))) EngineClass[classCount_];
  rangeBase_ = reinterpret_cast<uint64*>(carve(classCount_ * sizeof(uint64)));
  reservations_ = new (carve(classCount_ * sizeof(VirtualBlock))) VirtualBlock[classCount_];
  exchange_ = new (carve(classCount_ * kMaxExchangeSlots * sizeof(std::atomic<void*>)))
      std::atomic<void*>[classCount_ * kMaxExchangeSlots];
  for (uint32 i = 0; i < classCount_ * kMaxExchangeSlots; ++i) exchange_[i].store(nullptr);
  seenBundles_ = new (carve(classCount_ * kMaxExchangeSlots * sizeof(std::atomic<void*>)))
      std::atomic<void*>[classCount_ * kMaxExchangeSlots];
  for (uint32 i = 0; i < classCount_ * kMaxExchangeSlots; ++i) seenBundles_[i].store(nullptr);
  retiredCounters_ = new (carve(classCount_ * sizeof(CacheClassCounters))) CacheClassCounters[classCount_];
  caches_.Init(this, classCount_, layout.exchangeSlots, exchange_, retiredCounters_,
               layout.flushWarningSeconds);

  for (uint32 k = 0; k < classCount_; ++k) {
    const PoolClassSpec& spec = layout.classes[k];
    KEEL_CHECK_MSG(k == 0 || spec.blockSize > layout.classes[k - 1].blockSize,
                   "class sizes must ascend strictly");
    KEEL_CHECK_MSG(spec.blockSize % minAlignment_ == 0 && spec.blockSize >= 16,
                   "a class size must be a multiple of the alignment and hold two words");
    KEEL_CHECK_MSG((spec.blockSize >> alignmentShift_) <= 0xFFFF,
                   "a class size must fit a run header");
    EngineClass& cls = classes_[k];
    cls.blockSize = spec.blockSize;
    cls.blocksPerSpan = spec.blocksPerSpan;
    cls.pagesPerSpan = spec.pagesPerSpan;
    const uint64 spanBytes = uint64{spec.pagesPerSpan} * pageBytes_;
    KEEL_CHECK_MSG(spanBytes <= rangeBytes && spanBytes <= 0xFFFFFFFFull, "a span must fit its range");
    KEEL_CHECK_MSG(spec.blocksPerSpan >= 1 && spec.blocksPerSpan - 1u <= kRunMax &&
                       uint64{spec.blocksPerSpan} * spec.blockSize <= spanBytes,
                   "a span's blocks must fit its descriptor");
    cls.spanBytes = static_cast<uint32>(spanBytes);
    const uint64 spans = rangeBytes / spanBytes;
    // An empty span's descriptor links it to the next of a reserve or queue by span + 1.
    KEEL_CHECK_MSG(spans < (~uint32{0} >> kUsedShift), "a class range of at most 2^30 - 1 spans");
    cls.spanCount = static_cast<uint32>(spans);
    // The most a class may grow: its grown ranges' slots are added as it needs them.
    if (layout.growthRangeShift != 0) {
      const uint64 growth = uint64{1} << layout.growthRangeShift;
      KEEL_CHECK_MSG(growth >= spanBytes && growth % pageBytes_ == 0 && growth % VirtualReserveGranularity() == 0,
                     "a grown range must hold a span and be a multiple of the reservation granularity");
      cls.spansPerGrowth = static_cast<uint32>(growth / spanBytes);
      const uint64 limit = VirtualAddressSpaceLimit();
      uint64 slots = (limit != 0 && limit < kMaxGrowthBytes ? limit : kMaxGrowthBytes) / growth;
      if (spans >= kMaxClassSpans) slots = 0;
      if (slots > (kMaxClassSpans - spans) / cls.spansPerGrowth) slots = (kMaxClassSpans - spans) / cls.spansPerGrowth;
      cls.growthSlots = static_cast<uint32>(slots);
    }
    const uint64 directoryBytes = (cls.spanCount + descriptorsPerPage_ - 1) / descriptorsPerPage_ * sizeof(uint32*);
    cls.descriptorDirectory = static_cast<uint32**>(TakeBookkeeping(directoryBytes, descriptorBytes_));
    KEEL_CHECK_MSG(cls.descriptorDirectory != nullptr, "no bookkeeping pages for a descriptor directory");
    const uint32 treeBytes = LevelBitmap::StorageBytesFor(cls.spanCount);
    void* inUse = TakeBookkeeping(treeBytes, treeBytes_);
    void* full = TakeBookkeeping(treeBytes, treeBytes_);
    KEEL_CHECK_MSG(inUse != nullptr && full != nullptr, "no bookkeeping pages for the span trees");
    cls.spansInUse.Init(cls.spanCount, static_cast<uint64*>(inUse), treeBytes, false);
    cls.spansFull.Init(cls.spanCount, static_cast<uint64*>(full), treeBytes, true);

    cls.liveWordsPerSpan = (spec.blocksPerSpan + 63u) / 64u;
    fast_[k].blockSize = spec.blockSize;
    fast_[k].listLimit = keel::CacheListLimit(spec.blockSize, layout.cacheListMaxBytes, layout.cacheListMaxBlocks);
    fast_[k].span = Reciprocal32::Of(cls.spanBytes);
    fast_[k].block = Reciprocal32::Of(spec.blockSize);
    fast_[k].blockBytes = uint32{spec.blocksPerSpan} * spec.blockSize;
    fast_[k].marks = nullptr;
  }
  largestPooled_ = classes_[classCount_ - 1].blockSize;
  growthBytes_ = layout.growthRangeShift != 0 ? uint64{1} << layout.growthRangeShift : 0;
  KEEL_CHECK_MSG(kGrownRangeMarker != layout.liveLargeMarker && kGrownRangeMarker != layout.freeLargeMarker,
                 "the large-record markers must differ from a grown range's");
  // The largest power of two, up to a page, that divides the size of some class.
  pooledAlignmentLimit_ = minAlignment_;
  if (layout.poolOverAligned) {
    for (uint32 k = 0; k < classCount_; ++k) {
      for (uint32 t = pooledAlignmentLimit_; t < pageBytes_;) {
        t *= 2;
        if (classes_[k].blockSize % t != 0) break;
        pooledAlignmentLimit_ = t;
      }
    }
  }

  const uint64 sizeEntries = (largestPooled_ >> alignmentShift_) + 1;
  classOfSize_ = static_cast<uint8*>(TakeBookkeeping(sizeEntries, descriptorBytes_));
  KEEL_CHECK_MSG(classOfSize_ != nullptr, "no bookkeeping pages for the size table");
  for (uint64 i = 0, k = 0; i < sizeEntries; ++i) {
    while (classes_[k].blockSize < i * minAlignment_) ++k;
    classOfSize_[i] = static_cast<uint8>(k);
  }

  // The large-record table: untouched buckets read as zeros, which is an empty ring, so its
  // size costs address space only.
  const uint64 addressLimit = GetPlatformMemoryConstants()->addressLimitBytes;
  uint64 tableSpan = layout.largeTableAddressBytes;
  if (addressLimit != 0 && addressLimit < tableSpan) tableSpan = addressLimit;
  uint64 bucketCount = tableSpan >> largeKeyShift_;
  if (bucketCount == 0) bucketCount = 1;
  KEEL_CHECK_MSG(IsPowerOfTwo(bucketCount), "the large-record table needs a power of two");
  using Node = AddressRecordTable<LargeRecord>::Node;
  Node* buckets = static_cast<Node*>(TakeBookkeeping(bucketCount * sizeof(Node), bucketBytes_));
  KEEL_CHECK_MSG(buckets != nullptr, "no bookkeeping pages for the large-record table");
  largeRecords_.Init(buckets, bucketCount,
                     {static_cast<uint32>(largeKeyShift_), tableShift_, pageBytes_, 0, true},
                     LargeRecord{layout_.freeLargeMarker, 0, 0, 0}, &TakeRecordPages, &TakeNodePages, this);
  // Each list may hold every kept block (one thread may free them all); its entries' pages are
  // touched only as they are used.
  for (KeptShard& shard : kept_) {
    void* kept = nullptr;
    if (layout.keptLargeBlocks != 0) {
      kept = TakeBookkeeping(KeptLargeBlocks::StorageBytes(layout.keptLargeBlocks), descriptorBytes_);
      KEEL_CHECK_MSG(kept != nullptr, "no bookkeeping pages for the kept large blocks");
    }
    shard.blocks.Init(kept, layout.keptLargeBlocks, VirtualReserveGranularity());
  }

  // The class ranges. A refused reservation is out of memory, never a null base that would
  // sort first and make class 0 claim the addresses from 0.
  auto reserve = [&](uint64 bytes, VirtualBlock* out) {
    if (layout.reserveRange != nullptr) {
      layout.reserveRange(layout.reserveContext, bytes, out);
    } else {
      ReserveReadWriteBlock(out, bytes, pageBytes_);
    }
  };
  if (layout.contiguousRanges) {
    const uint64 total = uint64{classCount_} << rangeShift_;
    reserve(total, &singleReservation_);
    if (singleReservation_.base == nullptr) {
      AbandonSetup(total);
      return false;
    }
    for (uint32 k = 0; k < classCount_; ++k) {
      rangeBase_[k] = reinterpret_cast<uint64>(singleReservation_.base) + (uint64{k} << rangeShift_);
    }
  } else {
    for (uint32 k = 0; k < classCount_; ++k) {
      VirtualBlock block;
      reserve(rangeBytes, &block);
      if (block.base == nullptr) {
        AbandonSetup(rangeBytes);
        return false;
      }
      const uint64 base = reinterpret_cast<uint64>(block.base);
      KEEL_CHECK(base % pageBytes_ == 0);
      uint32 at = k;
      while (at > 0 && rangeBase_[at - 1] > base) {
        rangeBase_[at] = rangeBase_[at - 1];
        reservations_[at] = reservations_[at - 1];
        --at;
      }
      rangeBase_[at] = base;
      reservations_[at] = block;
    }
  }
  uint64 gaps = 0;
  for (uint32 k = 0; k + 1 < classCount_; ++k) {
    KEEL_CHECK_MSG(rangeBase_[k + 1] >= rangeBase_[k] + rangeBytes, "class ranges overlap");
    gaps += rangeBase_[k + 1] - rangeBase_[k] - rangeBytes;
  }
  if (gaps == 0) {
    rangeStride_ = 0;
  } else if (gaps < rangeBytes) {
    rangeStride_ = rangeBytes;
  } else {
    rangeStride_ = (gaps + classCount_ - 2) / (classCount_ - 1) + rangeBytes;
  }
  rangeBase0_ = rangeBase_[0];
  lastRangeBase_ = rangeBase_[classCount_ - 1];
  for (uint32 k = 0; k < classCount_; ++k) fast_[k].rangeBase = rangeBase_[k];
  // The handed-out marks: readable and writable from the start beside the engine's own
  // reservations, which are; beside an owner's, which may be address space only, opened with
  // the range (so that strict overcommit accounting charges them as their spans are used).
  if (layout.useThreadCaches) {
    uint64 markTotal = 0;
    for (uint32 k = 0; k < classCount_; ++k) markTotal += MarkBytes(k, rangeBytes);
    if (layout.reserveRange == nullptr) {
      ReserveReadWriteBlock(&marks_, markTotal, pageBytes_);
    } else {
      ReserveVirtualBlock(&marks_, markTotal, VirtualReserveGranularity());
    }
    if (marks_.base == nullptr) {
      AbandonSetup(markTotal);
      return false;
    }
    uint64 at = 0;
    for (uint32 k = 0; k < classCount_; ++k) {
      fast_[k].marks = marks_.base + at;
      at += MarkBytes(k, rangeBytes);
    }
  }
  // The engine's own reservations are readable and writable from the start; an owner's may
  // be address space only.
  if (layout.reserveRange == nullptr) {
    for (uint32 k = 0; k < classCount_; ++k) {
      classes_[k].committedBytes = rangeBytes;
      classes_[k].markBytesOpen = MarkBytes(k, rangeBytes);
    }
  }
  RegisterForkSafeLocks(&forkLocks_);
  return true;
}

void SpanEngine::ForkLocks::LockForFork() {
  for (uint32 k = 0; k < engine->classCount_; ++k) engine->classes_[k].lock.Uncounted().Enter();
  engine->largeLock_.Uncounted().Enter();
  for (KeptShard& shard : engine->kept_) shard.lock.Uncounted().Enter();
  engine->nodeLock_.Enter();
  engine->caches_.LockForFork();
  engine->pages_.LockForFork();
}

void SpanEngine::ForkLocks::UnlockInParent() {
  engine->pages_.UnlockAfterFork();
  engine->caches_.UnlockAfterFork();
  engine->nodeLock_.Leave();
  for (uint32 s = kKeptShards; s-- > 0;) engine->kept_[s].lock.Uncounted().Leave();
  engine->largeLock_.Uncounted().Leave();
  for (uint32 k = engine->classCount_; k-- > 0;) engine->classes_[k].lock.Uncounted().Leave();
}

void SpanEngine::ForkLocks::ResetInChild() {
  engine->pages_.ResetAfterFork();
  engine->caches_.ResetAfterFork();
  new (&engine->nodeLock_) Lock();
  for (KeptShard& shard : engine->kept_) shard.lock.ResetAfterFork();
  engine->largeLock_.ResetAfterFork();
  for (uint32 k = 0; k < engine->classCount_; ++k) engine->classes_[k].lock.ResetAfterFork();
}

uint64 SpanEngine::ClassOfPointerSpread(uint64 address) const {
  const uint64 rangeBytes = RangeBytes();
  if (address < rangeBase0_ || address >= lastRangeBase_ + rangeBytes) return classCount_;
  uint64 i = (address - rangeBase0_) / rangeStride_;
  if (i > classCount_ - 1) i = classCount_ - 1;
  uint64 steps = 0;
  uint64 answer;
  if (address < rangeBase_[i]) {
    while (address < rangeBase_[i]) {
      KEEL_CHECK_MSG(i > 0, "a range lookup stepped below the first range");
      --i;
      ++steps;
    }
    answer = address < rangeBase_[i] + rangeBytes ? i : classCount_;
  } else {
    while (address >= rangeBase_[i] + rangeBytes) {
      KEEL_CHECK_MSG(i + 1 < classCount_, "a range lookup stepped above the last range");
      ++i;
      ++steps;
    }
    answer = address >= rangeBase_[i] ? i : classCount_;
  }
  lookups_.fetch_add(1, std::memory_order_relaxed);
  lookupSteps_.fetch_add(static_cast<int64>(steps + 1), std::memory_order_relaxed);
  return answer;
}

uint8* SpanEngine::SpanAddress(uint32 cls, uint32 span) const {
  const EngineClass& k = classes_[cls];
  const uint64 spanBytes = k.spanBytes;
  if (span >= k.spanCount) {
    const uint32 slot = (span - k.spanCount) / k.spansPerGrowth;
    const uint64 base = Grown(k)[slot].base;
    KEEL_CHECK_MSG(base != 0, "a span outside its class's ranges");
    return reinterpret_cast<uint8*>(base + uint64{(span - k.spanCount) % k.spansPerGrowth} * spanBytes);
  }
  KEEL_CHECK_MSG((uint64{span} + 1) * spanBytes <= RangeBytes(), "a span outside its range");
  return reinterpret_cast<uint8*>(rangeBase_[cls] + uint64{span} * spanBytes);
}

uint64 SpanEngine::MarkBytes(uint32 cls, uint64 rangeBytes) const {
  if (!layout_.useThreadCaches) return 0;
  const uint64 blockSize = classes_[cls].blockSize;
  return RoundUp((rangeBytes + blockSize - 1) / blockSize, pageBytes_);
}

bool SpanEngine::OpenMarks(VirtualBlock* reservation, uint64 offset, uint64* markBytesOpen, uint32 cls,
                           uint64 openBytes) {
  const uint64 blockSize = classes_[cls].blockSize;
  const uint64 to = RoundUp((openBytes + blockSize - 1) / blockSize, pageBytes_);
  if (to <= *markBytesOpen) return true;
  if (!CommitVirtualRange(reservation, offset + *markBytesOpen, to - *markBytesOpen)) return false;
  AddShared(descriptorBytes_, static_cast<int64>(to - *markBytesOpen));
  *markBytesOpen = to;
  return true;
}

bool SpanEngine::OpenRangeTo(VirtualBlock* reservation, uint64 offset, uint64 rangeBytes, uint64* openBytes,
                             uint64 end) {
  // A range reserved without access is opened from its base, each step at least doubling what
  // is open (up to 64 MiB a step), so that it takes few calls and stays one mapping beside the
  // part still closed; strict overcommit accounting charges at most about twice what the class
  // has used.
  const uint64 open = *openBytes;
  uint64 step = open < kMinCommitStep ? kMinCommitStep : open;
  if (step > kMaxCommitStep) step = kMaxCommitStep;
  uint64 to = RoundUp(end > open + step ? end : open + step, VirtualReserveGranularity());
  if (to > rangeBytes) to = rangeBytes;
  if (!CommitVirtualRange(reservation, offset + open, to - open)) return false;
  *openBytes = to;
  return true;
}

bool SpanEngine::CommitSpanRange(uint32 cls, uint32 span) {
  EngineClass& k = classes_[cls];
  // The marks of the blocks opened with them: a block is handed out only where its mark is.
  if (span < k.spanCount) {
    const uint64 end = (uint64{span} + 1) * k.spanBytes;
    if (end > k.committedBytes) {
      VirtualBlock* reservation = ReservationOf(cls);
      const uint64 offset = rangeBase_[cls] - reinterpret_cast<uint64>(reservation->base);
      if (!OpenRangeTo(reservation, offset, RangeBytes(), &k.committedBytes, end)) return false;
    }
    return !KeepsMarks() ||
           OpenMarks(&marks_, static_cast<uint64>(fast_[cls].marks - marks_.base), &k.markBytesOpen, cls, k.committedBytes);
  }
  GrownRange& range = k.growth[(span - k.spanCount) / k.spansPerGrowth];
  const uint64 end = (uint64{(span - k.spanCount) % k.spansPerGrowth} + 1) * k.spanBytes;
  VirtualBlock reservation{reinterpret_cast<uint8*>(range.base), range.granules};
  if (end > range.openBytes && !OpenRangeTo(&reservation, 0, growthBytes_, &range.openBytes, end)) return false;
  // A grown range's marks follow its spans in its reservation.
  return !KeepsMarks() || OpenMarks(&reservation, growthBytes_, &range.markBytesOpen, cls, range.openBytes);
}

void SpanEngine::VerifyRun(const void* run, uint8 checkByte) const {
  if (KEEL_UNLIKELY(checkByte != layout_.checkByte)) {
    KEEL_LOG_FATAL(MemoryLog, u"Pool free run %p has check byte 0x%02x where 0x%02x was expected.",
                   run, unsigned{checkByte}, unsigned{layout_.checkByte});
  }
}

uint32* SpanEngine::GetSpanDescriptor(uint32 cls, uint32 span) {
  EngineClass& k = classes_[cls];
  uint32*& page = k.descriptorDirectory[span / descriptorsPerPage_];
  if (page == nullptr) {
    const uint64 bytes = layout_.tablePageBytes + uint64{descriptorsPerPage_} * k.liveWordsPerSpan * 8;
    page = static_cast<uint32*>(TakeBookkeeping(bytes, descriptorBytes_));
    if (page == nullptr) return nullptr;
    // The pages come zero-filled: a detached descriptor's run pointer starts null.
    const uint32 fresh = kNoRunBit | layout_.emptyState;
    for (uint32 i = 0; i < descriptorsPerPage_; ++i) page[i * descriptorWords_] = fresh;
  }
  uint32* descriptor = &page[(span % descriptorsPerPage_) * descriptorWords_];
  const uint32 state = *descriptor & kStateMask;
  if (span >= k.spansTouched) {
    k.spansTouched = span + 1;
    if (state != layout_.emptyState) ReportWrongState(state, kStateInUse);
  } else if (state != kStateInUse && state != layout_.emptyState) {
    ReportWrongState(state, kStateInUse);
  }
  *descriptor = (*descriptor & ~kStateMask) | kStateInUse;
  return descriptor;
}

void SpanEngine::PopulateAhead(uint32 cls, uint32 span, SlowTick& tick, bool probed) {
  EngineClass& k = classes_[cls];
  k.streakSpans = span == k.streakNext ? k.streakSpans + 1 : 1;
  k.streakNext = span + 1;
  const uint64 start = uint64{span} * k.spanBytes;
  // A lone span faults its pages in as they are used; so does a span already faulted in.
  // A path faults in one run after its lock, of the first span it started afresh.
  if (k.streakSpans < 2 || start + k.spanBytes <= k.populatedEnd || tick.populate != nullptr) return;
  // A probed class asks the span before, which must have faulted in by its user's writes alone.
  if (probed && start - k.spanBytes < k.populatedEnd) return;
  uint64 ahead = uint64{k.streakSpans} * k.spanBytes;
  ahead = ahead < kMinPopulateBytes ? kMinPopulateBytes : (ahead > kMaxPopulateBytes ? kMaxPopulateBytes : ahead);
  const uint64 from = start > k.populatedEnd ? start : k.populatedEnd;
  uint64 to = RoundUp(start + ahead, pageBytes_);
  if (to > k.committedBytes) to = k.committedBytes;
  if (to <= from) return;
  // Faulting them in takes far longer than the lock is held otherwise, and leaves their contents
  // as they are: it is done after the lock, where blocks of the span may already be in use.
  tick.populate = reinterpret_cast<uint8*>(rangeBase_[cls] + from);
  tick.populateBytes = to - from;
  tick.populateClass = cls;
  if (probed) {
    tick.probe = reinterpret_cast<const uint8*>(rangeBase_[cls] + start - k.spanBytes);
    tick.probeBytes = k.spanBytes;
  }
  std::atomic_ref<uint32>(k.populating).fetch_add(1, std::memory_order_relaxed);
  k.populatedEnd = to;
}

void SpanEngine::GiveBackPopulated(uint32 cls) {
  EngineClass& k = classes_[cls];
  if (std::atomic_ref<uint32>(k.populating).load(std::memory_order_acquire) != 0) return;
  const uint64 touchedEnd = uint64{k.spansTouched < k.spanCount ? k.spansTouched : k.spanCount} * k.spanBytes;
  // Pages past every span ever used: no block lies there, so they go back under the lock,
  // before any span can start there.
  if (k.populatedEnd > touchedEnd) {
    OsDecommitPages(reinterpret_cast<uint8*>(rangeBase_[cls] + touchedEnd), k.populatedEnd - touchedEnd);
  }
  k.populatedEnd = 0;
  k.streakSpans = 0;
}

uint32* SpanEngine::StartSpan(uint32 cls, uint32* outSpan, SlowTick& tick, bool reservedOnly) {
  EngineClass& k = classes_[cls];
  uint32 span = 0;
  const bool reserved = TakeFromReserve(cls, &span, tick) || TakeLazyQueued(cls, &span);
  if (!reserved) {
    if (reservedOnly) return nullptr;
    span = k.spansInUse.TakeFirstClear();
    // A full class grows into a further range where it may.
    if (span == LevelBitmap::kNone && growthBytes_ != 0 && GrowClass(cls)) span = k.spansInUse.TakeFirstClear();
    if (span != LevelBitmap::kNone) CountRangeSpan(cls, span, 1);
    if (span != LevelBitmap::kNone && k.lazySpans != 0 &&
        k.descriptorDirectory[span / descriptorsPerPage_] != nullptr) {
      ForgetLazy(cls, DescriptorOf(cls, span));
    }
    // With fullClassToLarge the caller serves the request as a large block.
    if (span == LevelBitmap::kNone) return nullptr;
  }
  uint8* address = SpanAddress(cls, span);
  if (!CommitSpanRange(cls, span)) {
    // Only a span not used before needs its range opened: none from the reserve.
    k.spansInUse.ClearBit(span);
    CountRangeSpan(cls, span, -1);
    return nullptr;
  }
  // Every page of a span holds a block start that the cache list's link writes when it is
  // cached, if its user does not, where blocks are no larger than a page and hold the links; a
  // class of larger blocks, or whose blocks hold only what their user writes, may leave pages of
  // its spans untouched, so its streak is probed first.
  if (!reserved && span >= k.spansTouched && span < k.spanCount) {
    PopulateAhead(cls, span, tick, k.blockSize > pageBytes_ || detached_);
  }
  const uint64 end = span < k.spanCount ? (uint64{span} + 1) * k.spanBytes : 0;
  if (!reserved) {
    spanCommits_.fetch_add(1, std::memory_order_relaxed);
    AddShared(committedSpanBytes_, k.spanBytes);
    if (layout_.staleReserveBytes != 0) freshSpanBytes_.fetch_add(k.spanBytes, std::memory_order_relaxed);
  }
  if (end > k.highWaterBytes) k.highWaterBytes = end;
  KEEL_CHECK(reinterpret_cast<uint64>(address) % pageBytes_ == 0);
  const RunHead head{static_cast<uint16>(k.blockSize >> alignmentShift_), static_cast<uint8>(cls),
                     layout_.checkByte, k.blocksPerSpan};
  PoolRunNode* node = nullptr;
  if (detached_) {
    node = TakeRunNode();
    WriteRunHead(node, head);
    node->link = 0;
    node->block = address;
  } else {
    FreeRunHeader* header = reinterpret_cast<FreeRunHeader*>(address);
    header->sizeUnits = head.sizeUnits;
    header->classNumber = head.classNumber;
    header->checkByte = head.checkByte;
    header->count = head.count;
    header->next = -1;
  }
  uint32* descriptor = GetSpanDescriptor(cls, span);
  if (descriptor == nullptr) return nullptr;
  if ((*descriptor & kStateMask) != kStateInUse) ReportWrongState(*descriptor & kStateMask, kStateInUse);
  *descriptor = kStateInUse;
  if (detached_) RunNodeOf(descriptor) = node;
  k.spansFull.ClearBit(span);
  *outSpan = span;
  return descriptor;
}

namespace {

void MarkTaken(uint64* live, uint64 index) {
  KEEL_CHECK_MSG(!live_blocks::IsLive(live, index), "a free block of a span is marked as handed out");
  live_blocks::MarkLive(live, index);
}

}  // namespace

void* SpanEngine::TakeBlockFromSpan(uint32 cls, uint32 span, uint32* descriptor) {
  const EngineClass& k = classes_[cls];
  uint32 d = *descriptor;
  if ((d & kStateMask) != kStateInUse) ReportWrongState(d & kStateMask, kStateInUse);
  KEEL_CHECK_MSG((d & kNoRunBit) == 0, "taking a block from a span without a free run");
  const uint32 used = (d & kUsedMask) >> kUsedShift;
  KEEL_CHECK_MSG(used < kUsedMax, "a span's used-block count wrapped");
  if (detached_) {
    PoolRunNode*& first = RunNodeOf(descriptor);
    PoolRunNode* node = first;
    KEEL_CHECK_MSG(node != nullptr, "a span with a free run has no run node");
    RunHead head = ReadRunHead(node);
    VerifyRun(node, head.checkByte);
    KEEL_CHECK_MSG(head.count > 0, "a free run without blocks");
    const int32 count = --head.count;
    uint8* block = static_cast<uint8*>(node->block) + uint64(count) * k.blockSize;
    const uint32 offset = static_cast<uint32>(block - SpanAddress(cls, span));
    MarkTaken(LiveWords(cls, span), fast_[cls].block.Quotient(offset));
    d = (d & ~kUsedMask) | ((used + 1) << kUsedShift);
    if (count == 0) {
      PoolRunNode* next = reinterpret_cast<PoolRunNode*>(node->link);
      first = next;
      if (next == nullptr) {
        d |= kNoRunBit;
      } else {
        const RunHead nextHead = ReadRunHead(next);
        VerifyRun(next, nextHead.checkByte);
        KEEL_CHECK_MSG(nextHead.count != 0, "a free run without blocks");
      }
      GiveNodes(node, node);
      lockedNodes_.fetch_sub(1, std::memory_order_relaxed);
    } else {
      WriteRunHead(node, head);
    }
    *descriptor = d;
    return block;
  }
  uint8* spanBase = SpanAddress(cls, span);
  uint8* run = spanBase + uint64{d >> kRunShift} * k.blockSize;
  FreeRunHeader* header = reinterpret_cast<FreeRunHeader*>(run);
  VerifyRun(header, header->checkByte);
  KEEL_CHECK_MSG(header->count > 0, "a free run without blocks");
  const int32 count = --header->count;
  uint8* block = run + uint64(count) * k.blockSize;
  MarkTaken(LiveWords(cls, span), (d >> kRunShift) + static_cast<uint32>(count));
  d = (d & ~kUsedMask) | ((used + 1) << kUsedShift);
  if (count == 0) {
    const int32 next = header->next;
    if (next == -1) {
      d = (d & kLowBits) | kNoRunBit;
    } else {
      KEEL_CHECK_MSG(next >= 0 && uint32(next) <= kRunMax && uint32(next) < k.blocksPerSpan,
                     "a free run's next index is out of range");
      const FreeRunHeader* nextHeader =
          reinterpret_cast<const FreeRunHeader*>(spanBase + uint64(next) * k.blockSize);
      VerifyRun(nextHeader, nextHeader->checkByte);
      KEEL_CHECK_MSG(nextHeader->count != 0, "a free run without blocks");
      d = (d & kLowBits & ~kNoRunBit) | (uint32(next) << kRunShift);
    }
  }
  *descriptor = d;
  return block;
}

const SpanEngine::LargeRecord* SpanEngine::GrownRangeRecord(const void* block) const {
  if (growthBytes_ == 0) return nullptr;
  // A large block is known by its own record, which is its holder's. Only an address that is
  // none looks further: the record at the base of its aligned range may be another large
  // block's, which that block's holder changes without any lock.
  const LargeRecord* own = largeRecords_.Find(block);
  if (own != nullptr && own->marker == layout_.liveLargeMarker) return nullptr;
  // A grown range is aligned to its size and recorded at its base; its record stays as it is
  // while a block of the range is live.
  const uint64 base = reinterpret_cast<uint64>(block) & ~(growthBytes_ - 1);
  const LargeRecord* record = largeRecords_.Find(reinterpret_cast<const void*>(base));
  return record != nullptr && record->marker == kGrownRangeMarker ? record : nullptr;
}

bool SpanEngine::GrownClassOf(const void* block, uint32* cls) const {
  const LargeRecord* record = GrownRangeRecord(block);
  if (record == nullptr) return false;
  *cls = static_cast<uint32>(record->requested);
  return true;
}

bool SpanEngine::SpanOfAddress(const void* block, uint32 cls, uint32* span, uint32* inSpan) const {
  const EngineClass& k = classes_[cls];
  const FastClass& f = fast_[cls];
  const uint64 owner = ClassOfPointer(block);
  if (KEEL_LIKELY(owner == cls)) {
    const uint64 offset = reinterpret_cast<uint64>(block) - rangeBase_[cls];
    const uint64 span64 = KEEL_LIKELY(offset <= 0xFFFFFFFFu) ? f.span.Quotient(static_cast<uint32>(offset))
                                                           : offset / k.spanBytes;
    if (span64 >= k.spanCount) return false;
    *span = static_cast<uint32>(span64);
    *inSpan = static_cast<uint32>(offset - span64 * k.spanBytes);
    return true;
  }
  if (owner < classCount_) return false;
  const LargeRecord* record = GrownRangeRecord(block);
  if (record == nullptr || record->requested != cls) return false;
  const uint64 offset = reinterpret_cast<uint64>(block) & (growthBytes_ - 1);
  const uint64 local = offset / k.spanBytes;
  if (local >= k.spansPerGrowth) return false;
  *span = static_cast<uint32>(k.spanCount + record->committed * k.spansPerGrowth + local);
  *inSpan = static_cast<uint32>(offset - local * k.spanBytes);
  return true;
}

bool SpanEngine::IsClassBlockStart(const void* block, uint32 cls) const {
  if (KEEL_LIKELY(ClassOfPointer(block) == cls)) return IsBlockStart(block, cls);
  uint32 span = 0;
  uint32 inSpan = 0;
  const FastClass& f = fast_[cls];
  return SpanOfAddress(block, cls, &span, &inSpan) && inSpan < f.blockBytes && f.block.Divides(inSpan);
}

SpanEngine::FreedBlock SpanEngine::LocateFreed(const void* block, uint32 blockSize, uint32 cls) const {
  const EngineClass& k = classes_[cls];
  const FastClass& f = fast_[cls];
  KEEL_CHECK(blockSize == f.blockSize);
  uint32 span = 0;
  uint32 inSpan = 0;
  KEEL_CHECK_MSG(SpanOfAddress(block, cls, &span, &inSpan), "a pooled block returned to another class");
  const uint64 index = f.block.Quotient(inSpan);
  KEEL_CHECK_MSG(index * blockSize == inSpan && index < k.blocksPerSpan, kNoBlockStart);
  uint32* page = k.descriptorDirectory[span / descriptorsPerPage_];
  if (page == nullptr) ReportUnknownBlock(block);
  uint32* descriptor = &page[(span % descriptorsPerPage_) * descriptorWords_];
  const uint32 d = *descriptor;
  if ((d & kStateMask) != kStateInUse) ReportWrongState(d & kStateMask, kStateInUse);
  KEEL_CHECK_MSG((d & kUsedMask) != 0, "freeing a block of a span with no block in use");
  uint64* live = LiveWords(cls, span);
  KEEL_CHECK_MSG(live_blocks::IsLive(live, index), kBlockFreedTwice);
  KEEL_CHECK(index <= kRunMax);
  return FreedBlock{descriptor, live, index, span};
}

void SpanEngine::FreeOneBlock(void* block, uint32 blockSize, uint32 cls, PoolRunNode* node, SlowTick& tick) {
  EngineClass& k = classes_[cls];
  // Nothing has changed yet: a block that is not handed out is refused here.
  const FreedBlock at = LocateFreed(block, blockSize, cls);
  const uint32 span = at.span;
  const uint64 index = at.index;
  uint32* descriptor = at.descriptor;
  uint64* live = at.live;
  uint32& d = *descriptor;
  const bool hadNoRun = (d & kNoRunBit) != 0;
  uint32 used = (d & kUsedMask) >> kUsedShift;
  if (detached_ && node == nullptr) node = TakeRunNode();
  live_blocks::MarkFree(live, index);
  const RunHead head{static_cast<uint16>(blockSize >> alignmentShift_), static_cast<uint8>(cls),
                     layout_.checkByte, 1};
  uint32 runIndex = 0;
  if (detached_) {
    KEEL_CHECK_MSG(node != nullptr, "a detached free without its node");
    WriteRunHead(node, head);
    node->link = hadNoRun ? 0 : reinterpret_cast<uint64>(RunNodeOf(descriptor));
    node->block = block;
    RunNodeOf(descriptor) = node;
  } else {
    FreeRunHeader* header = static_cast<FreeRunHeader*>(block);
    header->sizeUnits = head.sizeUnits;
    header->classNumber = head.classNumber;
    header->checkByte = head.checkByte;
    header->count = head.count;
    header->next = hadNoRun ? -1 : static_cast<int32>(d >> kRunShift);
    runIndex = static_cast<uint32>(index);
  }
  --used;
  d = (d & kStateMask) | (used << kUsedShift) | (runIndex << kRunShift);
  if (used > 0) {
    if (hadNoRun) k.spansFull.ClearBit(span);
    return;
  }
  d = (d & ~kStateMask) | layout_.emptyState;
  if (!hadNoRun) k.spansFull.SetBit(span);
  if (detached_) ReleaseSpanRuns(descriptor);
  if (KeepInReserve(cls, span, descriptor, tick)) return;
  // Beyond the reserve a span waits, charged to the bound of lazily freed pages, for the next
  // ageing (see EngineClass::lazyDecommits); beyond that bound it goes back at once. A class
  // that queues spans so is in use: its lazily freed spans are not yet idle.
  const bool lazy = layout_.lazyDecommitBytes != 0 && ChargeLazy(k.spanBytes);
  if (lazy && idleTicks_ != 0) k.lastReservedAt = Now(tick);
  QueueDecommit(cls, span, descriptor, lazy);
}

void SpanEngine::PrefetchRecords(const void* block, uint32 cls) const {
  const FastClass& f = fast_[cls];
  const EngineClass& k = classes_[cls];
  const uint64 offset = reinterpret_cast<uint64>(block) - f.rangeBase;
  if (offset > 0xFFFFFFFFu) return;
  const uint32 span = f.span.Quotient(static_cast<uint32>(offset));
  if (span >= k.spanCount) return;
  // Written once, before any block of its spans was handed out (the free's own block included).
  const uint32* page = Directory(k)[span / descriptorsPerPage_];
  if (page == nullptr) return;
  const uint32 index = f.block.Quotient(static_cast<uint32>(offset) - span * k.spanBytes);
  __builtin_prefetch(&page[(span % descriptorsPerPage_) * descriptorWords_]);
  __builtin_prefetch(LiveWords(cls, span) + index / 64);
}

bool SpanEngine::HoldFree(void* block, uint32 cls, SlowTick& tick) {
  EngineClass& k = classes_[cls];
  // Refused now, as a free that goes back at once would be: an address that is no live block
  // (one that waits already, held or on a thread's cache, is refused by its mark before).
  const FreedBlock at = LocateFreed(block, fast_[cls].blockSize, cls);
  // One pass without branches over what is held, which the compiler may widen.
  uint32 sameSpan = 0;
  for (uint32 i = 0; i < k.heldCount; ++i) sameSpan += k.heldSpans[i] == at.span ? 1 : 0;
  k.held[k.heldCount] = block;
  k.heldSpans[k.heldCount] = at.span;
  ++k.heldCount;
  // A span whose last live blocks are all held empties now, as it would without holding.
  const uint32 used = (*at.descriptor & kUsedMask) >> kUsedShift;
  if (k.heldCount < kHeldFrees && used > sameSpan + 1) return false;
  ReturnHeld(cls, tick);
  return true;
}

void SpanEngine::ReturnHeld(uint32 cls, SlowTick& tick) {
  EngineClass& k = classes_[cls];
  const uint32 count = k.heldCount;
  k.heldCount = 0;
  // The blocks' first lines were last written on other threads, as a rule, and their spans'
  // records have left this thread's caches since they were checked: asked for all at once,
  // they arrive together rather than one after another.
  for (uint32 i = 0; i < count; ++i) {
    __builtin_prefetch(k.held[i]);
    PrefetchRecords(k.held[i], cls);
  }
  for (uint32 i = 0; i < count; ++i) FreeOneBlock(k.held[i], fast_[cls].blockSize, cls, nullptr, tick);
}

void SpanEngine::QueueDecommit(uint32 cls, uint32 span, uint32* descriptor, bool lazy) {
  ReserveStack& queue = lazy ? classes_[cls].lazyDecommits : classes_[cls].decommits;
  *descriptor = layout_.emptyState | (queue.head << kUsedShift);
  queue.head = span + 1;
  ++queue.count;
}

void SpanEngine::AfterLocked(uint32 cls, bool decommit, SlowTick& tick) {
  // Refused, the pages fault in one at a time as they are touched.
  if (tick.populate != nullptr) {
    if (tick.probe == nullptr || OsPagesResident(tick.probe, tick.probeBytes)) {
      OsPopulatePages(tick.populate, tick.populateBytes);
    }
    std::atomic_ref<uint32>(classes_[tick.populateClass].populating).fetch_sub(1, std::memory_order_release);
  }
  if (decommit) DecommitQueued(cls);
  AgeReservesAt(tick);
  if (layout_.staleReserveBytes != 0) {
    const uint64 fresh = freshSpanBytes_.load(std::memory_order_relaxed);
    if (fresh >= nextStaleSweep_.load(std::memory_order_relaxed)) SweepStaleReserves(fresh);
  }
}

// A figure that only grows (the clock, the fresh span bytes) has moved on by period since a
// stamp. A slow path reads the figure once, early, so another thread may have stamped a class
// after that reading: a stamp later than now is no idleness, not an unsigned wrap to a long one.
namespace {
bool IdleFor(uint64 now, uint64 since, uint64 period) { return now > since && now - since >= period; }
}  // namespace

// Once a stale period of fresh commits has passed: every reserve that neither kept nor gave a
// span during it goes back. A class busy at that moment is looked at the next time.
void SpanEngine::SweepStaleReserves(uint64 fresh) {
  uint64 due = nextStaleSweep_.load(std::memory_order_relaxed);
  if (fresh < due ||
      !nextStaleSweep_.compare_exchange_strong(due, fresh + layout_.staleReserveBytes, std::memory_order_relaxed)) {
    return;
  }
  for (uint32 c = 0; c < classCount_; ++c) {
    EngineClass& k = classes_[c];
    Lock& lock = k.lock.Uncounted();
    if (!lock.TryEnter()) continue;
    // Read under the class's lock, the figure is never behind the class's stamp: the one that
    // started the sweep may be, where another thread stamped the class after reading it.
    const uint64 now = freshSpanBytes_.load(std::memory_order_relaxed);
    if (k.reserve[0].count + k.reserve[1].count != 0 && IdleFor(now, k.reserveUsedAt, layout_.staleReserveBytes)) {
      TrimReserve(c);
    }
    const bool decommit = HasDecommits(c);
    lock.Leave();
    if (decommit) DecommitQueued(c);
  }
}

uint64 SpanEngine::Now(SlowTick& tick) {
  if (tick.value == 0) {
    const uint64 now = ReadPerformanceCounter();
    tick.value = now == 0 ? 1 : now;
  }
  return tick.value;
}

void SpanEngine::AgeReserves() {
  SlowTick tick;
  AgeReservesAt(tick);
}

void SpanEngine::AgeReservesAt(SlowTick& tick) {
  if (idleTicks_ != 0 && (reservedSpanBytes_.load(std::memory_order_relaxed) != 0 ||
                          keptLargeBytes_.load(std::memory_order_relaxed) != 0 ||
                          lazyBytes_.load(std::memory_order_relaxed) != 0 ||
                          largeRecords_.EmptyWindows() != 0 ||
                          emptyGrownRanges_.load(std::memory_order_relaxed) != 0 ||
                          bundlesWaiting_.load(std::memory_order_relaxed))) {
    SweepReserves(tick);
  }
}

// Every class's reserve ages once a period, also where the class itself is idle; a class busy
// at that moment ages at its own next span emptied or started. Large blocks kept with their
// pages give them back once no block has been kept for a period.
void SpanEngine::SweepReserves(SlowTick& tick) {
  const uint64 now = Now(tick);
  uint64 due = nextSweep_.load(std::memory_order_relaxed);
  if (now < due || !nextSweep_.compare_exchange_strong(due, now + idleTicks_, std::memory_order_relaxed)) return;
  // Bundles offered to other threads that none has taken for a period go back to their spans,
  // which then age as any others: an idle process keeps no span, nor grown range, for them.
  bundlesWaiting_.store(caches_.ReturnStaleExchange(seenBundles_), std::memory_order_relaxed);
  for (uint32 c = 0; c < classCount_; ++c) {
    Lock& lock = classes_[c].lock.Uncounted();
    if (!lock.TryEnter()) continue;
    if (classes_[c].heldCount != 0) ReturnHeld(c, tick);
    AgeReserve(c, tick);
    // Lazily freed spans of a class that has kept no span for a period go back for real, and
    // so do those still waiting to be freed lazily; the others' wait ends here.
    EngineClass& k = classes_[c];
    if (IdleFor(now, k.lastReservedAt, idleTicks_)) {
      RequeueLazyQueued(c);
      if (k.lazySpans != 0) PurgeLazySpans(c);
    }
    // Pages faulted in ahead of a streak that has not gone on since the last ageing go back.
    if (k.populatedEnd != 0 && k.streakNext == k.streakSwept) GiveBackPopulated(c);
    k.streakSwept = k.streakNext;
    const bool decommit = HasDecommits(c);
    lock.Leave();
    if (decommit) DecommitQueued(c);
  }
  // Grown ranges no span uses any longer, and the records of large blocks given back since the
  // last ageing.
  ReleaseAllEmptyGrowth();
  GiveBackRecordPages(false);
  if (keptLargeBytes_.load(std::memory_order_relaxed) == 0 && lazyBytes_.load(std::memory_order_relaxed) == 0) return;
  // Kept large blocks whose pages have waited a period as they were, or given back lazily, give
  // them back for real now; each has waited one to two periods, whatever was kept since.
  const uint64 before = now > idleTicks_ ? now - idleTicks_ : 0;
  for (uint32 s = 0; s < kKeptShards; ++s) {
    KeptShard& shard = kept_[s];
    if (shard.count.load(std::memory_order_relaxed) == 0) continue;
    KeptLargeChanges changes;
    changes.atOnce = true;
    changes.shard = s;
    Lock& lock = shard.lock.Uncounted();
    if (!lock.TryEnter()) continue;
    DetachAged(shard, KeptLargeBlocks::Pages::kResident, before, &changes);
    DetachAged(shard, KeptLargeBlocks::Pages::kLazy, before, &changes);
    lock.Leave();
    ApplyKeptChanges(&changes);
  }
}

void SpanEngine::DecommitQueued(uint32 cls) {
  EngineClass& k = classes_[cls];
  ReserveStack queue;
  ReserveStack lazyQueue;
  {
    ScopedLock hold(k.lock.Uncounted());
    queue = k.decommits;
    lazyQueue = k.lazyDecommits;
    k.decommits = ReserveStack{};
    k.lazyDecommits = ReserveStack{};
  }
  if (queue.count + lazyQueue.count == 0) return;
  // The spans are this thread's alone until they are marked free again: their descriptors are
  // read without the lock. The lazy queue's were charged to the bound as they were queued.
  // A grown range stays while its spans are committed, so their addresses hold here too.
  DecommitSpans(cls, queue.head, false);
  DecommitSpans(cls, lazyQueue.head, true);
  const uint32 lazily = lazyQueue.count;
  ScopedLock hold(k.lock.Uncounted());
  // Marks a queue's spans empty and free, the first `lazyFirst` of them as freed lazily.
  auto markEmpty = [&](uint32 head, uint32 expected, uint32 lazyFirst) {
    uint32 n = 0;
    for (uint32 at = head; at != 0; ++n) {
      uint32* descriptor = DescriptorOf(cls, at - 1);
      k.spansInUse.ClearBit(at - 1);
      CountRangeSpan(cls, at - 1, -1);
      at = *descriptor >> kUsedShift;
      *descriptor = layout_.emptyState | kNoRunBit | (n < lazyFirst ? kLazyBit : 0);
    }
    KEEL_CHECK_MSG(n == expected, "a decommit queue longer than its count");
  };
  markEmpty(queue.head, queue.count, 0);
  markEmpty(lazyQueue.head, lazyQueue.count, lazily);
  k.lazySpans += lazily;
  const uint32 count = queue.count + lazyQueue.count;
  spanDecommits_.fetch_add(count, std::memory_order_relaxed);
  AddShared(committedSpanBytes_, -static_cast<int64>(uint64{count} * k.spanBytes));
}

void SpanEngine::DecommitSpans(uint32 cls, uint32 head, bool lazily) {
  const EngineClass& k = classes_[cls];
  // A queue holds the spans of a reserve or of a class emptied at once, tens of thousands when a
  // workload has moved on from a size: in address order, neighbours go back in one call (a call
  // a span made such a move cost one system call and one shootdown of other cores' address
  // translations a span).
  constexpr uint32 kBatch = 256;
  uint32 spans[kBatch];
  for (uint32 at = head; at != 0;) {
    uint32 count = 0;
    for (; at != 0 && count < kBatch; at = *DescriptorOf(cls, at - 1) >> kUsedShift) spans[count++] = at - 1;
    std::sort(spans, spans + count);
    for (uint32 i = 0; i < count;) {
      uint8* start = SpanAddress(cls, spans[i]);
      uint64 bytes = k.spanBytes;
      uint32 j = i + 1;
      // Neighbouring numbers are neighbouring addresses within one range.
      while (j < count && spans[j] == spans[j - 1] + 1 && SpanAddress(cls, spans[j]) == start + bytes) {
        bytes += k.spanBytes;
        ++j;
      }
      if (lazily) {
        OsDecommitPagesLazily(start, bytes);
      } else {
        OsDecommitPages(start, bytes);
      }
      decommitCalls_.fetch_add(1, std::memory_order_relaxed);
      i = j;
    }
  }
}

bool SpanEngine::ChargeLazy(uint64 bytes) {
  const int64 bound = static_cast<int64>(layout_.lazyDecommitBytes);
  int64 used = lazyBytes_.load(std::memory_order_relaxed);
  do {
    if (used + static_cast<int64>(bytes) > bound) return false;
  } while (!lazyBytes_.compare_exchange_weak(used, used + static_cast<int64>(bytes), std::memory_order_relaxed));
  return true;
}

bool SpanEngine::ForgetLazy(uint32 cls, uint32* descriptor) {
  if ((*descriptor & kLazyBit) == 0) return false;
  *descriptor &= ~kLazyBit;
  --classes_[cls].lazySpans;
  lazyBytes_.fetch_sub(static_cast<int64>(classes_[cls].spanBytes), std::memory_order_relaxed);
  return true;
}

void SpanEngine::PurgeLazySpans(uint32 cls) {
  EngineClass& k = classes_[cls];
  for (uint32 span = 0; span < k.spansTouched && k.lazySpans != 0; ++span) {
    if (k.spansInUse.IsBitSet(span) || k.descriptorDirectory[span / descriptorsPerPage_] == nullptr) continue;
    uint32* descriptor = DescriptorOf(cls, span);
    if (!ForgetLazy(cls, descriptor)) continue;
    // Committed again until its pages are given back for real, so that nothing takes it.
    k.spansInUse.SetBit(span);
    CountRangeSpan(cls, span, 1);
    // Counted as committed, and its decommit as one, only once: when it was freed lazily.
    AddShared(committedSpanBytes_, k.spanBytes);
    spanDecommits_.fetch_sub(1, std::memory_order_relaxed);
    QueueDecommit(cls, span, descriptor);
  }
}

bool SpanEngine::TakeLazyQueued(uint32 cls, uint32* span) {
  EngineClass& k = classes_[cls];
  ReserveStack& queue = k.lazyDecommits;
  if (queue.count == 0) return false;
  *span = queue.head - 1;
  uint32* descriptor = DescriptorOf(cls, *span);
  queue.head = *descriptor >> kUsedShift;
  --queue.count;
  *descriptor = layout_.emptyState | kNoRunBit;
  lazyBytes_.fetch_sub(static_cast<int64>(k.spanBytes), std::memory_order_relaxed);
  return true;
}

void SpanEngine::RequeueLazyQueued(uint32 cls) {
  uint32 span;
  while (TakeLazyQueued(cls, &span)) QueueDecommit(cls, span, DescriptorOf(cls, span));
}

// An empty span's descriptor holds its state and, in the reserve, the next reserved span + 1.
bool SpanEngine::KeepInReserve(uint32 cls, uint32 span, uint32* descriptor, SlowTick& tick) {
  EngineClass& k = classes_[cls];
  if (layout_.emptySpanReserve == 0) return false;
  AgeReserve(cls, tick);
  if (k.reserve[0].count + k.reserve[1].count >= layout_.emptySpanReserve) return false;
  // The byte budget is shared by every class: taken first, given back when it does not fit.
  const int64 bytes = k.spanBytes;
  if (static_cast<uint64>(reservedSpanBytes_.fetch_add(bytes, std::memory_order_relaxed) + bytes) >
      layout_.emptySpanReserveBytes) {
    reservedSpanBytes_.fetch_sub(bytes, std::memory_order_relaxed);
    return false;
  }
  ReserveStack& newer = k.reserve[0];
  *descriptor = layout_.emptyState | (newer.head << kUsedShift);
  newer.head = span + 1;
  ++newer.count;
  k.reserveUsedAt = freshSpanBytes_.load(std::memory_order_relaxed);
  if (idleTicks_ != 0) {
    const uint64 now = Now(tick);
    if (k.reserveAgedAt == 0) k.reserveAgedAt = now;
    k.lastReservedAt = now;
  }
  return true;
}

bool SpanEngine::TakeFromReserve(uint32 cls, uint32* span, SlowTick& tick) {
  EngineClass& k = classes_[cls];
  AgeReserve(cls, tick);
  ReserveStack& stack = k.reserve[0].count != 0 ? k.reserve[0] : k.reserve[1];
  if (stack.count == 0) return false;
  *span = stack.head - 1;
  uint32* descriptor = DescriptorOf(cls, *span);
  stack.head = *descriptor >> kUsedShift;
  --stack.count;
  *descriptor = layout_.emptyState | kNoRunBit;
  AddShared(reservedSpanBytes_, -static_cast<int64>(k.spanBytes));
  if (k.reserve[0].count + k.reserve[1].count == 0) k.reserveAgedAt = 0;
  k.reserveUsedAt = freshSpanBytes_.load(std::memory_order_relaxed);
  return true;
}

// Spans kept before the last ageing have been idle at least a period once the next period is
// over; when nothing was kept for a period, every span has.
void SpanEngine::AgeReserve(uint32 cls, SlowTick& tick) {
  EngineClass& k = classes_[cls];
  if (idleTicks_ == 0 || k.reserveAgedAt == 0) return;
  const uint64 now = Now(tick);
  if (IdleFor(now, k.lastReservedAt, idleTicks_)) {
    TrimReserve(cls);
  } else if (IdleFor(now, k.reserveAgedAt, idleTicks_)) {
    DecommitReserveStack(cls, k.reserve[1]);
    k.reserve[1] = k.reserve[0];
    k.reserve[0] = ReserveStack{};
    k.reserveAgedAt = now;
  }
}

void SpanEngine::DecommitReserveStack(uint32 cls, ReserveStack& stack) {
  const EngineClass& k = classes_[cls];
  while (stack.count != 0) {
    const uint32 span = stack.head - 1;
    uint32* descriptor = DescriptorOf(cls, span);
    stack.head = *descriptor >> kUsedShift;
    --stack.count;
    AddShared(reservedSpanBytes_, -static_cast<int64>(k.spanBytes));
    QueueDecommit(cls, span, descriptor);
  }
  KEEL_CHECK_MSG(stack.head == 0, "a reserve stack longer than its count");
}

// The class's lock is held.
void SpanEngine::TrimReserve(uint32 cls) {
  EngineClass& k = classes_[cls];
  DecommitReserveStack(cls, k.reserve[0]);
  DecommitReserveStack(cls, k.reserve[1]);
  k.reserveAgedAt = 0;
}

void SpanEngine::ReleaseReserve() {
  if (classes_ == nullptr) return;
  // Bundles no thread has taken from the exchange go back first, so their spans can empty.
  caches_.ReturnExchange();
  for (uint32 c = 0; c < classCount_; ++c) {
    {
      PoolLock::Hold hold(classes_[c].lock);
      SlowTick tick;
      if (classes_[c].heldCount != 0) ReturnHeld(c, tick);
      TrimReserve(c);
      RequeueLazyQueued(c);
      PurgeLazySpans(c);
      GiveBackPopulated(c);
    }
    DecommitQueued(c);
  }
  ReleaseKeptLarge();
  ReleaseAllEmptyGrowth();
  // The records of the large blocks and grown ranges gone with them.
  GiveBackRecordPages(true);
}

bool SpanEngine::GrowClass(uint32 cls) {
  EngineClass& k = classes_[cls];
  uint32 slot = 0;
  while (slot < k.treeSlots && k.growth[slot].base != 0) ++slot;
  if (slot == k.treeSlots) {
    if (k.treeSlots == k.growthSlots) return false;
    // The trees cover twice the slots now. A class grows only once every span it numbers is
    // committed and full, so both trees are wholly set, as are the spans of the slots added.
    const uint32 slots = k.treeSlots == 0 ? 1 : (k.treeSlots > k.growthSlots / 2 ? k.growthSlots : 2 * k.treeSlots);
    const uint32 count = k.spanCount + slots * k.spansPerGrowth;
    KEEL_CHECK_MSG(k.spansInUse.FindFirstClear() == LevelBitmap::kNone && k.spansFull.FindFirstClear() == LevelBitmap::kNone,
                   "a class grows only once its spans are all in use and full");
    const uint32 treeBytes = LevelBitmap::StorageBytesFor(count);
    void* inUse = TakeBookkeeping(treeBytes, treeBytes_);
    void* full = TakeBookkeeping(treeBytes, treeBytes_);
    // The directory and the slots grow with the trees, copied; the old copies stay valid for a
    // decommit that read them without the lock (their entries are never changed again).
    const uint64 oldPages = (uint64{k.spanCount} + uint64{k.treeSlots} * k.spansPerGrowth + descriptorsPerPage_ - 1) /
                            descriptorsPerPage_;
    const uint64 pages = (uint64{count} + descriptorsPerPage_ - 1) / descriptorsPerPage_;
    auto* directory = static_cast<uint32**>(TakeBookkeeping(pages * sizeof(uint32*), descriptorBytes_));
    auto* growth = static_cast<GrownRange*>(TakeBookkeeping(uint64{slots} * sizeof(GrownRange), descriptorBytes_));
    if (inUse == nullptr || full == nullptr || directory == nullptr || growth == nullptr) return false;
    std::memcpy(directory, k.descriptorDirectory, oldPages * sizeof(uint32*));
    if (k.treeSlots != 0) std::memcpy(growth, k.growth, uint64{k.treeSlots} * sizeof(GrownRange));
    std::atomic_ref<uint32**>(k.descriptorDirectory).store(directory, std::memory_order_release);
    std::atomic_ref<GrownRange*>(k.growth).store(growth, std::memory_order_release);
    k.spansInUse.Init(count, static_cast<uint64*>(inUse), treeBytes, true);
    k.spansFull.Init(count, static_cast<uint64*>(full), treeBytes, true);
    k.treeSlots = slots;
  }
  // The range's handed-out marks follow its spans (see MarkOf).
  const uint64 markBytes = KeepsMarks() ? MarkBytes(cls, growthBytes_) : 0;
  VirtualBlock block;
  if (layout_.reserveRange == nullptr) {
    ReserveReadWriteBlock(&block, growthBytes_ + markBytes, growthBytes_);
  } else {
    ReserveVirtualBlock(&block, growthBytes_ + markBytes, growthBytes_);
  }
  if (block.base == nullptr) return false;
  largeLock_.Enter();
  LargeRecord* record = FindOrInsertLargeRecord(block.base);
  if (record != nullptr) {
    record->marker = kGrownRangeMarker;
    record->granules = block.granules;
    record->requested = cls;
    record->committed = slot;
  }
  largeLock_.Leave();
  if (record == nullptr) {
    ReleaseVirtualBlock(&block);
    return false;
  }
  GrownRange& range = k.growth[slot];
  range.base = reinterpret_cast<uint64>(block.base);
  range.openBytes = layout_.reserveRange == nullptr ? growthBytes_ : 0;
  range.markBytesOpen = layout_.reserveRange == nullptr ? markBytes : 0;
  range.granules = block.granules;
  range.spansCommitted = 0;
  ++k.grownRanges;
  emptyGrownRanges_.fetch_add(1, std::memory_order_relaxed);
  grownRangeBytes_.fetch_add(static_cast<int64>(growthBytes_), std::memory_order_relaxed);
  const uint32 first = k.spanCount + slot * k.spansPerGrowth;
  for (uint32 i = 0; i < k.spansPerGrowth; ++i) k.spansInUse.ClearBit(first + i);
  return true;
}

uint32 SpanEngine::ReleaseEmptyGrowth(uint32 cls, VirtualBlock* out, uint32 most) {
  EngineClass& k = classes_[cls];
  uint32 released = 0;
  for (uint32 slot = 0; slot < k.treeSlots && released < most; ++slot) {
    GrownRange& range = k.growth[slot];
    if (range.base == 0 || range.spansCommitted != 0) continue;
    // Its spans are all free: they become taken, as those of a free slot are, and a later range
    // in this slot starts from fresh descriptors.
    const uint32 first = k.spanCount + slot * k.spansPerGrowth;
    for (uint32 span = first; span < first + k.spansPerGrowth; ++span) {
      k.spansInUse.SetBit(span);
      if (span >= k.spansTouched || k.descriptorDirectory[span / descriptorsPerPage_] == nullptr) continue;
      uint32* descriptor = DescriptorOf(cls, span);
      ForgetLazy(cls, descriptor);
      *descriptor = kNoRunBit | layout_.emptyState;
    }
    largeLock_.Enter();
    LargeRecord* record = FindLargeRecord(reinterpret_cast<void*>(range.base));
    KEEL_CHECK_MSG(record != nullptr && record->marker == kGrownRangeMarker, "a grown range without its record");
    record->marker = layout_.freeLargeMarker;
    largeRecords_.Drop(reinterpret_cast<void*>(range.base));
    largeLock_.Leave();
    out[released++] = VirtualBlock{reinterpret_cast<uint8*>(range.base), range.granules};
    // Its marks go with it: those opened as it was used were counted as bookkeeping.
    if (KeepsMarks() && layout_.reserveRange != nullptr) {
      AddShared(descriptorBytes_, -static_cast<int64>(range.markBytesOpen));
    }
    range = GrownRange{};
    --k.grownRanges;
    emptyGrownRanges_.fetch_sub(1, std::memory_order_relaxed);
    grownRangeBytes_.fetch_sub(static_cast<int64>(growthBytes_), std::memory_order_relaxed);
  }
  return released;
}

bool SpanEngine::ReleaseAllEmptyGrowth() {
  if (emptyGrownRanges_.load(std::memory_order_relaxed) == 0) return false;
  bool any = false;
  for (uint32 c = 0; c < classCount_; ++c) {
    // A few at a time, each released outside the lock.
    for (;;) {
      VirtualBlock released[16];
      uint32 count;
      {
        PoolLock::Hold hold(classes_[c].lock);
        count = ReleaseEmptyGrowth(c, released, 16);
      }
      for (uint32 i = 0; i < count; ++i) ReleaseVirtualBlock(&released[i]);
      if (count == 0) break;
      any = true;
    }
  }
  return any;
}

bool SpanEngine::ReleaseForRoom() {
  const int64 grown = grownRangeBytes_.load(std::memory_order_relaxed);
  const int64 kept = keptLargeAddressBytes_.load(std::memory_order_relaxed);
  ReleaseReserve();
  return grownRangeBytes_.load(std::memory_order_relaxed) < grown ||
         keptLargeAddressBytes_.load(std::memory_order_relaxed) < kept;
}

uint64 SpanEngine::LockEntries() const {
  uint64 entries = largeLock_.Entries();
  for (const KeptShard& shard : kept_) entries += shard.lock.Entries();
  for (uint32 c = 0; c < classCount_; ++c) entries += classes_[c].lock.Entries();
  return entries;
}

void SpanEngine::ReleaseSpanRuns(uint32* descriptor) {
  PoolRunNode* first = RunNodeOf(descriptor);
  if (first == nullptr) return;
  // Runs are chained through their second word, the free list through the first.
  PoolRunNode* last = first;
  int64 count = 1;
  while (last->link != 0) {
    PoolRunNode* next = reinterpret_cast<PoolRunNode*>(last->link);
    pool_words::SetFirst(last, next);
    last = next;
    ++count;
  }
  RunNodeOf(descriptor) = nullptr;
  GiveNodes(first, last);
  lockedNodes_.fetch_sub(count, std::memory_order_relaxed);
}

PoolRunNode* SpanEngine::TakeNodes(uint32 count, uint32* taken) {
  ScopedLock hold(nodeLock_);
  if (freeNodes_ == nullptr) {
    PoolRunNode* fresh = static_cast<PoolRunNode*>(TakeBookkeeping(pageBytes_, nodePageBytes_));
    KEEL_CHECK_MSG(fresh != nullptr, "no bookkeeping pages for pool nodes");
    const uint32 perPage = pageBytes_ / sizeof(PoolRunNode);
    for (uint32 i = 0; i < perPage; ++i) pool_words::SetFirst(&fresh[i], i + 1 < perPage ? &fresh[i + 1] : nullptr);
    freeNodes_ = fresh;
  }
  PoolRunNode* first = freeNodes_;
  PoolRunNode* last = first;
  uint32 n = 1;
  for (; n < count; ++n) {
    PoolRunNode* next = static_cast<PoolRunNode*>(pool_words::First(last));
    if (next == nullptr) break;
    last = next;
  }
  freeNodes_ = static_cast<PoolRunNode*>(pool_words::First(last));
  pool_words::SetFirst(last, nullptr);
  *taken = n;
  return first;
}

void SpanEngine::GiveNodes(PoolRunNode* first, PoolRunNode* last) {
  ScopedLock hold(nodeLock_);
  pool_words::SetFirst(last, freeNodes_);
  freeNodes_ = first;
}

PoolRunNode* SpanEngine::TakeRunNode() {
  uint32 taken = 0;
  PoolRunNode* node = TakeNodes(1, &taken);
  lockedNodes_.fetch_add(1, std::memory_order_relaxed);
  return node;
}

void SpanEngine::RefillSpareNodes(PoolThreadCache* cache) {
  uint32 taken = 0;
  cache->spareNodes = TakeNodes(kNodeBatch, &taken);
  cache->spareCount = taken;
}

void SpanEngine::TrimSpareNodes(PoolThreadCache* cache) {
  PoolRunNode* first = cache->spareNodes;
  PoolRunNode* last = first;
  for (uint32 i = 1; i < kNodeBatch; ++i) last = static_cast<PoolRunNode*>(pool_words::First(last));
  cache->spareNodes = static_cast<PoolRunNode*>(pool_words::First(last));
  cache->spareCount -= kNodeBatch;
  GiveNodes(first, last);
}

void SpanEngine::ReturnChain(void* chain, uint32 cls) {
  // The chain is this thread's alone: each batch is walked before the lock is taken, so that
  // its elements' lines (read here for their links, written below as runs or run nodes) come
  // over while no other thread waits for the lock. A list's link to the next list is read with
  // its first element, before that element's words change.
  void* elements[kChainBatch];
  void* element = chain;
  void* nextList = chain != nullptr ? reinterpret_cast<void*>(pool_words::Second(chain)) : nullptr;
  while (element != nullptr) {
    uint32 count = 0;
    while (count < kChainBatch && element != nullptr) {
      elements[count++] = element;
      element = pool_words::First(element);
      if (element == nullptr && nextList != nullptr) {
        element = nextList;
        nextList = reinterpret_cast<void*>(pool_words::Second(element));
      }
    }
    if (!detached_) {
      for (uint32 i = 0; i < count; ++i) PrefetchRecords(elements[i], cls);
    }
    bool decommit;
    SlowTick tick;
    {
      PoolLock::Hold hold(classes_[cls].lock);
      // Held frees go first: a span whose other blocks come back here empties as it should.
      if (classes_[cls].heldCount != 0) ReturnHeld(cls, tick);
      for (uint32 i = 0; i < count; ++i) {
        if (detached_) {
          PoolRunNode* node = static_cast<PoolRunNode*>(elements[i]);
          KEEL_CHECK_MSG(node->block != nullptr, "a cache node without a block");
          FreeOneBlock(node->block, fast_[cls].blockSize, cls, node, tick);
        } else {
          FreeOneBlock(elements[i], fast_[cls].blockSize, cls, nullptr, tick);
        }
      }
      decommit = HasDueDecommits(cls);
    }
    AfterLocked(cls, decommit, tick);
  }
}

void SpanEngine::TopUpCache(PoolThreadCache* cache, ThreadCacheEntry& entry, uint32 cls,
                            uint32* span, uint32** descriptor, void** block, SlowTick& tick) {
  EngineClass& k = classes_[cls];
  const uint32 limit = fast_[cls].listLimit;
  bool further = false;
  for (uint32 i = 0; i < layout_.cacheFillBlocks; ++i) {
    if (further && entry.count + 1 >= limit) return;
    if ((**descriptor & kNoRunBit) != 0) {
      // A span of few blocks is out: spans committed already (partly used, or waiting in the
      // reserve) fill the main list up to one below full, so that such classes take their lock
      // less often.
      if (entry.bundleHead != nullptr || entry.count + 1 >= limit) return;
      further = true;
      k.spansFull.SetBit(*span);
      uint32 next = k.spansFull.FindFirstClear();
      uint32* d = next != LevelBitmap::kNone ? GetSpanDescriptor(cls, next) : StartSpan(cls, &next, tick, true);
      if (d == nullptr) return;
      *span = next;
      *descriptor = d;
    }
    if (!PushCached(cache, entry, *block, limit)) return;
    *block = TakeBlockFromSpan(cls, *span, *descriptor);
  }
}

bool SpanEngine::FitAlignedClass(uint64& size, uint32 alignment) const {
  if (IsPooledRequest(size, alignment)) return true;
  if (!layout_.poolOverAligned || alignment > pooledAlignmentLimit_) return false;
  const uint64 rounded = RoundUp(size, alignment);
  if (rounded > largestPooled_ || rounded < size) return false;
  uint32 cls = ClassOfSize(rounded);
  while (fast_[cls].blockSize % alignment != 0) {
    ++cls;
    KEEL_CHECK_MSG(cls < classCount_, "no class suits an over-aligned request");
  }
  size = fast_[cls].blockSize;
  return true;
}

void* SpanEngine::AllocateSlow(uint64 size, uint32 alignment) {
  void* block = TryAllocateSlow(size, alignment);
  if (KEEL_UNLIKELY(block == nullptr)) OutOfMemoryReport(size, alignment);
  return block;
}

void* SpanEngine::TryAllocateSlow(uint64 size, uint32 alignment) {
  KEEL_CHECK_MSG((alignment & (alignment - 1)) == 0, "an alignment must be a power of two");
  const bool overAligned = !IsPooledRequest(size, alignment);
  if (overAligned && !FitAlignedClass(size, alignment)) return AllocateLarge(size, alignment);
  const uint32 cls = classOfSize_[(size + minAlignment_ - 1) >> alignmentShift_];
  const uint32 blockSize = fast_[cls].blockSize;
  KEEL_CHECK(blockSize >= size);
  PoolThreadCache* cache = CurrentCache();
  ThreadCacheEntry* entry = nullptr;
  if (cache != nullptr) {
    entry = &cache->Entries()[cls];
    // An over-aligned request has not been through the inline pop, bundle included.
    if (overAligned && entry->head == nullptr && entry->bundleHead != nullptr) {
      MoveBundleToMain(*entry);
    }
    if (entry->head != nullptr || caches_.RefillFromExchange(*entry, cls)) {
      void* block = PopCached(cache, *entry, cls);
      CountAllocation(cache, cls, size);
      cache->AddBytes(blockSize);
      return block;
    }
  }
  void* block = nullptr;
  // A class refused room to grow (or a span) is tried once more after what the pools keep
  // unused went back: under a limit of address space another class's empty ranges may hold it.
  for (bool retry = growthBytes_ != 0;; retry = false) {
    bool decommit;
    SlowTick tick;
    {
      PoolLock::Hold hold(classes_[cls].lock);
      block = AllocateLocked(cls, size, cache, entry, tick);
      decommit = HasDueDecommits(cls);
    }
    AfterLocked(cls, decommit, tick);
    if (block != nullptr || !retry || !ReleaseForRoom()) break;
  }
  if (block == nullptr && layout_.fullClassToLarge) return AllocateLarge(size, alignment);
  return block;
}

void* SpanEngine::AllocateLocked(uint32 cls, uint64 size, PoolThreadCache* cache, ThreadCacheEntry* entry,
                                 SlowTick& tick) {
  EngineClass& k = classes_[cls];
  if (k.heldCount != 0) ReturnHeld(cls, tick);
  uint32 span = k.spansFull.FindFirstClear();
  uint32* descriptor = nullptr;
  if (span != LevelBitmap::kNone) {
    descriptor = GetSpanDescriptor(cls, span);
  } else {
    descriptor = StartSpan(cls, &span, tick);
  }
  if (descriptor == nullptr) return nullptr;
  void* block = TakeBlockFromSpan(cls, span, descriptor);
  CountAllocation(cache, cls, size);
  AddShared(lockedPathBytes_, fast_[cls].blockSize);
  if (entry != nullptr) TopUpCache(cache, *entry, cls, &span, &descriptor, &block, tick);
  // The top-up marks every span it leaves full, and may end on one.
  if ((*descriptor & kNoRunBit) != 0 && !k.spansFull.IsBitSet(span)) k.spansFull.SetBit(span);
  // The top-up's blocks wait in the cache; the last one taken is the caller's.
  if (layout_.useThreadCaches) MarkHandedOut(block, cls);
  return block;
}

void SpanEngine::FreeSlow(void* block) {
  const uint64 cls64 = ClassOfPointer(block);
  if (cls64 < classCount_) {
    FreePooled(block, static_cast<uint32>(cls64));
    return;
  }
  if (block == nullptr) return;
  uint32 grown = 0;
  if (GrownClassOf(block, &grown)) {
    FreePooled(block, grown);
    return;
  }
  FreeLarge(block);
}

void SpanEngine::FreePooled(void* block, uint32 cls) {
  {
    const uint32 blockSize = fast_[cls].blockSize;
    if (PoolThreadCache* cache = CurrentCache()) {
      ThreadCacheEntry& entry = cache->Entries()[cls];
      TakeFreeable(block, cls);
      void* setAside = caches_.PushSpilling(entry, cls, ElementFor(cache, block), fast_[cls].listLimit, 0);
      CountFree(cache, cls);
      cache->AddBytes(-static_cast<int64>(blockSize));
      if (setAside != nullptr) ReturnChain(setAside, cls);
      return;
    }
    bool decommit;
    bool returned = true;
    SlowTick tick;
    // The span's records were last written on other threads as a rule: on their way while the
    // lock is taken.
    if (holdFrees_) PrefetchRecords(block, cls);
    {
      PoolLock::Hold hold(classes_[cls].lock);
      // Taken in one step, as the cached paths take it without the lock, so that of two frees
      // of one block at once the second is refused too; before the span's records are read,
      // so that a block whose span emptied since its first free is refused as any other. An
      // address that is no block start changes no mark and is refused as the span's records
      // refuse it.
      if (IsClassBlockStart(block, cls) && layout_.useThreadCaches) TakeHandedOut(block, cls);
      if (holdFrees_) {
        returned = HoldFree(block, cls, tick);
      } else {
        FreeOneBlock(block, blockSize, cls, nullptr, tick);
      }
      CountFree(nullptr, cls);
      AddShared(lockedPathBytes_, -static_cast<int64>(blockSize));
      decommit = HasDueDecommits(cls);
    }
    // A free only held changed no span: nothing to decommit, and the reserves age at the next.
    if (returned) AfterLocked(cls, decommit, tick);
  }
}

void SpanEngine::TakeFreeable(const void* block, uint32 cls) const {
  KEEL_CHECK_MSG(IsClassBlockStart(block, cls), kNoBlockStart);
  if (layout_.useThreadCaches) TakeHandedOut(block, cls);
}

void SpanEngine::TakeHandedOut(const void* block, uint32 cls) const {
  KEEL_CHECK_MSG(MarkOf(block, cls).exchange(0, std::memory_order_relaxed) != 0, kBlockFreedTwice);
}

void SpanEngine::CheckHandedOut(const void* block, uint32 cls) const {
  if (layout_.useThreadCaches) KEEL_CHECK_MSG(IsHandedOut(block, cls), kBlockFreedTwice);
}

void* SpanEngine::Reallocate(void* block, uint64 newSize, uint32 alignment) {
  PoolThreadCache* cache = CurrentCache();
  if (cache != nullptr) {
    const uint64 cls = ClassOfPointer(block);
    if (cls < classCount_ || block == nullptr) {
      uint64 pooledSize = newSize;
      if (FitAlignedClass(pooledSize, alignment)) {
        return ReallocateCached(cache, block, cls, pooledSize, alignment);
      }
    }
  }
  return ReallocateSlow(block, newSize, alignment);
}

// The cache path of a reallocation: newSize is pooled (an over-aligned request already has its
// class's block size), block is pooled or null.
void* SpanEngine::ReallocateCached(PoolThreadCache* cache, void* block, uint64 cls, uint64 newSize,
                                   uint32 alignment) {
  const uint64 align = alignment > minAlignment_ ? alignment : minAlignment_;
  ThreadCacheEntry* entries = cache->Entries();
  uint32 oldSize = 0;
  if (block != nullptr) {
    // An address the cache must not take goes where it is refused.
    if (!IsBlockStart(block, cls) || !IsHandedOut(block, cls)) return ReallocateSlow(block, newSize, alignment);
    oldSize = fast_[cls].blockSize;
    if (newSize != 0 && oldSize >= newSize && reinterpret_cast<uint64>(block) % align == 0 &&
        (cls == 0 || fast_[cls - 1].blockSize < newSize)) {
      CountAllocation(cache, static_cast<uint32>(cls), newSize);
      CountFree(cache, static_cast<uint32>(cls));
      return block;
    }
    if (entries[cls].count >= fast_[cls].listLimit && entries[cls].bundleHead != nullptr) {
      return ReallocateSlow(block, newSize, alignment);
    }
  }
  void* result = nullptr;
  if (newSize != 0) {
    const uint32 newClass = classOfSize_[(newSize + minAlignment_ - 1) >> alignmentShift_];
    ThreadCacheEntry& entry = entries[newClass];
    if (entry.head == nullptr && entry.bundleHead != nullptr) MoveBundleToMain(entry);
    if (entry.head == nullptr) return ReallocateSlow(block, newSize, alignment);
    result = PopCached(cache, entry, newClass);
    CountAllocation(cache, newClass, newSize);
    cache->AddBytes(fast_[newClass].blockSize);
    if (block == nullptr) return result;
    std::memcpy(result, block, oldSize < newSize ? oldSize : newSize);
  } else if (block == nullptr) {
    return nullptr;
  }
  // Taken before the block's words are written: a free of it at once on another thread is
  // refused, or this is.
  TakeHandedOut(block, static_cast<uint32>(cls));
  ThreadCacheEntry& old = entries[cls];
  if (old.count >= fast_[cls].listLimit) MoveMainToBundle(old);
  PushBlock(old, ElementFor(cache, block), 0);
  CountFree(cache, static_cast<uint32>(cls));
  cache->AddBytes(-static_cast<int64>(oldSize));
  return result;
}

void* SpanEngine::ReallocateSlow(void* block, uint64 newSize, uint32 alignment) {
  if (newSize == 0) {
    FreeSlow(block);
    return nullptr;
  }
  KEEL_CHECK_MSG((alignment & (alignment - 1)) == 0, "an alignment must be a power of two");
  KEEL_CHECK_MSG(layout_.maxReallocAlignment == 0 || alignment <= layout_.maxReallocAlignment,
                 "a reallocation alignment above the limit");
  const uint64 align = alignment > minAlignment_ ? alignment : minAlignment_;
  uint64 cls = ClassOfPointer(block);
  uint32 grown = 0;
  if (cls >= classCount_ && block != nullptr && GrownClassOf(block, &grown)) cls = grown;
  if (cls < classCount_) {
    KEEL_CHECK_MSG(IsClassBlockStart(block, static_cast<uint32>(cls)), kNoBlockStart);
    // A block that is not handed out is no one's to keep or move: that is a block freed twice.
    CheckHandedOut(block, static_cast<uint32>(cls));
    const uint32 blockSize = fast_[cls].blockSize;
    const bool alignedEnough =
        layout_.poolOverAligned ? reinterpret_cast<uint64>(block) % align == 0 : alignment <= minAlignment_;
    if (alignedEnough && blockSize >= newSize && (cls == 0 || fast_[cls - 1].blockSize < newSize)) {
      CountAllocation(nullptr, static_cast<uint32>(cls), newSize);
      CountFree(nullptr, static_cast<uint32>(cls));
      return block;
    }
    void* moved = AllocateSlow(newSize, alignment);
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, block, blockSize < newSize ? blockSize : newSize);
    FreeSlow(block);
    return moved;
  }
  if (block == nullptr) return AllocateSlow(newSize, alignment);
  return ReallocateLarge(block, newSize, alignment);
}

uint64 SpanEngine::RoundedBlockSize(uint64 size, uint32 alignment) const {
  if (IsPooledRequest(size, alignment)) return ClassBlockSize(ClassOfSize(size));
  const uint64 unit = alignment > pageBytes_ ? alignment : pageBytes_;
  const uint64 rounded = RoundUp(size, unit);
  KEEL_CHECK_MSG(rounded >= size, "a rounded block size overflows");
  return rounded;
}

bool SpanEngine::BlockSizeOf(void* block, uint64* outSize) {
  const uint64 cls = ClassOfPointer(block);
  if (cls < classCount_) {
    *outSize = fast_[cls].blockSize;
    return true;
  }
  if (block == nullptr) return false;
  uint32 grown = 0;
  if (GrownClassOf(block, &grown)) {
    *outSize = fast_[grown].blockSize;
    return true;
  }
  largeLock_.Enter();
  LargeRecord* record = FindLargeRecord(block);
  if (record == nullptr) ReportUnknownBlock(block);
  KEEL_CHECK(record->committed >= record->requested);
  *outSize = record->committed;
  largeLock_.Leave();
  return true;
}

// Large blocks.

void* SpanEngine::TakeRecordPages(void* self, uint64 bytes) {
  SpanEngine* engine = static_cast<SpanEngine*>(self);
  return engine->TakeBookkeeping(bytes, engine->descriptorBytes_);
}

void* SpanEngine::TakeNodePages(void* self, uint64 bytes) {
  SpanEngine* engine = static_cast<SpanEngine*>(self);
  return engine->TakeBookkeeping(bytes, engine->bucketBytes_);
}

SpanEngine::LargeRecord* SpanEngine::FindOrInsertLargeRecord(const void* block) {
  bool fresh = false;
  LargeRecord* record = largeRecords_.FindOrInsert(block, &fresh);
  if (record == nullptr) return nullptr;
  // The window's records stay while a reservation based in it is live or kept.
  largeRecords_.Hold(block);
  if (record->marker != layout_.freeLargeMarker) ReportWrongMarker(record->marker, layout_.freeLargeMarker);
  record->marker = layout_.liveLargeMarker;
  return record;
}

bool SpanEngine::Owns(const void* block) {
  if (ClassOfPointer(block) < classCount_) return true;
  if (block == nullptr) return false;
  uint32 grown = 0;
  if (GrownClassOf(block, &grown)) return true;
  ScopedLock hold(largeLock_.Uncounted());
  const LargeRecord* record = FindLargeRecord(block);
  return record != nullptr && record->marker == layout_.liveLargeMarker;
}

SpanEngine::LargeRecord* SpanEngine::LiveLargeRecord(const void* block) {
  LargeRecord* record = FindLargeRecord(block);
  if (record == nullptr) ReportUnknownBlock(block);
  if (record->marker != layout_.liveLargeMarker) ReportWrongMarker(record->marker, layout_.liveLargeMarker);
  return record;
}

void* SpanEngine::AllocateLarge(uint64 size, uint32 alignment) {
  const uint64 align = alignment > minAlignment_ ? alignment : minAlignment_;
  KEEL_CHECK_MSG(IsPowerOfTwo(align), "an alignment must be a power of two");
  // A zero-byte request that must be a large block is served as one byte.
  const uint64 request = size == 0 ? 1 : size;
  const uint64 rounded = layout_.roundLargeRequest ? RoundUp(request, align) : request;
  uint64 committed = RoundUp(rounded, pageBytes_);
  if (rounded < request || committed < rounded) return nullptr;
  VirtualBlock reservation;
  bool kept = false;
  if (layout_.keptLargeBlocks != 0) kept = TakeKeptLarge(committed, align, &reservation);
  LargeRecord* record = nullptr;
  if (kept) {
    // A kept block had a record before: no insert, so the record lock is not needed.
    record = FindLargeRecord(reservation.base);
    KEEL_CHECK_MSG(record != nullptr, "a kept large block without its record");
    if (record->marker != layout_.freeLargeMarker) ReportWrongMarker(record->marker, layout_.freeLargeMarker);
    record->marker = layout_.liveLargeMarker;
  } else {
    // A refusal may be for the address space the kept blocks hold: they go back, and the
    // request is tried once more.
    for (bool retry = true;; retry = false) {
      if (layout_.reserveLarge != nullptr) {
        uint32 granules = 0;
        reservation.base = static_cast<uint8*>(layout_.reserveLarge(
            layout_.reserveContext, request, static_cast<uint32>(align), &committed, &granules));
        reservation.granules = granules;
      } else {
        // Handed out whole: refused where malloc would refuse the same size.
        ReserveReadWriteBlock(&reservation, committed, align, ReservationCharge::kWhole);
      }
      if (reservation.base != nullptr || !retry || !(growthBytes_ != 0 ? ReleaseForRoom() : ReleaseKeptLarge())) break;
    }
    if (reservation.base == nullptr) return nullptr;
    if (reinterpret_cast<uint64>(reservation.base) % align != 0) {
      KEEL_LOG_FATAL(MemoryLog, u"Large block reservation misaligned: alignment %llu, base %p.",
                     static_cast<unsigned long long>(align), reservation.base);
    }
    KEEL_CHECK_MSG(ClassOfPointer(reservation.base) >= classCount_, "a large block inside a class range");
    largeLock_.Enter();
    record = FindOrInsertLargeRecord(reservation.base);
    largeLock_.Leave();
    if (record == nullptr) {
      ReleaseLarge(reservation, false);
      return nullptr;
    }
  }
  AddShared(largeRequestedBytes_, static_cast<int64>(rounded));
  AddShared(largeCommittedBytes_, static_cast<int64>(committed));
  record->requested = rounded;
  record->granules = reservation.granules;
  record->committed = committed;
  KEEL_CHECK(record->committed >= rounded && record->committed >= layout_.tablePageBytes);
  AgeReserves();
  return reservation.base;
}

void SpanEngine::FreeLarge(void* block) {
  KeptLargeChanges changes;
  SlowTick tick;
  {
    // The record is the freeing thread's, read and changed before the kept lock is taken.
    LargeRecord* record = LiveLargeRecord(block);
    AddShared(largeRequestedBytes_, -static_cast<int64>(record->requested));
    AddShared(largeCommittedBytes_, -static_cast<int64>(record->committed));
    KEEL_CHECK(record->committed >= record->requested);
    VirtualBlock reservation;
    reservation.base = static_cast<uint8*>(block);
    reservation.granules = record->granules;
    record->marker = layout_.freeLargeMarker;
    // The engine's own reservations are open throughout; an owner's as far as it committed,
    // unless it says they are open too.
    const uint64 whole = uint64{record->granules} * VirtualReserveGranularity();
    const bool open = layout_.reserveLarge == nullptr || layout_.largeReservationsOpen;
    const KeptLargeBlocks::Block freed{reservation.base, open ? whole : record->committed,
                                       idleTicks_ != 0 ? Now(tick) : 0, reservation.granules,
                                       KeptLargeBlocks::Pages::kResident};
    bool keep = layout_.keptLargeBlocks != 0 && whole <= layout_.keptLargeBytes;
    if (keep) {
      KeptShard& shard = kept_[KeptShardOfThread()];
      PoolLock::Hold hold(shard.lock);
      keep = KeepLarge(shard, freed, &changes);
    }
    if (!keep) {
      changes.release[changes.releaseCount++] = reservation;
    }
  }
  ApplyKeptChanges(&changes);
  AgeReservesAt(tick);
}

uint32 SpanEngine::KeptShardOfThread() {
  // Threads take the lists in turn, the first time they keep or look for a block.
  if (t_keptShard == 0) t_keptShard = 1 + g_nextKeptShard.fetch_add(1, std::memory_order_relaxed) % kKeptShards;
  return t_keptShard - 1;
}

bool SpanEngine::TakeKeptLarge(uint64 committed, uint64 align, VirtualBlock* out) {
  const uint64 granule = VirtualReserveGranularity();
  const uint64 granules = (committed + granule - 1) / granule;
  if (granules > ~uint32{0}) return false;
  const uint32 own = KeptShardOfThread();
  for (uint32 i = 0; i < kKeptShards; ++i) {
    KeptShard& shard = kept_[(own + i) % kKeptShards];
    if (shard.count.load(std::memory_order_relaxed) == 0) continue;
    PoolLock::Hold hold(shard.lock);
    const uint32 index = shard.blocks.Find(static_cast<uint32>(granules), committed, align);
    if (index == KeptLargeBlocks::kNone) continue;
    *out = DropKept(shard, index);
    return true;
  }
  return false;
}

VirtualBlock SpanEngine::DropKept(KeptShard& shard, uint32 index) {
  const KeptLargeBlocks::Block block = shard.blocks.Remove(index);
  const int64 bytes = static_cast<int64>(shard.blocks.ReservationBytes(block));
  if (block.pages == KeptLargeBlocks::Pages::kLazy) {
    lazyBytes_.fetch_sub(static_cast<int64>(block.usable), std::memory_order_relaxed);
  } else if (block.pages == KeptLargeBlocks::Pages::kResident) {
    keptLargeBytes_.fetch_sub(bytes, std::memory_order_relaxed);
  }
  keptLargeAddressBytes_.fetch_sub(bytes, std::memory_order_relaxed);
  keptLargeCount_.fetch_sub(1, std::memory_order_relaxed);
  shard.count.store(shard.blocks.Count(), std::memory_order_relaxed);
  return VirtualBlock{block.base, block.granules};
}

void SpanEngine::DetachKept(KeptShard& shard, uint32 index, KeptLargeChanges* changes) {
  const KeptLargeBlocks::Block& block = shard.blocks.At(index);
  if (block.pages == KeptLargeBlocks::Pages::kResident) {
    keptLargeBytes_.fetch_sub(static_cast<int64>(shard.blocks.ReservationBytes(block)), std::memory_order_relaxed);
  }
  shard.blocks.Detach(index, &changes->decommits);
}

namespace {

// Adds amount to a total shared by every kept list unless that would take it over limit.
bool ClaimWithin(std::atomic<int64>& total, int64 amount, int64 limit) {
  int64 now = total.load(std::memory_order_relaxed);
  while (now + amount <= limit) {
    if (total.compare_exchange_weak(now, now + amount, std::memory_order_relaxed)) return true;
  }
  return false;
}

}  // namespace

bool SpanEngine::KeepLarge(KeptShard& shard, const KeptLargeBlocks::Block& block, KeptLargeChanges* changes) {
  using Pages = KeptLargeBlocks::Pages;
  KeptLargeBlocks& kept = shard.blocks;
  const int64 bytes = static_cast<int64>(kept.ReservationBytes(block));
  const int64 addressLimit = static_cast<int64>(layout_.keptLargeAddressBytes);
  if (bytes > addressLimit) return false;
  changes->shard = static_cast<uint32>(&shard - kept_);
  // Room by count and by reservation bytes in the totals: the oldest of this list go back,
  // those without their pages first, as far as one call gives back. Where the others hold
  // the room, or this one's blocks are having their pages given back, the block goes back.
  for (;;) {
    if (ClaimWithin(keptLargeCount_, 1, kept.Capacity())) {
      if (ClaimWithin(keptLargeAddressBytes_, bytes, addressLimit)) break;
      keptLargeCount_.fetch_sub(1, std::memory_order_relaxed);
    }
    uint32 oldest = kept.Oldest(Pages::kReleased);
    if (oldest == KeptLargeBlocks::kNone) oldest = kept.Oldest(Pages::kLazy);
    if (oldest == KeptLargeBlocks::kNone) oldest = kept.Oldest(Pages::kResident);
    if (oldest == KeptLargeBlocks::kNone || changes->releaseCount == KeptLargeChanges::kMaxReleases - 1) return false;
    changes->release[changes->releaseCount++] = DropKept(shard, oldest);
  }
  const uint32 index = kept.Add(block);
  KEEL_CHECK_MSG(index != KeptLargeBlocks::kNone, "no room for a kept large block");
  shard.count.store(kept.Count(), std::memory_order_relaxed);
  // Pages by bytes: the oldest of this list that keep theirs give them back and keep their
  // reservation; where the others hold the bytes, the new one gives its pages back too.
  while (!ClaimWithin(keptLargeBytes_, bytes, static_cast<int64>(layout_.keptLargeBytes))) {
    const uint32 oldest = kept.Oldest(Pages::kResident);
    if (oldest == index) {
      kept.Detach(index, &changes->decommits);  // its bytes were never claimed
      break;
    }
    DetachKept(shard, oldest, changes);
  }
  return true;
}

void SpanEngine::DetachAged(KeptShard& shard, KeptLargeBlocks::Pages pages, uint64 before, KeptLargeChanges* changes) {
  KeptLargeBlocks& kept = shard.blocks;
  for (uint32 oldest = kept.Oldest(pages); oldest != KeptLargeBlocks::kNone && kept.At(oldest).since <= before;
       oldest = kept.Oldest(pages)) {
    DetachKept(shard, oldest, changes);
  }
}

void SpanEngine::ApplyKeptChanges(KeptLargeChanges* changes) {
  using Pages = KeptLargeBlocks::Pages;
  KeptShard& shard = kept_[changes->shard];
  KeptLargeBlocks& kept = shard.blocks;
  // The detached blocks are this thread's until they are listed again: read without the lock.
  // Only what may be used goes back: an owner's reservation may be open no further.
  // Of the blocks with their pages, the first that fit the bound give them back lazily.
  uint32 lazily = 0;
  bool room = !changes->atOnce && layout_.lazyDecommitBytes != 0;
  for (uint32 i = changes->decommits; i != KeptLargeBlocks::kNone; i = kept.NextDetached(i)) {
    const KeptLargeBlocks::Block& k = kept.At(i);
    if (k.pages != Pages::kResident) {
      OsDecommitPages(k.base, k.usable);
    } else if (room && ChargeLazy(k.usable)) {
      OsDecommitPagesLazily(k.base, k.usable);
      ++lazily;
    } else {
      room = false;
      OsDecommitPages(k.base, k.usable);
    }
  }
  if (changes->decommits != KeptLargeBlocks::kNone) {
    const uint64 now = idleTicks_ != 0 ? ReadPerformanceCounter() : 0;
    PoolLock::Hold hold(shard.lock);
    for (uint32 i = changes->decommits; i != KeptLargeBlocks::kNone;) {
      const uint32 next = kept.NextDetached(i);
      const KeptLargeBlocks::Block& k = kept.At(i);
      Pages freed = Pages::kReleased;
      if (k.pages != Pages::kResident) {
        if (k.pages == Pages::kLazy) lazyBytes_.fetch_sub(static_cast<int64>(k.usable), std::memory_order_relaxed);
      } else if (lazily != 0) {
        freed = Pages::kLazy;
        --lazily;
      }
      kept.Reattach(i, freed, now);
      i = next;
    }
  }
  for (uint32 i = 0; i < changes->releaseCount; ++i) ReleaseLarge(changes->release[i]);
}

void SpanEngine::GiveBackRecordPages(bool waitForLock) {
  // A few windows a hold, so that the lock's other users wait for a few calls at most.
  constexpr uint32 kWindowsAHold = 64;
  while (largeRecords_.EmptyWindows() != 0) {
    Lock& lock = largeLock_.Uncounted();
    if (waitForLock) {
      lock.Enter();
    } else if (!lock.TryEnter()) {
      return;
    }
    largeRecords_.GiveBackEmpty(kWindowsAHold);
    lock.Leave();
  }
}

bool SpanEngine::ReleaseKeptLarge() {
  if (layout_.keptLargeBlocks == 0) return false;
  bool any = false;
  // A few at a time, each given back outside the lock.
  for (uint32 s = 0; s < kKeptShards; ++s) {
    KeptShard& shard = kept_[s];
    for (;;) {
      KeptLargeChanges changes;
      changes.shard = s;
      {
        PoolLock::Hold hold(shard.lock);
        while (changes.releaseCount < KeptLargeChanges::kMaxReleases) {
          uint32 oldest = KeptLargeBlocks::kNone;
          for (uint32 p = 0; p < KeptLargeBlocks::kPageStates && oldest == KeptLargeBlocks::kNone; ++p) {
            oldest = shard.blocks.Oldest(static_cast<KeptLargeBlocks::Pages>(p));
          }
          if (oldest == KeptLargeBlocks::kNone) break;
          changes.release[changes.releaseCount++] = DropKept(shard, oldest);
        }
      }
      if (changes.releaseCount == 0) break;
      any = true;
      ApplyKeptChanges(&changes);
    }
  }
  return any;
}

void SpanEngine::ReleaseLarge(VirtualBlock reservation, bool recorded) {
  // Its record was last changed without the record lock: passing through it orders that change
  // before the insert of whichever thread the system gives the address to next.
  largeLock_.Uncounted().Enter();
  if (recorded) largeRecords_.Drop(reservation.base);
  largeLock_.Uncounted().Leave();
  if (layout_.releaseLarge != nullptr) {
    layout_.releaseLarge(layout_.reserveContext, reservation);
  } else {
    ReleaseVirtualBlock(&reservation);
  }
}

void* SpanEngine::ReallocateLarge(void* block, uint64 newSize, uint32 alignment) {
  largeLock_.Enter();
  LargeRecord* record = LiveLargeRecord(block);
  KEEL_CHECK(record->committed >= record->requested);
  const uint64 align = alignment > minAlignment_ ? alignment : minAlignment_;
  const bool staysLarge = newSize > largestPooled_ || alignment > pooledAlignmentLimit_;
  if (record->committed >= newSize && staysLarge && reinterpret_cast<uint64>(block) % align == 0 &&
      RoundUp(newSize, pageBytes_) >= record->committed) {
    AddShared(largeRequestedBytes_, static_cast<int64>(newSize) - static_cast<int64>(record->requested));
    record->requested = newSize;
    largeLock_.Leave();
    return block;
  }
  // Every committed byte was the caller's (BlockSizeOf answers them), so a move keeps them.
  const uint64 kept = record->committed;
  largeLock_.Leave();
  void* moved = AllocateSlow(newSize, alignment);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, block, kept < newSize ? kept : newSize);
  FreeSlow(block);
  return moved;
}

// Thread caches.

void SpanEngine::OnThreadStart() {
  if (layout_.useThreadCaches) caches_.OnThreadStart();
}

PoolThreadCache* SpanEngine::GetOrCreateThreadCache() { return caches_.GetOrCreate(); }

void SpanEngine::FlushThreadCache() { caches_.FlushCurrent(); }

void SpanEngine::OnTaskCompleted() { caches_.OnTaskCompleted(); }

int64 SpanEngine::BytesInUse() {
  return caches_.BytesInUse() + lockedPathBytes_.load(std::memory_order_relaxed);
}

int64 SpanEngine::NodeBytes() {
  if (!detached_) return 0;
  const int64 nodes = caches_.NodesInUse() + lockedNodes_.load(std::memory_order_relaxed);
  return nodes * static_cast<int64>(sizeof(PoolRunNode));
}

SpanEngine::SpanFigures SpanEngine::GetSpanFigures(uint32 cls) {
  KEEL_CHECK(cls < classCount_);
  ScopedLock hold(classes_[cls].lock.Uncounted());
  const EngineClass& k = classes_[cls];
  SpanFigures f;
  f.touched = k.spansTouched;
  // Spans waiting in the reserve or for their decommit are committed, not in use.
  // The spans of slots without a range are marked taken, not in use.
  uint32 noRange = 0;
  for (uint32 slot = 0; slot < k.treeSlots; ++slot) {
    const uint32 first = k.spanCount + slot * k.spansPerGrowth;
    if (k.growth[slot].base != 0 || first >= k.spansTouched) continue;
    noRange += k.spansTouched - first < k.spansPerGrowth ? k.spansTouched - first : k.spansPerGrowth;
  }
  f.inUse = k.spansInUse.CountSetBits(k.spansTouched) - noRange - k.reserve[0].count - k.reserve[1].count -
            k.decommits.count - k.lazyDecommits.count;
  f.grownRanges = k.grownRanges;
  f.partial = k.spansTouched - k.spansFull.CountSetBits(k.spansTouched);
  f.highWaterBytes = k.highWaterBytes;
  return f;
}

bool SpanEngine::IsSpanCommitted(uint32 cls, uint32 span) {
  KEEL_CHECK(cls < classCount_);
  ScopedLock hold(classes_[cls].lock.Uncounted());
  return classes_[cls].spansInUse.IsBitSet(span);
}

SpanEngine::ClassStatistics SpanEngine::Counters(uint32 cls) {
  KEEL_CHECK(cls < classCount_);
  const ThreadCacheSet::ClassSums cached = caches_.SumClass(cls);
  return ClassStatistics{counters_[cls].requestedBytes.load(std::memory_order_relaxed) + cached.requestedBytes,
                         counters_[cls].allocationCount.load(std::memory_order_relaxed) + cached.allocationCount,
                         counters_[cls].freeCount.load(std::memory_order_relaxed) + cached.freeCount};
}

SpanEngine::Figures SpanEngine::GetFigures() const {
  Figures f;
  f.lockedPathBytes = lockedPathBytes_.load(std::memory_order_relaxed);
  f.committedSpanBytes = committedSpanBytes_.load(std::memory_order_relaxed);
  f.reservedSpanBytes = reservedSpanBytes_.load(std::memory_order_relaxed);
  f.keptLargeBytes = keptLargeBytes_.load(std::memory_order_relaxed);
  f.keptLargeAddressBytes = keptLargeAddressBytes_.load(std::memory_order_relaxed);
  f.lazyBytes = lazyBytes_.load(std::memory_order_relaxed);
  f.largeRequestedBytes = largeRequestedBytes_.load(std::memory_order_relaxed);
  f.largeCommittedBytes = largeCommittedBytes_.load(std::memory_order_relaxed);
  // Record pages given back are no longer held.
  f.descriptorBytes = descriptorBytes_.load(std::memory_order_relaxed) -
                      static_cast<int64>(largeRecords_.BytesGivenBack());
  f.bucketBytes = bucketBytes_.load(std::memory_order_relaxed);
  f.treeBytes = treeBytes_.load(std::memory_order_relaxed);
  f.cacheBytes = cacheBytes_.load(std::memory_order_relaxed);
  f.nodePageBytes = nodePageBytes_.load(std::memory_order_relaxed);
  f.spanCommits = spanCommits_.load(std::memory_order_relaxed);
  f.spanDecommits = spanDecommits_.load(std::memory_order_relaxed);
  f.lookups = lookups_.load(std::memory_order_relaxed);
  f.lookupSteps = lookupSteps_.load(std::memory_order_relaxed);
  f.grownRangeBytes = grownRangeBytes_.load(std::memory_order_relaxed);
  f.spanDecommitCalls = decommitCalls_.load(std::memory_order_relaxed);
  return f;
}

}  // namespace keel
