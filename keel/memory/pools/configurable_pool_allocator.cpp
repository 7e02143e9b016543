/*
 * Turns a block of parameters into the layout a SpanEngine runs on, and reports on that engine
 * afterwards. The constructor fills in default reservation callables, which the owner may replace
 * before Setup or TrySetup; both go through MakeLayout, which validates the parameters, builds the
 * class list and passes static thunks that lead the engine back to the callables. setUp_ becomes
 * true only once the engine is ready, and until then the release and statistics methods return
 * without touching it.
 */
#include "keel/memory/pools/configurable_pool_allocator.h"

#include "keel/platform/read_write_reservation.h"
#include "keel/memory/pools/pool_flush_broadcast.h"
#include "keel/memory/pools/pool_statistics_output.h"

namespace keel {
namespace {

// Its own limit, not the range pool's console variable.
constexpr float kFlushWarningSeconds = 0.05f;
float FlushLimit() { return kFlushWarningSeconds; }

// The smallest shift whose power of two is not below value: 5000 gives 13 (8192), 4096 gives 12,
// and both 0 and 1 give 0. The value must not exceed 2^63.
uint32 CeilLog2(uint64 value) {
  uint32 shift = 0;
  while ((uint64{1} << shift) < value) ++shift;
  return shift;
}

}  // namespace

ConfigurablePoolAllocator::ConfigurablePoolAllocator() {
  // Read-write reservations: spans are committed by touch and decommitted with madvise alone.
  params_.reserveRange = [](uint64 size) {
    VirtualBlock block;
    ReserveReadWriteBlock(&block, size, VirtualCommitPageSize());
    return block;
  };
  params_.reserveLarge = [](uint64 size, uint32 alignment, uint64& committedBytes,
                            uint32& secondWord) -> void* {
    VirtualBlock block;
    // Handed out whole: refused where malloc would refuse the same size.
    ReserveReadWriteBlock(&block, size, alignment, ReservationCharge::kWhole);
    if (block.base == nullptr) return nullptr;
    KEEL_CHECK_MSG(reinterpret_cast<uint64>(block.base) % alignment == 0,
                   "a large reservation is not aligned");
    const uint64 page = VirtualCommitPageSize();
    // The committed size is the request rounded up to whole pages: 5000 bytes with 4096-byte pages
    // count as 8192.
    committedBytes = (size + page - 1) & ~(page - 1);
    // The VirtualBlock is local to this callable, so its granule count has to leave beside the
    // base address; giving the block back takes a VirtualBlock again.
    secondWord = block.granules;
    return block.base;
  };
  params_.releaseRange = [](VirtualBlock block) { ReleaseVirtualBlock(&block); };
}

// The delegated constructor installs the defaults first. The flag has to be set before Setup,
// because MakeLayout copies it into the layout.
ConfigurablePoolAllocator::ConfigurablePoolAllocator(DetachedRecords) : ConfigurablePoolAllocator() {
  detachedRecords_ = true;
}

ConfigurablePoolAllocator::~ConfigurablePoolAllocator() = default;

// self is the reserveContext that MakeLayout stored. The callable is read from params_ on each
// call, so it must stay usable for as long as the engine may reserve or release memory, not just
// during Setup.
void ConfigurablePoolAllocator::ReserveRangeThunk(void* self, uint64 size, VirtualBlock* out) {
  *out = static_cast<ConfigurablePoolAllocator*>(self)->params_.reserveRange.Invoke(size);
}

void* ConfigurablePoolAllocator::ReserveLargeThunk(void* self, uint64 size, uint32 alignment,
                                                   uint64* committed, uint32* granules) {
  return static_cast<ConfigurablePoolAllocator*>(self)->params_.reserveLarge.Invoke(size, alignment,
                                                                            *committed, *granules);
}

void ConfigurablePoolAllocator::ReleaseLargeThunk(void* self, VirtualBlock block) {
  static_cast<ConfigurablePoolAllocator*>(self)->params_.releaseRange.Invoke(block);
}

void ConfigurablePoolAllocator::Setup() {
  KEEL_CHECK_MSG(!setUp_, "Setup runs once");
  SpanEngineLayout layout;
  MakeLayout(&layout);
  engine_.Setup(layout);
  setUp_ = true;
}

bool ConfigurablePoolAllocator::TrySetup() {
  KEEL_CHECK_MSG(!setUp_, "Setup runs once");
  SpanEngineLayout layout;
  MakeLayout(&layout);
  // On refusal setUp_ stays false, so later statistics and release calls do nothing. The class
  // list stays filled, so another attempt stops at the first check of MakeLayout.
  setUp_ = engine_.TrySetup(layout);
  return setUp_;
}

void ConfigurablePoolAllocator::MakeLayout(SpanEngineLayout* out) {
  KEEL_CHECK_MSG(classes_.Count() == 0, "Setup runs once");
  ConfigurablePoolParams& p = params_;
  KEEL_CHECK_MSG(p.minAlignmentShift >= 4 && p.minAlignmentShift < 31,
                 "the minimum alignment must be 16 or more");
  const uint32 minAlignment = 1u << p.minAlignmentShift;
  KEEL_CHECK_MSG(p.unitBytes % 16 == 0 && (p.unitBytes & (p.unitBytes - 1)) == 0,
                 "the unit must be a power of two and a multiple of 16");
  KEEL_CHECK_MSG(p.osPageBytes != 0 && (p.osPageBytes & (p.osPageBytes - 1)) == 0,
                 "the page must be a power of two");
  KEEL_CHECK_MSG(p.classRangeShift >= 16 && p.classRangeShift < 48, "class range out of bounds");

  if (p.useStandardClasses) {
    // Sized first with room for the listed classes and, by default, 0x20000 / 4096 = 32 more, then
    // cut to the number the builder reports.
    classes_.SetCount(static_cast<int32>(p.largestStandardClass / p.unitBytes + kStandardListedClassCount));
    const uint8 count = BuildStandardSizeClasses(p.osPageBytes, classes_.Data(), p.unitBytes,
                                                 minAlignment, p.largestStandardClass, p.unitBytes);
    classes_.SetCount(count);
  }
  for (uint32 size : p.extraClassSizes) {
    // Sizes up to the unit use a span target of 1; larger ones use their count of 4096-byte pages,
    // so 12288 gives 3. The target is passed on as a uint8, so 255 pages (1044480 bytes) is the
    // most it can hold; 256 would turn into 0.
    uint64 target = 1;
    if (size > p.unitBytes) {
      KEEL_CHECK_MSG(size % 4096 == 0, "an extra class above the unit must be a multiple of 4096");
      target = size / 4096;
      KEEL_CHECK_MSG(target <= 255, "an extra class of 1 MiB or more has no span target");
    }
    PoolClassSpec spec;
    MakePoolClassSpec(spec, size, p.osPageBytes, static_cast<uint8>(target), p.unitBytes, minAlignment);
    classes_.Add(spec);
  }
  // Extra classes were appended behind the standard ones, so the list is put in order again before
  // the engine sees it.
  if (p.extraClassSizes.Count() != 0) SortPoolClassSpecs(classes_.Data(), classes_.Count());
  // The count must fit the uint8 classCount, and 255 is also the inline capacity of classes_.
  KEEL_CHECK_MSG(classes_.Count() >= 1 && classes_.Count() < 256, "1 to 255 classes");
  p.classCount = static_cast<uint8>(classes_.Count());

  SpanEngineLayout& layout = *out;
  // Points into a member rather than a local, so the specs remain valid after the layout, a local
  // of the caller, is gone.
  layout.classes = classes_.Data();
  layout.classCount = p.classCount;
  layout.pageBytes = p.osPageBytes;
  layout.tablePageBytes = p.unitBytes;
  layout.rangeShift = p.classRangeShift;
  layout.alignmentShift = p.minAlignmentShift;
  layout.emptyState = 2;
  layout.checkByte = 0xC3;
  layout.contiguousRanges = !p.rangePerClass;
  layout.useThreadCaches = p.useThreadCaches;
  layout.cacheListMaxBytes = p.cacheListMaxBytes;
  layout.cacheListMaxBlocks = p.cacheListMaxBlocks;
  layout.cacheFillBlocks = p.cacheFillBlocks;
  layout.exchangeSlots = p.exchangeSlots;
  // Rounded up to a power of two: the default 0x40000000 stays 2^30, while 0x50000000 becomes
  // 2^31.
  layout.largeTableAddressBytes = uint64{1} << CeilLog2(p.addressSpaceBytes);
  layout.releaseOnDestroy = true;
  layout.detachedRecords = detachedRecords_;
  layout.poolOverAligned = p.poolOverAligned;
  layout.liveLargeMarker = kLiveLargeMarker;
  layout.freeLargeMarker = kFreeLargeMarker;
  layout.roundLargeRequest = false;
  layout.reserveRange = &ReserveRangeThunk;
  layout.reserveLarge = &ReserveLargeThunk;
  layout.releaseLarge = &ReleaseLargeThunk;
  layout.reserveContext = this;
  layout.flushWarningSeconds = &FlushLimit;
  layout.emptySpanReserve = p.reservedSpansPerClass;
  layout.emptySpanReserveBytes = p.reservedSpanBytes;
  layout.reserveIdleSeconds = p.reserveIdleSeconds;
  layout.staleReserveBytes = p.staleReserveBytes;
  layout.lazyDecommitBytes = p.lazyDecommitBytes;
  layout.keptLargeBlocks = p.keptLargeBlocks;
  layout.keptLargeBytes = p.keptLargeBytes;
  layout.keptLargeAddressBytes = p.keptLargeAddressBytes;
  layout.largeReservationsOpen = p.largeReservationsOpen;
  layout.bookkeepingReserveBytes = p.bookkeepingBytes;
  layout.fullClassToLarge = p.fullClassToLarge;
  layout.growthRangeShift = p.growthRangeShift;
}

void ConfigurablePoolAllocator::ReleaseUnused(bool flushThreadCaches) {
  if (!setUp_) return;
  // Caches are flushed before the reserve is released, because blocks coming back from them can
  // empty further spans, which the release can then give back too.
  if (flushThreadCaches && params_.useThreadCaches) {
    BroadcastPoolFlush([](void* engine) { static_cast<SpanEngine*>(engine)->FlushThreadCache(); }, &engine_);
  }
  engine_.ReleaseReserve();
}

void ConfigurablePoolAllocator::CollectStatistics(AllocatorStatistics* statistics) {
  if (!setUp_) return;
  CollectPoolStatistics(statistics, engine_,
                        {u"ConfigurablePoolBytesInUse", u"ConfigurablePoolCommittedSpanBytes",
                         u"ConfigurablePoolLargeRequestedBytes", u"ConfigurablePoolLargeCommittedBytes"});
}

void ConfigurablePoolAllocator::DumpStatistics(LogDevice* out) {
  if (out == nullptr || !setUp_) return;
  constexpr double kMegabyte = 1048576.0;
  const SpanEngine::Figures f = engine_.GetFigures();
  const int64 inUse = engine_.BytesInUse();
  PrintPoolStatistics(out, u"%s statistics", DisplayName());
  PrintPoolStatistics(out, u"  page size: %u", params_.osPageBytes);
  PrintPoolStatistics(out, u"  largest block size: %llu", static_cast<unsigned long long>(engine_.LargestPooledSize()));
  PrintPoolStatistics(out, u"  range per class: %llu", static_cast<unsigned long long>(engine_.RangeBytes()));
  PrintPoolStatistics(out, u"  bytes in use: %.2f MB (%lld)", inUse / kMegabyte, static_cast<long long>(inUse));
  PrintPoolStatistics(out, u"  committed span bytes: %.2f MB", f.committedSpanBytes / kMegabyte);
  PrintPoolStatistics(out, u"  of which emptied spans kept: %.2f MB", f.reservedSpanBytes / kMegabyte);
  PrintPoolStatistics(out, u"  large requested bytes: %.2f MB", f.largeRequestedBytes / kMegabyte);
  PrintPoolStatistics(out, u"  large committed bytes: %.2f MB", f.largeCommittedBytes / kMegabyte);
  PrintPoolStatistics(out, u"  freed large blocks kept: %.2f MB with their pages, %.2f MB reserved",
                      f.keptLargeBytes / kMegabyte, f.keptLargeAddressBytes / kMegabyte);
  PrintPoolStatistics(out, u"  bookkeeping: %.2f MB", f.descriptorBytes / kMegabyte);
  PrintPoolStatistics(out, u"  large-record table: %.2f MB", f.bucketBytes / kMegabyte);
  PrintPoolStatistics(out, u"  tree storage: %.2f MB", f.treeBytes / kMegabyte);
  PrintPoolStatistics(out, u"  thread caches: %.2f MB", f.cacheBytes / kMegabyte);
  const int64 nodes = engine_.NodeBytes();
  if (detachedRecords_) PrintPoolStatistics(out, u"  record nodes: %.2f MB (%lld)", nodes / kMegabyte, static_cast<long long>(nodes));
  // Kept spans are left out because they are already part of the committed span bytes, and the
  // address bytes of kept large blocks because they count reservations, not memory held. The pages
  // of kept large blocks are a separate figure from the large committed bytes, so they are added.
  const int64 held = f.cacheBytes + f.treeBytes + f.bucketBytes + f.committedSpanBytes +
                     f.descriptorBytes + f.largeCommittedBytes + f.keptLargeBytes + nodes;
  PrintPoolStatistics(out, u"  total held: %.2f MB", held / kMegabyte);
  PrintPoolStatistics(out, u"  contiguous ranges: %d", engine_.RangeStride() == 0 ? 1 : 0);
  if (engine_.RangeStride() != 0) {
    // How much of the address span from the lowest range to the end of the highest lies
    // between ranges, in single precision as the other figures of the ranges.
    const uint64 ranges = engine_.RangeBytes() * engine_.ClassCount();
    // With two 512 MiB ranges whose bases lie 1 GiB apart, the ranges sum to 1 GiB and the span is
    // 1.5 GiB, so 33.3% lies between them. This takes class 0 to have the lowest base and the last
    // class the highest.
    const uint64 span = engine_.RangeBase(engine_.ClassCount() - 1) + engine_.RangeBytes() - engine_.RangeBase(0);
    const float between = (1.0f - static_cast<float>(ranges) / static_cast<float>(span)) * 100.0f;
    PrintPoolStatistics(out, u"  spread ranges: %.1f%% of their span lies between them", static_cast<double>(between));
  }
  for (uint32 k = 0; k < engine_.ClassCount(); ++k) {
    const SpanEngine::SpanFigures spans = engine_.GetSpanFigures(k);
    // Spans touched but not in use are subtracted from the high water to get the committed figure.
    // With 64 KiB spans, 100 touched and 60 in use, 2.5 MiB are idle; a high water of 6.25 MiB
    // then leaves 3.75 MiB. The shifts drop fractions, so these print as 6 and 3 MB.
    const uint64 idle = uint64{spans.touched - spans.inUse} * engine_.SpanBytes(k);
    PrintPoolStatistics(out, u"  class %3u: %6u bytes, high water %llu MB, committed %llu MB, spans touched %u, "
                u"in use %u, full %u, partly used %u",
                k, engine_.ClassBlockSize(k), static_cast<unsigned long long>(spans.highWaterBytes >> 20),
                static_cast<unsigned long long>((spans.highWaterBytes - idle) >> 20), spans.touched,
                spans.inUse, spans.inUse - spans.partial, spans.partial);
  }
}

}  // namespace keel
