// The pooled allocators beside the C runtime heap: churn of blocks from 16 bytes to 128 KB
// (sizes spread evenly over the powers of two) on one thread and on eight threads each with its
// own blocks, and eight threads that free what their neighbour allocated. "keel" is the
// RangePoolAllocator, "configurable" a ConfigurablePoolAllocator at its defaults, "glibc" is
// malloc and free; large blocks of the configurable instance are measured beside mmap. Peak RSS
// and the range pool's bytes in use against committed bytes are printed after the run.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/ratio_report.h"
#include "keel/memory/pools/configurable_pool_allocator.h"
#include "keel/memory/pools/range_pool_allocator.h"

namespace {

constexpr int kSlots = 4096;

keel::RangePoolAllocator& RangePool() {
  static keel::RangePoolAllocator* pool = new keel::RangePoolAllocator();
  return *pool;
}

keel::ConfigurablePoolAllocator& Configurable() {
  static keel::ConfigurablePoolAllocator* pool = [] {
    auto* p = new keel::ConfigurablePoolAllocator();
    p->Setup();
    return p;
  }();
  return *pool;
}

struct Glibc {
  static void ThreadStart() {}
  static void* Allocate(size_t size) { return std::malloc(size); }
  static void Free(void* block) { std::free(block); }
};
struct Range {
  static void ThreadStart() { RangePool().OnThreadStart(); }
  static void* Allocate(size_t size) { return RangePool().Allocate(size, 0); }
  static void Free(void* block) { RangePool().Free(block); }
};
struct Config {
  static void ThreadStart() { Configurable().OnThreadStart(); }
  static void* Allocate(size_t size) { return Configurable().Allocate(size, 0); }
  static void Free(void* block) { Configurable().Free(block); }
};

// 16 bytes to 128 KB: a power of two from 2^4 to 2^17, then anywhere up to the next one.
inline size_t NextSize(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  const uint32_t shift = 4 + (state >> 8) % 13;
  const size_t base = size_t{1} << shift;
  return base + ((state >> 4) & (base - 1));
}

constexpr int kThreads = 8;
constexpr int kOperationsPerThread = 50000;

template <typename A>
void ChurnOn(int thread, int operations) {
  A::ThreadStart();
  std::vector<void*> slots(kSlots, nullptr);
  uint32_t seed = 12345u + static_cast<uint32_t>(thread) * 7919u;
  for (int i = 0; i < operations; ++i) {
    seed = seed * 22695477u + 1u;
    void*& slot = slots[(seed >> 10) % kSlots];
    A::Free(slot);
    // The slot is not passed to DoNotOptimize: g++ 12 dropped the store of the new block into
    // the vector when it was (the asm's "+m,r" operand worked on a copy), so no block was
    // ever freed and the pools ran out of address space. The frees keep the blocks observable.
    slot = A::Allocate(NextSize(seed));
  }
  for (void* block : slots) A::Free(block);
}

template <typename A>
void Churn(benchmark::State& state) {
  for (auto _ : state) ChurnOn<A>(0, kOperationsPerThread);
  state.SetItemsProcessed(state.iterations() * kOperationsPerThread);
}

// Eight threads at once, each with blocks of its own; items count all threads' operations.
template <typename A>
void Churn8(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back([t] { ChurnOn<A>(t, kOperationsPerThread); });
    for (std::thread& thread : threads) thread.join();
  }
  state.SetItemsProcessed(state.iterations() * kThreads * kOperationsPerThread);
}

