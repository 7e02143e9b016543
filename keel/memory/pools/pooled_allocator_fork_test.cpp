// The span-engine allocators in the child of a fork taken while other threads allocate.
#include <gtest/gtest.h>

#include <memory>

#include "keel/memory/memory_front_end.h"
#include "keel/memory/pools/configurable_pool_allocator.h"
#include "keel/memory/pools/pool_fork_testing.h"
#include "keel/memory/pools/pooled_base_allocator.h"

namespace keel {
namespace {

// Every class's block size and two large blocks, one of them beyond what is kept for reuse.
std::vector<uint64> EverySize(SpanEngine& engine) {
  std::vector<uint64> sizes;
  for (uint32 k = 0; k < engine.ClassCount(); ++k) sizes.push_back(engine.ClassBlockSize(k));
  sizes.push_back(engine.LargestPooledSize() + 1);
  sizes.push_back(uint64{3} << 20);
  return sizes;
}

// A lock held by a thread of the parent at the fork would be copied held, by a thread the child
// does not have: the child's first allocation of that class would wait for ever.
TEST(PooledAllocatorForkTest, AChildAllocatesEveryClassWhileTheParentChurns) {
  const struct {
    const char* name;
    bool cached;
  } cases[] = {
      {"threads with caches", true},     // the caches' slow paths and exchange
      {"threads without caches", false}, // every call takes a class or the large lock
  };
  for (const auto& c : cases) {
    std::unique_ptr<ConfigurablePoolAllocator> pool(
        static_cast<ConfigurablePoolAllocator*>(CreatePooledBaseAllocator()));
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(testing::ForkWhileChurning(*pool, EverySize(pool->Engine()), c.cached), 0) << c.name;
  }
}

// The process's global allocator, as a program that forks meets it.
TEST(PooledAllocatorForkTest, TheGlobalAllocatorServesAChildForkedWhileThreadsAllocate) {
  // On the C runtime heap (the sanitizer builds), fork is that heap's own affair.
  if (!PooledBaseIsDefault()) GTEST_SKIP() << "the global allocator stands on the C runtime heap";
  MemoryFree(MemoryAlloc(1));
  struct Global final : Allocator {
    void* Allocate(uint64 size, uint32 alignment) override { return MemoryAlloc(size, alignment); }
    void* Reallocate(void* block, uint64 size, uint32 alignment) override {
      return MemoryRealloc(block, size, alignment);
    }
    void Free(void* block) override { MemoryFree(block); }
    uint64 RoundedBlockSize(uint64 size, uint32 alignment) override {
      return MemoryRoundedBlockSize(size, alignment);
    }
    bool BlockSizeOf(void* block, uint64* size) override {
      *size = MemoryBlockSizeOf(block);
      return true;
    }
    const char16* DisplayName() override { return u"global"; }
  } global;
  std::vector<uint64> sizes;
  for (uint64 size = 16; size <= (uint64{1} << 21); size *= 2) sizes.push_back(size - size / 4);
  EXPECT_EQ(testing::ForkWhileChurning(global, sizes, false), 0);
}

}  // namespace
}  // namespace keel
