// A ConfigurablePoolAllocator installed as the global allocator serves this whole program:
// every later allocation of the tests, of GoogleTest and of the library goes to it. The
// detached variant's program includes this one with its own class as KEEL_GLOBAL_POOL.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "keel/memory/internal/process_allocator_slot.h"
#include "keel/memory/memory_front_end.h"
#include "keel/memory/pools/configurable_pool_allocator.h"
#include "keel/base/address_sanitizer.h"

#ifndef KEEL_GLOBAL_POOL
#define KEEL_GLOBAL_POOL ConfigurablePoolAllocator
#endif

namespace keel {
namespace {

// Blocks made before the pool was installed still belong to the allocator underneath.
class PoolFirst final : public Allocator {
 public:
  PoolFirst(Allocator* inner, ConfigurablePoolAllocator* pool) : inner_(inner), pool_(pool) {}
  void* Allocate(uint64 size, uint32 alignment) override { return pool_->Allocate(size, alignment); }
  void* Reallocate(void* block, uint64 newSize, uint32 alignment) override {
    if (block == nullptr || pool_->Engine().Owns(block)) return pool_->Reallocate(block, newSize, alignment);
    uint64 oldSize = 0;
    inner_->BlockSizeOf(block, &oldSize);
    void* moved = newSize != 0 ? pool_->Allocate(newSize, alignment) : nullptr;
    if (moved != nullptr) std::memcpy(moved, block, oldSize < newSize ? oldSize : newSize);
    inner_->Free(block);
    return moved;
  }
  void Free(void* block) override {
    if (block == nullptr) return;
    if (pool_->Engine().Owns(block)) {
      pool_->Free(block);
    } else {
      inner_->Free(block);
    }
  }
  uint64 RoundedBlockSize(uint64 size, uint32 alignment) override {
    return pool_->RoundedBlockSize(size, alignment);
  }
  bool BlockSizeOf(void* block, uint64* outSize) override {
    return pool_->Engine().Owns(block) ? pool_->BlockSizeOf(block, outSize) : inner_->BlockSizeOf(block, outSize);
  }
  void OnThreadStart() override { pool_->OnThreadStart(); }
  void OnTaskCompleted() override { pool_->OnTaskCompleted(); }
  bool HandlesOwnLocking() override { return true; }

 private:
  Allocator* inner_;
  ConfigurablePoolAllocator* pool_;
};

ConfigurablePoolAllocator* g_pool = nullptr;

const bool g_installed = [] {
  MemoryFree(MemoryAlloc(1));  // the global allocator exists
  // Class ranges of 64 MiB, or smaller ones where a limit of address space refuses those.
  for (uint8 shift = 26; g_pool == nullptr && shift >= 20; --shift) {
    g_pool = new KEEL_GLOBAL_POOL();
    g_pool->Params().classRangeShift = shift;
    g_pool->Params().rangePerClass = false;
    if (!g_pool->TrySetup()) {
      delete g_pool;
      g_pool = nullptr;
    }
  }
  if (g_pool == nullptr) return false;
  internal::ProcessAllocatorSlot().InstallProxy(
      [](Allocator* inner) -> Allocator* { return new PoolFirst(inner, g_pool); });
  MemoryOnThreadStart();
  return true;
}();

TEST(ConfigurablePoolGlobalTest, ServesTheFrontEndsAndOperatorNew) {
  ASSERT_TRUE(g_installed) << "the system refused even 1 MiB class ranges";
  const int64 before = g_pool->BytesInUse();
  void* block = MemoryAlloc(100);
  EXPECT_TRUE(g_pool->Engine().Owns(block));
  EXPECT_EQ(g_pool->BytesInUse(), before + 112);
  MemoryFree(block);
#if !defined(KEEL_ADDRESS_SANITIZER) && !defined(__SANITIZE_THREAD__)
  // The sanitizers keep operator new for themselves.
  std::vector<std::string> strings;
  for (int i = 0; i < 1000; ++i) strings.push_back(std::string(static_cast<size_t>(i), 'x'));
  EXPECT_TRUE(g_pool->Engine().Owns(strings.data()));
  EXPECT_TRUE(g_pool->Engine().Owns(strings.back().data()));
#endif
}

TEST(ConfigurablePoolGlobalTest, EveryClassStartsItsFirstSpanWithoutRecursion) {
  // Descriptor pages, trees and caches come from the pool's own pages, so the first span of the
  // class that serves its own bookkeeping size starts like any other.
  ASSERT_TRUE(g_installed);
  std::vector<void*> blocks;
  for (uint32 k = 0; k < g_pool->Engine().ClassCount(); ++k) {
    blocks.push_back(MemoryAlloc(g_pool->Engine().ClassBlockSize(k)));
    blocks.push_back(MemoryAlloc(g_pool->Engine().ClassBlockSize(k), 64));
  }
  for (void* block : blocks) MemoryFree(block);
}

TEST(ConfigurablePoolGlobalTest, ThreadsUseItThroughTheirCaches) {
  ASSERT_TRUE(g_installed);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([] {
      MemoryOnThreadStart();
      std::vector<std::vector<int>> vectors;
      for (int i = 0; i < 2000; ++i) vectors.emplace_back(static_cast<size_t>(i % 300), i);
      for (auto& v : vectors) {
        if (!v.empty()) {
          ASSERT_EQ(v.back(), v.front());
        }
      }
      MemoryOnTaskCompleted();
    });
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace
}  // namespace keel