// Each thread hands every block it allocates to its neighbour, which frees it.
template <typename A>
void CrossThread(benchmark::State& state) {
  struct Mailbox {
    std::mutex lock;
    std::vector<void*> blocks;
  };
  for (auto _ : state) {
    Mailbox boxes[kThreads];
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        A::ThreadStart();
        Mailbox& out = boxes[(t + 1) % kThreads];
        Mailbox& in = boxes[t];
        std::vector<void*> batch;
        std::vector<void*> incoming;
        uint32_t seed = 777u + static_cast<uint32_t>(t);
        for (int i = 0; i < kOperationsPerThread; ++i) {
          batch.push_back(A::Allocate(NextSize(seed) & 0x3FFF));
          if (batch.size() == 64) {
            {
              std::lock_guard<std::mutex> hold(out.lock);
              out.blocks.insert(out.blocks.end(), batch.begin(), batch.end());
            }
            batch.clear();
            {
              std::lock_guard<std::mutex> hold(in.lock);
              incoming.swap(in.blocks);
            }
            for (void* block : incoming) A::Free(block);
            incoming.clear();
          }
        }
        for (void* block : batch) A::Free(block);
        running.fetch_sub(1);
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (Mailbox& box : boxes) {
      for (void* block : box.blocks) A::Free(block);
    }
  }
  state.SetItemsProcessed(state.iterations() * kThreads * kOperationsPerThread);
}

// Large blocks of 200 KB to 4 MB: a configurable instance at its defaults (each block is address
// space of its own, committed as it is touched) beside mmap and munmap of the same size; one
// byte per page is written so that both pay their page faults.
constexpr int kLargeRounds = 64;

inline size_t NextLargeSize(uint32_t& seed) {
  seed = seed * 1664525u + 1013904223u;
  return 200000 + (seed >> 8) % (4000000 - 200000);
}

inline void TouchPages(void* block, size_t size) {
  for (size_t at = 0; at < size; at += 4096) static_cast<volatile char*>(block)[at] = 1;
}

void LargeConfigurable(benchmark::State& state) {
  uint32_t seed = 99;
  for (auto _ : state) {
    for (int i = 0; i < kLargeRounds; ++i) {
      const size_t size = NextLargeSize(seed);
      void* block = Configurable().Allocate(size, 0);
      TouchPages(block, size);
      Configurable().Free(block);
    }
  }
  state.SetItemsProcessed(state.iterations() * kLargeRounds);
}

void LargeMmap(benchmark::State& state) {
  uint32_t seed = 99;
  for (auto _ : state) {
    for (int i = 0; i < kLargeRounds; ++i) {
      const size_t size = NextLargeSize(seed);
      void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (block == MAP_FAILED) {
        state.SkipWithError("mmap failed");
        return;
      }
      TouchPages(block, size);
      munmap(block, size);
    }
  }
  state.SetItemsProcessed(state.iterations() * kLargeRounds);
}

BENCHMARK(Churn<Range>)->Name("churn_1_thread/keel");
BENCHMARK(Churn<Config>)->Name("churn_1_thread/configurable");
BENCHMARK(Churn<Glibc>)->Name("churn_1_thread/glibc");
BENCHMARK(Churn8<Range>)->Name("churn_8_threads/keel")->UseRealTime();
BENCHMARK(Churn8<Config>)->Name("churn_8_threads/configurable")->UseRealTime();
BENCHMARK(Churn8<Glibc>)->Name("churn_8_threads/glibc")->UseRealTime();
BENCHMARK(CrossThread<Range>)->Name("cross_thread_8/keel")->UseRealTime();
BENCHMARK(CrossThread<Glibc>)->Name("cross_thread_8/glibc")->UseRealTime();
// Here "keel" is the configurable instance.
BENCHMARK(LargeConfigurable)->Name("large_200k_to_4m/keel");
BENCHMARK(LargeMmap)->Name("large_200k_to_4m/mmap");

}  // namespace

int main(int argc, char** argv) {
  const int result = keel::bench::RunWithRatios(argc, argv);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const keel::SpanEngine::Figures f = RangePool().Engine().GetFigures();
  std::printf("\npeak RSS %.1f MB; range pool: %.1f MB in use, %.1f MB of spans committed\n",
              usage.ru_maxrss / 1024.0, RangePool().BytesInUse() / 1048576.0,
              f.committedSpanBytes / 1048576.0);
  return result;
}
