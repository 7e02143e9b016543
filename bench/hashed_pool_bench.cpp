// The hashed pool allocator and the OS allocation cache beside their alternatives. Churn of
// blocks from 16 to 32,752 bytes (sizes spread evenly over the powers of two) on one thread and
// on eight threads each with its own blocks: "keel" is the HashedPoolAllocator, "range_pool"
// the RangePoolAllocator, "glibc" malloc and free. A 5 MiB block allocated, touched page by
// page and freed through the OS allocation cache against mmap, the same touch and munmap; and
// blocks of 64 KiB to 4 MiB through the cache's chunks against mmap and munmap.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench/ratio_report.h"
#include "keel/memory/os_allocation_cache.h"
#include "keel/memory/pools/hashed_pool_allocator.h"
#include "keel/memory/pools/range_pool_allocator.h"

namespace {

constexpr int kSlots = 4096;
constexpr int kThreads = 8;
constexpr int kOperationsPerThread = 50000;

keel::HashedPoolAllocator& HashedPool() {
  static keel::HashedPoolAllocator* pool = new keel::HashedPoolAllocator();
  return *pool;
}

keel::RangePoolAllocator& RangePool() {
  static keel::RangePoolAllocator* pool = new keel::RangePoolAllocator();
  return *pool;
}

struct Hashed {
  static void ThreadStart() { HashedPool().OnThreadStart(); }
  static void ThreadEnd() { HashedPool().OnTaskCompleted(); }
  static void* Allocate(size_t size) { return HashedPool().Allocate(size, 0); }
  static void Free(void* block) { HashedPool().Free(block); }
};
struct Range {
  static void ThreadStart() { RangePool().OnThreadStart(); }
  static void ThreadEnd() { RangePool().OnTaskCompleted(); }
  static void* Allocate(size_t size) { return RangePool().Allocate(size, 0); }
  static void Free(void* block) { RangePool().Free(block); }
};
struct Glibc {
  static void ThreadStart() {}
  static void ThreadEnd() {}
  static void* Allocate(size_t size) { return std::malloc(size); }
  static void Free(void* block) { std::free(block); }
};

// 16 to 32,752 bytes: a power of two from 2^4 to 2^14, then anywhere up to the next one.
inline size_t NextSize(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  const uint32_t shift = 4 + (state >> 8) % 11;
  const size_t base = size_t{1} << shift;
  return std::min<size_t>(base + ((state >> 4) & (base - 1)), 32752);
}

template <typename A>
void ChurnOn(int thread, int operations) {
  std::vector<void*> slots(kSlots, nullptr);
  uint32_t seed = 12345u + static_cast<uint32_t>(thread) * 7919u;
  for (int i = 0; i < operations; ++i) {
    seed = seed * 22695477u + 1u;
    void*& slot = slots[(seed >> 10) % kSlots];
    A::Free(slot);
    slot = A::Allocate(NextSize(seed));
    // Not passed to DoNotOptimize: see pool_allocator_bench.cpp (g++ 12 lost the store).
    static_cast<char*>(slot)[0] = 1;
  }
  for (void* block : slots) A::Free(block);
}

template <typename A>
void Churn(benchmark::State& state) {
  A::ThreadStart();
  for (auto _ : state) ChurnOn<A>(0, kOperationsPerThread);
  state.SetItemsProcessed(state.iterations() * kOperationsPerThread);
}

template <typename A>
void Churn8(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([t] {
        A::ThreadStart();
        ChurnOn<A>(t, kOperationsPerThread);
        A::ThreadEnd();
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  state.SetItemsProcessed(state.iterations() * kThreads * kOperationsPerThread);
}

keel::OsAllocationCache& OsCache() {
  static keel::OsAllocationCache* cache = new keel::OsAllocationCache();
  return *cache;
}

void Touch(void* block, size_t size) {
  char* bytes = static_cast<char*>(block);
  for (size_t at = 0; at < size; at += 4096) bytes[at] = 1;
  benchmark::ClobberMemory();
}

void* MapTouch(size_t size) {
  void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  Touch(block, size);
  return block;
}

constexpr size_t kFiveMiB = size_t{5} << 20;

void LargeThroughCache(benchmark::State& state) {
  for (auto _ : state) {
    void* block = OsCache().Allocate(kFiveMiB);
    Touch(block, kFiveMiB);
    OsCache().Free(block, kFiveMiB);
  }
}

void LargeThroughMmap(benchmark::State& state) {
  for (auto _ : state) munmap(MapTouch(kFiveMiB), kFiveMiB);
}

// 64 KiB to 4 MiB in 64 KiB steps, sixteen live at a time.
template <bool kCache>
void Chunks(benchmark::State& state) {
  struct Live {
    void* block;
    size_t size;
  };
  std::vector<Live> live(16, Live{nullptr, 0});
  uint32_t seed = 99u;
  for (auto _ : state) {
    seed = seed * 1664525u + 1013904223u;
    Live& slot = live[(seed >> 8) % live.size()];
    if (slot.block != nullptr) {
      if (kCache) {
        OsCache().Free(slot.block, slot.size);
      } else {
        munmap(slot.block, slot.size);
      }
    }
    slot.size = ((seed >> 12) % 64 + 1) * 65536;
    if (kCache) {
      slot.block = OsCache().Allocate(slot.size);
      Touch(slot.block, slot.size);
    } else {
      slot.block = MapTouch(slot.size);
    }
  }
  for (Live& slot : live) {
    if (slot.block == nullptr) continue;
    if (kCache) {
      OsCache().Free(slot.block, slot.size);
    } else {
      munmap(slot.block, slot.size);
    }
  }
}

BENCHMARK(Churn<Hashed>)->Name("churn_1_thread/keel");
BENCHMARK(Churn<Range>)->Name("churn_1_thread/range_pool");
BENCHMARK(Churn<Glibc>)->Name("churn_1_thread/glibc");
BENCHMARK(Churn8<Hashed>)->Name("churn_8_threads/keel")->UseRealTime();
BENCHMARK(Churn8<Range>)->Name("churn_8_threads/range_pool")->UseRealTime();
BENCHMARK(Churn8<Glibc>)->Name("churn_8_threads/glibc")->UseRealTime();
BENCHMARK(LargeThroughCache)->Name("os_cache_5mib_touch/keel");
BENCHMARK(LargeThroughMmap)->Name("os_cache_5mib_touch/mmap");
BENCHMARK(Chunks<true>)->Name("os_cache_chunks_64k_4m/keel");
BENCHMARK(Chunks<false>)->Name("os_cache_chunks_64k_4m/mmap");

}  // namespace

int main(int argc, char** argv) { return keel::bench::RunWithRatios(argc, argv); }
