// ConfigurablePoolAllocator: the range-based pooled allocator with every figure in a parameter
// block (span unit, class range, class list, alignment, cache limits) and the address space
// it uses coming from callables its owner may replace. Any number of instances may exist.
#pragma once

#include "keel/callbacks/bound_function.h"
#include "keel/containers/growable_array.h"
#include "keel/memory/pools/pool_class_spec.h"
#include "keel/memory/pools/span_engine_allocator.h"
#include "keel/base/virtual_memory.h"

namespace keel {

// The owner changes these between construction and Setup; Setup reads them once.
struct ConfigurablePoolParams {
  uint64 addressSpaceBytes = 0x40000000;  // sizes the large-record table
  uint32 unitBytes = 4096;                // span targets, descriptor and large-record pages
  uint32 osPageBytes = static_cast<uint32>(VirtualCommitPageSize());
  uint32 cacheListMaxBytes = 8192;
  uint32 largestStandardClass = 0x20000;
  uint16 cacheListMaxBlocks = 64;
  uint8 classRangeShift = 29;
  uint8 cacheFillBlocks = 32;
  uint8 exchangeSlots = 32;  // at most 8 are used
  uint8 minAlignmentShift = 4;
  uint8 classCount = 0;  // written by Setup
  bool rangePerClass = true;
  bool useThreadCaches = true;
  bool useStandardClasses = true;
  bool poolOverAligned = true;
  // Emptied spans kept committed for the next span of their class: at most this many a class
  // and these bytes in all, decommitted after one to two times reserveIdleSeconds unused and
  // all of them by ReleaseUnused; 0 spans decommits every emptied span at once.
  uint32 reservedSpansPerClass = 16;
  uint64 reservedSpanBytes = uint64{32} << 20;
  float reserveIdleSeconds = 1.0f;
  // A class's reserve left alone while the others commit this many bytes of fresh spans is
  // given back at once; 0: only by its idle time.
  uint64 staleReserveBytes = 0;
  // Pages of spans emptied beyond the reserve and of large blocks kept beyond keptLargeBytes
  // given back lazily up to these bytes (the rest at once); 0: all at once.
  uint64 lazyDecommitBytes = uint64{256} << 20;
  // Freed large blocks kept for a later request of the same reservation size: at most this many
  // and keptLargeAddressBytes of reservations, of which the last freed keep their pages up to
  // keptLargeBytes (the others give them back and keep the reservation); all given back by
  // ReleaseUnused. 0 blocks gives each back at once.
  uint32 keptLargeBlocks = 128;
  uint64 keptLargeBytes = uint64{32} << 20;
  uint64 keptLargeAddressBytes = uint64{1} << 30;
  // True when every reservation reserveLarge gives is readable and writable in whole, as the
  // default's are: a kept block then also serves a request that needs more of it than was
  // committed. An owner that replaces reserveLarge decides; false asks nothing of it.
  bool largeReservationsOpen = false;
  // The reservation the allocator's own bookkeeping is cut from (made accessible as it is
  // used); 0: an eighth of the class ranges' bytes, from 64 MiB up to 4 GiB.
  uint64 bookkeepingBytes = 0;
  // A request whose class range is used up is served as a large block instead of running the
  // out-of-memory report (for ranges made small to fit a limit of address space).
  bool fullClassToLarge = false;
  // A class whose range is full takes further ranges of 2^growthRangeShift bytes, given back
  // once no span uses them (see SpanEngineLayout::growthRangeShift); 0: it does not grow.
  uint8 growthRangeShift = 0;
  GrowableArray<uint32> extraClassSizes;
  // Reserves one class range (or, without rangePerClass, the range of all classes).
  BoundFunction<VirtualBlock(uint64 size)> reserveRange;
  // Reserves and commits one large block: its committed bytes and the reservation's second
  // word go out; null when refused.
  BoundFunction<void*(uint64 size, uint32 alignment, uint64& committedBytes, uint32& secondWord)>
      reserveLarge;
  // Gives back a large block.
  BoundFunction<void(VirtualBlock block)> releaseRange;
};

class ConfigurablePoolAllocator : public SpanEngineAllocator<ConfigurablePoolAllocator> {
 public:
  static constexpr uint32 kLiveLargeMarker = 0xF4D;
  static constexpr uint32 kFreeLargeMarker = 0x2A1;

  // Writes the defaults and installs the platform's read-write reservations as the callables.
  ConfigurablePoolAllocator();
  ~ConfigurablePoolAllocator() override;

  ConfigurablePoolParams& Params() { return params_; }
  // Builds classes, tables and ranges from the parameters; once, before the first request.
  // A reservation the callables refuse runs the out-of-memory report.
  void Setup();
  // The same, where a refused reservation returns false: the allocator then serves nothing and
  // is only destroyed.
  bool TrySetup();

  void ReleaseUnused(bool flushThreadCaches) override;
  void DumpStatistics(LogDevice* out) override;
  void CollectStatistics(AllocatorStatistics* statistics) override;
  const char16* DisplayName() override { return u"ConfigurablePoolAllocator"; }

  uint64 RangeBase(int32 cls) const {
    KEEL_CHECK(cls >= 0);
    return engine_.RangeBase(static_cast<uint32>(cls));
  }
  // Bytes of the records kept outside the blocks (0 unless they are).
  int64 NodeBytes() { return engine_.NodeBytes(); }

 protected:
  // The same allocator with its free runs and cached blocks described by nodes of its own
  // instead of records written into the blocks.
  struct DetachedRecords {};
  explicit ConfigurablePoolAllocator(DetachedRecords);

 private:
  friend class SpanEngineAllocator<ConfigurablePoolAllocator>;
  static void ReserveRangeThunk(void* self, uint64 size, VirtualBlock* out);
  static void* ReserveLargeThunk(void* self, uint64 size, uint32 alignment, uint64* committed,
                                 uint32* granules);
  static void ReleaseLargeThunk(void* self, VirtualBlock block);
  // The classes built and the engine's layout written from the parameters.
  void MakeLayout(SpanEngineLayout* out);

  ConfigurablePoolParams params_;
  // Held inline, so that Setup allocates nothing through the global allocator, which this
  // allocator may be becoming.
  GrowableArray<PoolClassSpec, 255> classes_;
  SpanEngine engine_;
  bool setUp_ = false;
  bool detachedRecords_ = false;
};

}  // namespace keel
