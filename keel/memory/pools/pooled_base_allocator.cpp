#include "keel/memory/pools/pooled_base_allocator.h"

#include "keel/memory/pools/configurable_pool_allocator.h"
#include "keel/memory/pools/range_pool_allocator.h"

namespace keel {

namespace {

// The class ranges of the pooled base: 512 MiB each where address space is not limited; under a
// limit, at most a 64th of it for all ranges together, down to 256 KiB a class (two spans of the
// largest class), since a class that fills its range grows into further ranges: a started
// process takes little of the limit, and what the classes use is what they hold.
constexpr uint32 kLargestRangeShift = 29;
constexpr uint32 kSmallestRangeShift = 18;

uint32 RangeShiftFor(uint64 addressLimit) {
  uint32 shift = kLargestRangeShift;
  while (shift > kSmallestRangeShift && addressLimit != 0 &&
         (uint64{RangePoolAllocator::kClassCount} << shift) > addressLimit / 64) {
    --shift;
  }
  return shift;
}

// The ranges a full class grows into: as large as its own range where address space is not
// limited; under a limit, a 512th of it (1 to 512 MiB), so that a class's ranges are few and an
// empty one, until it goes back, holds little of the limit.
constexpr uint32 kSmallestGrowthShift = 20;

uint32 GrowthShiftFor(uint64 addressLimit, uint32 rangeShift) {
  if (addressLimit == 0) return rangeShift;
  uint32 shift = kLargestRangeShift;
  while (shift > kSmallestGrowthShift && (uint64{1} << shift) > addressLimit / 512) --shift;
  return shift;
}

// The freed large blocks kept for reuse: the range pool's bytes where address space is not
// limited; under a limit, at most a 16th of it, with or without their pages, and a block larger
// than that goes back as it is freed. What a program frees must be there for its next request
// whoever serves it: the C runtime heap's malloc, refused, cannot make these go back, as a
// refused reservation of this pool's own does.
constexpr uint64 kKeptLargeShare = 16;

uint64 KeptLargeBoundFor(uint64 addressLimit, uint64 bytes) {
  if (addressLimit == 0 || bytes <= addressLimit / kKeptLargeShare) return bytes;
  return addressLimit / kKeptLargeShare;
}

ConfigurablePoolAllocator* TryPooledBase(uint32 rangeShift) {
  // Allocator objects live on the C runtime heap (their operator new).
  auto* pool = new ConfigurablePoolAllocator();
  if (pool == nullptr) return nullptr;
  // The range pool's layout: one reservation of all class ranges (a pointer's class by a shift),
  // its cache lists and reserves; its own large reservations, open in whole.
  ConfigurablePoolParams& p = pool->Params();
  p.rangePerClass = false;
  p.classRangeShift = static_cast<uint8>(rangeShift);
  p.cacheListMaxBytes = RangePoolAllocator::kCacheListBytes;
  p.exchangeSlots = 8;
  p.reservedSpansPerClass = RangePoolAllocator::kReservedSpansPerClass;
  p.reservedSpanBytes = RangePoolAllocator::kReservedSpanBytes;
  p.reserveIdleSeconds = RangePoolAllocator::kReserveIdleSeconds;
  p.staleReserveBytes = RangePoolAllocator::kStaleReserveBytes;
  p.lazyDecommitBytes = RangePoolAllocator::kLazyDecommitBytes;
  p.keptLargeBlocks = RangePoolAllocator::kKeptLargeBlocks;
  const uint64 addressLimit = VirtualAddressSpaceLimit();
  p.keptLargeBytes = KeptLargeBoundFor(addressLimit, RangePoolAllocator::kKeptLargeBytes);
  p.keptLargeAddressBytes = KeptLargeBoundFor(addressLimit, RangePoolAllocator::kKeptLargeAddressBytes);
  p.largeReservationsOpen = true;
  // The ranges are address space only, opened as their spans are first used, so that strict
  // overcommit accounting charges what is used rather than the whole reservation. A class
  // whose range is used up grows into further ranges of the same size; where the system
  // refuses even those, its requests are served as large blocks.
  p.reserveRange = [](uint64 size) {
    VirtualBlock block;
    ReserveVirtualBlock(&block, size, VirtualReserveGranularity());
    return block;
  };
  p.fullClassToLarge = true;
  p.growthRangeShift = static_cast<uint8>(GrowthShiftFor(addressLimit, rangeShift));
  if (pool->TrySetup()) return pool;
  delete pool;
  return nullptr;
}

}  // namespace

Allocator* CreatePooledBaseAllocator() {
  // Smaller ranges until the system grants them; none at all leaves the process to the C
  // runtime heap (CreatePlatformBaseAllocator says so).
  for (uint32 shift = RangeShiftFor(VirtualAddressSpaceLimit()); shift >= kSmallestRangeShift; --shift) {
    if (ConfigurablePoolAllocator* pool = TryPooledBase(shift)) return pool;
  }
  return nullptr;
}

bool PooledBaseIsDefault() { return KEEL_POOLED_BASE != 0; }

}  // namespace keel
