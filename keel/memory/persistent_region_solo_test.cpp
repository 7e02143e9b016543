// The process's own persistent region, which can be set up once per process.
#include <gtest/gtest.h>

#include "keel/memory/memory_front_end.h"
#include "keel/memory/page_cache.h"
#include "keel/memory/persistent_region.h"

namespace keel {
namespace {

constexpr uint64 kCapacity = 1 << 20;
alignas(16) uint8 g_memory[kCapacity];

bool InRegion(const void* block) {
  return block >= static_cast<void*>(g_memory) && block < static_cast<void*>(g_memory + kCapacity);
}

// One test: the steps depend on each other, as the region's life does.
TEST(ProcessPersistentRegion, ServesWhileActiveAndFallsBackOtherwise) {
  PersistentRegion& region = PersistentRegion::Process();

  // No region yet: the global allocator serves.
  void* early = PersistentLinearAlloc(10, 0);
  ASSERT_NE(early, nullptr);
  EXPECT_FALSE(InRegion(early));

  region.Initialize(g_memory, kCapacity);
  void* beforeEnable = PersistentLinearAlloc(10, 0);
  EXPECT_FALSE(InRegion(beforeEnable));
  EXPECT_EQ(region.BytesUsed(), 0u);

  region.Enable();
  void* first = PersistentLinearAlloc(10, 0);
  void* second = PersistentLinearAlloc(10, 0);
  EXPECT_EQ(first, g_memory);
  EXPECT_EQ(second, g_memory + 16);
  EXPECT_EQ(region.BytesUsed(), 32u);

  // A region block is never freed; a block of the fallback is.
  MemoryFreeUnlessPersistent(first);
  MemoryFreeUnlessPersistent(nullptr);
  MemoryFreeUnlessPersistent(early);
  MemoryFreeUnlessPersistent(beforeEnable);
  EXPECT_EQ(region.BytesUsed(), 32u);

  // Fresh pages of the page cache come from the region now.
  void* page = PageCache::Get().AllocatePage();
  EXPECT_TRUE(InRegion(page));
  PageCache::Get().FreePage(page);
  EXPECT_EQ(PageCache::Get().AllocatePage(), page);
  PageCache::Get().FreePage(page);

  region.Disable();
  void* whileDisabled = PersistentLinearAlloc(10, 0);
  EXPECT_FALSE(InRegion(whileDisabled));
  MemoryFree(whileDisabled);
  region.Enable();

  // Too big for what remains: the global allocator serves it, with its arguments as given.
  const uint64 remaining = kCapacity - region.BytesUsed();
  void* tooBig = PersistentLinearAlloc(remaining + 1, 64);
  ASSERT_NE(tooBig, nullptr);
  EXPECT_FALSE(InRegion(tooBig));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(tooBig) % 64, 0u);
  EXPECT_GE(MemoryBlockSizeOf(tooBig), remaining + 1);
  MemoryFreeUnlessPersistent(tooBig);
  EXPECT_TRUE(InRegion(PersistentLinearAlloc(remaining, 0)));
  EXPECT_EQ(region.BytesUsed(), kCapacity);
  void* afterFull = PersistentLinearAlloc(1, 0);
  EXPECT_FALSE(InRegion(afterFull));
  MemoryFreeUnlessPersistent(afterFull);
}

}  // namespace
}  // namespace keel
