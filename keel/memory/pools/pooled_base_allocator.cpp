#include "keel/memory/pools/pooled_base_allocator.h"

#include "keel/memory/platform_base_allocator.h"
#include "keel/memory/pools/configurable_pool_allocator.h"
#include "keel/memory/pools/range_pool_allocator.h"

namespace keel {

Allocator* CreatePooledBaseAllocator() {
  // Allocator objects live on the C runtime heap (their operator new).
  auto* pool = new ConfigurablePoolAllocator();
  if (pool == nullptr) return nullptr;
  // The range pool's layout: one reservation of all class ranges (a pointer's class by a shift),
  // its cache lists and reserves; its own reservations, open in whole.
  ConfigurablePoolParams& p = pool->Params();
  p.rangePerClass = false;
  p.cacheListMaxBytes = RangePoolAllocator::kCacheListBytes;
  p.exchangeSlots = 8;
  p.reservedSpansPerClass = RangePoolAllocator::kReservedSpansPerClass;
  p.reservedSpanBytes = RangePoolAllocator::kReservedSpanBytes;
  p.reserveIdleSeconds = RangePoolAllocator::kReserveIdleSeconds;
  p.keptLargeBlocks = RangePoolAllocator::kKeptLargeBlocks;
  p.keptLargeBytes = RangePoolAllocator::kKeptLargeBytes;
  p.keptLargeAddressBytes = RangePoolAllocator::kKeptLargeAddressBytes;
  p.largeReservationsOpen = true;
  pool->Setup();
  return pool;
}

bool PooledBaseIsDefault() { return KEEL_POOLED_BASE != 0; }

namespace {

#if KEEL_POOLED_BASE
__attribute__((constructor(101))) void InstallPooledBase() {
  SetPlatformBaseAllocatorFactory(&CreatePooledBaseAllocator);
}
#endif

}  // namespace
}  // namespace keel
