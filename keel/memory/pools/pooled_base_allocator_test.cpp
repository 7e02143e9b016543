#include "keel/memory/pools/pooled_base_allocator.h"

#include <gtest/gtest.h>

#include <string>

#include "keel/memory/memory_front_end.h"
#include "keel/memory/pools/configurable_pool_allocator.h"

namespace keel {
namespace {

// The process's global allocator stands on the pooled base in the builds that choose it, and on
// the C runtime heap in the others.
TEST(PooledBaseAllocatorTest, TheGlobalAllocatorStandsOnTheBaseTheBuildChose) {
  MemoryFree(MemoryAlloc(1));
  Allocator* global = GetGlobalAllocator();
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(std::u16string(global->DisplayName()),
            PooledBaseIsDefault() ? u"ConfigurablePoolAllocator" : u"CrtHeapAllocator");
  void* block = MemoryAlloc(100);
  EXPECT_GE(MemoryBlockSizeOf(block), 100u);
  MemoryFree(block);
}

// The range pool's layout: its classes in one reservation, its cache lists and its reserves.
TEST(PooledBaseAllocatorTest, IsLaidOutAsTheRangePool) {
  auto* pool = static_cast<ConfigurablePoolAllocator*>(CreatePooledBaseAllocator());
  ASSERT_NE(pool, nullptr);
  SpanEngine& engine = pool->Engine();
  EXPECT_EQ(engine.ClassCount(), 74u);
  EXPECT_EQ(engine.LargestPooledSize(), 0x20000u);
  EXPECT_EQ(engine.RangeStride(), 0u);
  EXPECT_EQ(engine.CacheListLimit(engine.ClassOfSize(16)), 64u);
  EXPECT_EQ(engine.CacheListLimit(engine.ClassOfSize(0x8000)), 8u);
  EXPECT_TRUE(pool->HandlesOwnLocking());
  // A freed large block comes back for the next request of its reservation size, also for one
  // that needs more of it than was committed.
  void* large = pool->Allocate(200000, 0);
  pool->Free(large);
  EXPECT_EQ(pool->Allocate(250000, 0), large);
  pool->Free(large);
  pool->ReleaseUnused(false);
  EXPECT_EQ(engine.GetFigures().keptLargeAddressBytes, 0);
  delete pool;
}

}  // namespace
}  // namespace keel
