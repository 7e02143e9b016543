// The locked pool allocator beside glibc: eight threads allocating distinct sizes (each its own
// pool, so its own lock) and eight threads allocating one size, and a single-thread churn of 16
// B to 32 KiB blocks, all on warm pools (a block of every size stays live, so no pool empties);
// apart, the cycle of a pool whose only block comes and goes, which is a round trip to the
// system, beside mmap and munmap of its 64 KiB; the allocation tracker's cost beside the
// untracked allocator and a bare backtrace() call.
#include <benchmark/benchmark.h>
#include <execinfo.h>

#include <sys/mman.h>

#include <cstdlib>
#include <vector>

#include "bench/ratio_report.h"
#include "keel/memory/debug/allocation_tracker.h"
#include "keel/memory/heap_allocators.h"
#include "keel/memory/pools/locked_pool_allocator.h"

namespace keel {
namespace {

LockedPoolAllocator& Pool() {
  static LockedPoolAllocator* pool = new LockedPoolAllocator(65536, uint64{1} << 47);
  return *pool;
}

// A block of every pool's size stays live for good, so that the pools the cases use never empty.
LockedPoolAllocator& WarmPool() {
  static LockedPoolAllocator* pool = [] {
    LockedPoolAllocator* warm = &Pool();
    for (uint32 size : LockedPoolBlockSizes) warm->Allocate(size, 0);
    return warm;
  }();
  return *pool;
}

// Distinct: thread t allocates 64 * (t + 1) bytes; one size: every thread 64 bytes.
template <bool kDistinct>
void PoolThreads(benchmark::State& state) {
  const uint64 size = kDistinct ? 64 * uint64(state.thread_index() + 1) : 64;
  LockedPoolAllocator& pool = WarmPool();
  for (auto _ : state) {
    void* block = pool.Allocate(size, 0);
    benchmark::DoNotOptimize(block);
    pool.Free(block);
  }
}

template <bool kDistinct>
void GlibcThreads(benchmark::State& state) {
  const std::size_t size = kDistinct ? 64 * std::size_t(state.thread_index() + 1) : 64;
  for (auto _ : state) {
    void* block = std::malloc(size);
    benchmark::DoNotOptimize(block);
    std::free(block);
  }
}

// A ring of live blocks of pseudo-random sizes from 16 B to 32 KiB.
template <typename Allocate, typename Release>
void Churn(benchmark::State& state, Allocate allocate, Release release) {
  constexpr int kLive = 256;
  void* live[kLive] = {};
  uint32 seed = 1;
  int slot = 0;
  for (auto _ : state) {
    seed = seed * 214013u + 2531011u;
    const uint64 size = 16 + (seed >> 8) % 32753;
    release(live[slot]);
    live[slot] = allocate(size);
    benchmark::DoNotOptimize(live[slot]);
    slot = (slot + 1) % kLive;
  }
  for (void* block : live) release(block);
}

void PoolChurn(benchmark::State& state) {
  LockedPoolAllocator& pool = WarmPool();
  Churn(
      state, [&](uint64 size) { return pool.Allocate(size, 0); },
      [&](void* block) { pool.Free(block); });
}

void GlibcChurn(benchmark::State& state) {
  Churn(
      state, [](uint64 size) { return std::malloc(size); }, [](void* block) { std::free(block); });
}

// A pool of its own, with nothing else live in it: each block makes the pool's 64 KiB and gives it
// back.
void EmptyPoolCycle(benchmark::State& state) {
  static LockedPoolAllocator* cold = new LockedPoolAllocator(65536, uint64{1} << 47);
  for (auto _ : state) {
    void* block = cold->Allocate(64, 0);
    static_cast<volatile char*>(block)[0] = 1;
    cold->Free(block);
  }
}

void MmapCycle(benchmark::State& state) {
  for (auto _ : state) {
    void* block = mmap(nullptr, 65536, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    static_cast<volatile char*>(block)[0] = 1;
    munmap(block, 65536);
  }
}

CrtHeapAllocator g_heap;

void Tracked(benchmark::State& state) {
  static AllocationTracker* tracker = [] {
    auto* made = new AllocationTracker(&g_heap, TrackingTableSizes{4096, 4096, 4096, 0});
    made->Initialize();
    return made;
  }();
  for (auto _ : state) {
    void* block = tracker->Allocate(64, 0);
    benchmark::DoNotOptimize(block);
    tracker->Free(block);
  }
}

void Untracked(benchmark::State& state) {
  for (auto _ : state) {
    void* block = g_heap.Allocate(64, 0);
    benchmark::DoNotOptimize(block);
    g_heap.Free(block);
  }
}

// Two captures, as a tracked allocation and free take.
void BareBacktrace(benchmark::State& state) {
  void* frames[66];
  for (auto _ : state) {
    benchmark::DoNotOptimize(backtrace(frames, 66));
    benchmark::DoNotOptimize(backtrace(frames, 66));
  }
}

BENCHMARK(PoolThreads<true>)->Name("distinct_sizes_8_threads/keel")->Threads(8)->UseRealTime();
BENCHMARK(GlibcThreads<true>)->Name("distinct_sizes_8_threads/glibc")->Threads(8)->UseRealTime();
BENCHMARK(PoolThreads<true>)->Name("distinct_sizes_1_thread/keel");
BENCHMARK(GlibcThreads<true>)->Name("distinct_sizes_1_thread/glibc");
BENCHMARK(PoolThreads<false>)->Name("one_size_8_threads/keel")->Threads(8)->UseRealTime();
BENCHMARK(GlibcThreads<false>)->Name("one_size_8_threads/glibc")->Threads(8)->UseRealTime();
BENCHMARK(PoolChurn)->Name("churn_16_32k/keel");
BENCHMARK(GlibcChurn)->Name("churn_16_32k/glibc");
BENCHMARK(EmptyPoolCycle)->Name("empty_pool_cycle/keel");
BENCHMARK(MmapCycle)->Name("empty_pool_cycle/mmap");
BENCHMARK(Tracked)->Name("tracked_alloc_free_64/keel");
BENCHMARK(Untracked)->Name("tracked_alloc_free_64/untracked");
BENCHMARK(BareBacktrace)->Name("tracked_alloc_free_64/two_backtraces");

// The threaded cases compare under their own names: the thread count and time kind that the
// library adds to a run's name are dropped.
class PlainNameRatioReporter : public bench::RatioReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> named = runs;
    for (Run& run : named) {
      run.run_name.threads.clear();
      run.run_name.time_type.clear();
    }
    RatioReporter::ReportRuns(named);
  }
};

}  // namespace
}  // namespace keel

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  keel::PlainNameRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
