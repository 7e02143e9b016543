/*
 * Configures one SpanEngine as the process's pooled allocator with 74 size classes, and reports on
 * it. Both ways of building the pool end in the private constructor, which claims a process-wide
 * flag, fills the class table, copies the header's limits into a layout and hands that to the
 * engine. TryCreate turns a refused reservation into null and frees the flag again. Releasing
 * memory and collecting figures are then thin calls on the same engine, while DumpStatistics
 * derives its per-class numbers here from raw counters.
 */
#include "keel/memory/pools/range_pool_allocator.h"

#include <atomic>

#include "keel/memory/pools/pool_flush_broadcast.h"
#include "keel/memory/pools/pool_statistics_output.h"

namespace keel {

// constinit makes the compiler reject a dynamic initializer, so the limit already holds its value
// when static constructors elsewhere run.
constinit std::atomic<float> flushTimeWarningSeconds{0.05f};

namespace {

// Set by the first constructor and cleared only by TryCreate after a refusal. The destructor
// leaves it set, so destroying a working pool does not make room for another.
std::atomic<bool> g_created{false};

// The layout takes this function's address, not a number, so a changed limit can be seen after
// setup. Relaxed order is enough because no other data is published through the value.
float FlushLimit() { return flushTimeWarningSeconds.load(std::memory_order_relaxed); }

constexpr double kMegabyte = 1048576.0;

}  // namespace

RangePoolAllocator::RangePoolAllocator() : RangePoolAllocator(true) {}

RangePoolAllocator::RangePoolAllocator(bool reportRefusal) {
  // The exchange tests and sets in one step, so two threads constructing at once cannot both pass.
  KEEL_CHECK_MSG(!g_created.exchange(true), "only one RangePoolAllocator may exist");
  const uint64 page = VirtualCommitPageSize();
  KEEL_CHECK_MSG(page % 16 == 0, "the page size must be a multiple of 16");
  const uint8 count = BuildStandardSizeClasses(page, classes_, 4096, 16, kLargestPooledSize, 4096);
  // classes_ has exactly kClassCount entries and other code relies on kLargestPooledSize, so
  // changing the arguments above means changing the header's constants too.
  KEEL_CHECK_MSG(count == kClassCount && classes_[count - 1].blockSize == kLargestPooledSize &&
                     classes_[0].blockSize >= 12,
                 "the range pool needs 74 classes from at least 12 bytes up to 128 KB");
  SpanEngineLayout layout;
  layout.classes = classes_;
  layout.classCount = count;
  layout.pageBytes = static_cast<uint32>(page);
  layout.tablePageBytes = static_cast<uint32>(page);
  // Must agree with kRangeBytes: 1 << 29 is 0x20000000, or 512 MiB. The 74 ranges together take 37
  // GiB of address space.
  layout.rangeShift = 29;
  layout.alignmentShift = 4;
  layout.emptyState = 3;
  layout.checkByte = 0xE7;
  layout.contiguousRanges = true;
  // Whichever of the two list limits is reached first applies. They meet at 4096-byte blocks,
  // where 64 blocks are 262144 bytes; above that size the byte limit decides.
  layout.cacheListMaxBytes = kCacheListBytes;
  layout.cacheListMaxBlocks = 64;
  layout.cacheFillBlocks = 32;
  layout.exchangeSlots = 8;
  layout.maxReallocAlignment = static_cast<uint32>(page);
  layout.flushWarningSeconds = &FlushLimit;
  layout.emptySpanReserve = kReservedSpansPerClass;
  layout.emptySpanReserveBytes = kReservedSpanBytes;
  layout.reserveIdleSeconds = kReserveIdleSeconds;
  layout.staleReserveBytes = kStaleReserveBytes;
  layout.lazyDecommitBytes = kLazyDecommitBytes;
  layout.keptLargeBlocks = kKeptLargeBlocks;
  layout.keptLargeBytes = kKeptLargeBytes;
  layout.keptLargeAddressBytes = kKeptLargeAddressBytes;
  if (reportRefusal) {
    engine_.Setup(layout);
    setUp_ = true;
  } else {
    setUp_ = engine_.TrySetup(layout);
  }
}

RangePoolAllocator* RangePoolAllocator::TryCreate() {
  // The single-instance check still runs in here, so calling this while a pool exists is fatal and
  // does not return null.
  auto* pool = new RangePoolAllocator(false);
  if (pool->setUp_) return pool;
  // The refused pool is destroyed before the flag is cleared, so another thread cannot start a new
  // one while this one still exists.
  delete pool;
  // The pool that was refused never served: the process may make its one range pool later.
  g_created.store(false);
  return nullptr;
}

// The flush comes first so that spans emptied by the returned blocks can go back with the reserve
// in the same call. Without it, blocks in thread caches stay where they are.
void RangePoolAllocator::ReleaseUnused(bool flushThreadCaches) {
  if (flushThreadCaches) {
    BroadcastPoolFlush([](void* engine) { static_cast<SpanEngine*>(engine)->FlushThreadCache(); }, &engine_);
  }
  engine_.ReleaseReserve();
}

void RangePoolAllocator::CollectStatistics(AllocatorStatistics* statistics) {
  CollectPoolStatistics(statistics, engine_,
                        {u"RangePoolBytesInUse", u"RangePoolCommittedSpanBytes",
                         u"RangePoolLargeRequestedBytes", u"RangePoolLargeCommittedBytes"});
}

void RangePoolAllocator::DumpStatistics(LogDevice* out) {
  if (out == nullptr) return;
  // The figures come from several separate calls with no lock held across them, so lines may
  // disagree slightly while other threads allocate.
  const SpanEngine::Figures f = engine_.GetFigures();
  const int64 inUse = engine_.BytesInUse();
  const uint64 page = engine_.PageBytes();
  PrintPoolStatistics(out, u"RangePoolAllocator statistics");
  PrintPoolStatistics(out, u"  page size: %llu", static_cast<unsigned long long>(page));
  PrintPoolStatistics(out, u"  largest pooled size: %u", kLargestPooledSize);
  PrintPoolStatistics(out, u"  range per class: %llu", static_cast<unsigned long long>(kRangeBytes));
  PrintPoolStatistics(out, u"  bytes in use: %.2f MB", inUse / kMegabyte);
  PrintPoolStatistics(out, u"  committed span bytes: %.2f MB", f.committedSpanBytes / kMegabyte);
  PrintPoolStatistics(out, u"  of which emptied spans kept: %.2f MB", f.reservedSpanBytes / kMegabyte);
  PrintPoolStatistics(out, u"  large requested bytes: %.2f MB", f.largeRequestedBytes / kMegabyte);
  PrintPoolStatistics(out, u"  large committed bytes: %.2f MB", f.largeCommittedBytes / kMegabyte);
  PrintPoolStatistics(out, u"  freed large blocks kept: %.2f MB with their pages, %.2f MB reserved",
                      f.keptLargeBytes / kMegabyte, f.keptLargeAddressBytes / kMegabyte);
  PrintPoolStatistics(out, u"  descriptor bookkeeping: %.2f MB", f.descriptorBytes / kMegabyte);
  PrintPoolStatistics(out, u"  large-record buckets: %.2f MB", f.bucketBytes / kMegabyte);
  PrintPoolStatistics(out, u"  tree storage: %.2f MB", f.treeBytes / kMegabyte);
  PrintPoolStatistics(out, u"  thread caches: %.2f MB", f.cacheBytes / kMegabyte);
  PrintPoolStatistics(out, u"  span commits: %lld", static_cast<long long>(f.spanCommits));
  PrintPoolStatistics(out, u"  span decommits: %lld", static_cast<long long>(f.spanDecommits));
  // A stride of 0 is how the engine reports ranges that lie back to back, hence the inverted test.
  PrintPoolStatistics(out, u"  contiguous ranges: %d", engine_.RangeStride() == 0 ? 1 : 0);
  // Emptied spans kept in reserve are left out because the committed span bytes already contain
  // them, and the reserved address space of kept large blocks because it is not memory held.
  const int64 held = f.cacheBytes + f.treeBytes + f.bucketBytes + f.descriptorBytes +
                     f.committedSpanBytes + f.largeCommittedBytes + f.keptLargeBytes;
  PrintPoolStatistics(out, u"  total held: %.2f MB", held / kMegabyte);
  for (uint32 k = 0; k < engine_.ClassCount(); ++k) {
    const SpanEngine::ClassStatistics c = engine_.Counters(k);
    const int64 allocations = c.allocationCount;
    const int64 frees = c.freeCount;
    const int64 requested = c.requestedBytes;
    // A class that has never served a request would otherwise divide by zero.
    const int64 average = allocations != 0 ? requested / allocations : 0;
    const int64 blockSize = engine_.ClassBlockSize(k);
    const SpanEngine::SpanFigures spans = engine_.GetSpanFigures(k);
    const uint64 spanBytes = engine_.SpanBytes(k);
    // Bytes of spans touched once but not in use now; the committed figure below is the high water
    // less these. With 5 spans touched, 3 in use and 65536 bytes a span, idle is 131072.
    const uint64 idle = uint64{spans.touched - spans.inUse} * spanBytes;
    // Waste is an estimate, since it applies the average over all allocations so far to the blocks
    // still live. For 128-byte blocks with 1000 allocations, 200 frees and 100000 bytes requested,
    // the average is 100 and the waste 28 * 800 / 1024 = 21 KB.
    PrintPoolStatistics(out, u"  class %2u: %6lld bytes, %lld allocations, %lld frees, average %lld, "
                u"waste %lld KB, high water %llu MB, committed %llu MB, spans touched %u, "
                u"in use %u, full %u, partly used %u",
                k, static_cast<long long>(blockSize), static_cast<long long>(allocations),
                static_cast<long long>(frees), static_cast<long long>(average),
                static_cast<long long>((blockSize - average) * (allocations - frees) / 1024),
                static_cast<unsigned long long>(spans.highWaterBytes >> 20),
                static_cast<unsigned long long>((spans.highWaterBytes - idle) >> 20), spans.touched,
                spans.inUse, spans.inUse - spans.partial, spans.partial);
  }
}

}  // namespace keel
