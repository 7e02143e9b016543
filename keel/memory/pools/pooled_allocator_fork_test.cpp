// The span-engine allocators in the child of a fork taken while other threads allocate.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "keel/base/check_testing.h"
#include "keel/base/child_process_testing.h"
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

// A block that waits in the cache of a parent's thread, which the child does not have, is no
// one's in the child: a free of it there is refused, and the child's own blocks are freed.
TEST(PooledAllocatorForkTest, AChildRefusesABlockThatWaitsInAParentThreadsCache) {
  std::unique_ptr<ConfigurablePoolAllocator> pool(
      static_cast<ConfigurablePoolAllocator*>(CreatePooledBaseAllocator()));
  ASSERT_NE(pool, nullptr);
  std::mutex lock;
  std::condition_variable changed;
  int step = 0;
  void* waiting = nullptr;
  std::thread cached([&] {
    pool->OnThreadStart();
    waiting = pool->Allocate(100, 0);
    pool->Free(waiting);
    std::unique_lock<std::mutex> hold(lock);
    step = 1;
    changed.notify_all();
    changed.wait(hold, [&] { return step == 2; });
    hold.unlock();
    pool->OnTaskCompleted();
  });
  {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return step == 1; });
  }
  const pid_t child = fork();
  if (child == 0) {
    ScopedCheckThrows throws;
    void* own = pool->Allocate(100, 0);
    try {
      pool->Free(waiting);
      _exit(1);
    } catch (const CheckFailedError&) {
    }
    pool->Free(own);
    _exit(0);
  }
  EXPECT_EQ(testing::WaitForChild(child), 0);
  {
    std::lock_guard<std::mutex> hold(lock);
    step = 2;
  }
  changed.notify_all();
  cached.join();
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
