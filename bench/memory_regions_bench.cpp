// The persistent region, the thread-bound arena and the fill-pattern proxy beside what a caller
// would use otherwise: PersistentLinearAlloc of 16- to 64-byte blocks on one and on eight
// threads against a shared atomic bump of the same sizes (the same work: blocks that are never
// freed, from one offset that every thread advances); the arena's allocate and free against
// malloc and free; and the fill-pattern proxy over a heap allocator against that allocator
// alone (its overhead: a ratio below 1). The single-threaded cases are compared by the fastest
// of the repetitions a run asks for (--benchmark_repetitions), the eight-thread cases by real
// time.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench/ratio_report.h"
#include "keel/base/thread_id.h"
#include "keel/base/virtual_memory.h"
#include "keel/memory/debug/fill_pattern_allocator.h"
#include "keel/memory/heap_allocators.h"
#include "keel/memory/persistent_region.h"
#include "keel/memory/thread_bound_arena.h"

namespace keel {
namespace {

constexpr uint64 kSizes[] = {16, 32, 48, 64};

// The process's region, over reserved address space only: the benchmark never touches its
// blocks, so a region large enough for every run costs no memory.
void EnsureRegion() {
  static const bool ready = [] {
    constexpr uint64 kRegionBytes = uint64{256} << 30;
    VirtualBlock reservation;
    ReserveVirtualBlock(&reservation, kRegionBytes, 0);
    if (reservation.base == nullptr) return false;
    PersistentRegion::Process().Initialize(reservation.base, kRegionBytes);
    PersistentRegion::Process().Enable();
    return true;
  }();
  if (!ready) std::abort();
}

void PersistentOneThread(benchmark::State& state) {
  EnsureRegion();
  uint32 i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(PersistentLinearAlloc(kSizes[i++ & 3], 0));
  }
}

// The bump a caller would write: one fetch-and-add of the size rounded to 16 bytes on an offset
// shared by every thread, over a reservation as large as the region's. It does a little less
// than the region, which never advances past its end (a request that does not fit leaves the
// offset as it was, so it compares and swaps). Not inlined: the region's bump is a call too.
class SharedAtomicBump {
 public:
  SharedAtomicBump() {
    ReserveVirtualBlock(&reservation_, kBytes, 0);
    if (reservation_.base == nullptr) std::abort();
  }
  [[gnu::noinline]] void* Allocate(uint64 size) {
    const uint64 need = ((size != 0 ? size : 1) + 15) & ~uint64{15};
    const uint64 start = used_.fetch_add(need, std::memory_order_relaxed);
    return start + need <= kBytes ? reservation_.base + start : nullptr;
  }

 private:
  static constexpr uint64 kBytes = uint64{256} << 30;
  VirtualBlock reservation_;
  alignas(64) std::atomic<uint64> used_{0};
};

void AtomicBump(benchmark::State& state) {
  static SharedAtomicBump bump;
  uint32 i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(bump.Allocate(kSizes[i++ & 3]));
  }
}

template <uint64 size>
void ArenaAllocateFree(benchmark::State& state) {
  ArenaAllocatorThreadBound* arena = ArenaAllocatorThreadBound::Get(nullptr);
  arena->SetOwnerThread(CurrentThreadId());
  for (auto _ : state) {
    void* block = arena->Allocate(size, 0);
    benchmark::DoNotOptimize(block);
    arena->Free(block);
  }
}

template <uint64 size>
void MallocFree(benchmark::State& state) {
  for (auto _ : state) {
    void* block = std::malloc(size);
    benchmark::DoNotOptimize(block);
    std::free(block);
  }
}

CrtHeapAllocator g_heap;

void AllocateFreeThrough(benchmark::State& state, Allocator* allocator, uint64 size) {
  for (auto _ : state) {
    void* block = allocator->Allocate(size, 0);
    benchmark::DoNotOptimize(block);
    allocator->Free(block);
  }
}

template <uint64 size>
void FillPatternProxy(benchmark::State& state) {
  static FillPatternAllocator proxy(&g_heap);
  AllocateFreeThrough(state, &proxy, size);
}

template <uint64 size>
void InnerHeap(benchmark::State& state) {
  AllocateFreeThrough(state, &g_heap, size);
}

BENCHMARK(PersistentOneThread)->Name("linear_16_64_1_thread/keel");
BENCHMARK(AtomicBump)->Name("linear_16_64_1_thread/shared_atomic_bump");
BENCHMARK(PersistentOneThread)->Name("linear_16_64_8_threads/keel")->Threads(8)->UseRealTime();
BENCHMARK(AtomicBump)->Name("linear_16_64_8_threads/shared_atomic_bump")->Threads(8)->UseRealTime();
BENCHMARK(ArenaAllocateFree<32>)->Name("arena_32/keel");
BENCHMARK(MallocFree<32>)->Name("arena_32/malloc_free");
BENCHMARK(ArenaAllocateFree<256>)->Name("arena_256/keel");
BENCHMARK(MallocFree<256>)->Name("arena_256/malloc_free");
BENCHMARK(FillPatternProxy<64>)->Name("fill_pattern_64/keel");
BENCHMARK(InnerHeap<64>)->Name("fill_pattern_64/inner_allocator");
BENCHMARK(FillPatternProxy<1024>)->Name("fill_pattern_1024/keel");
BENCHMARK(InnerHeap<1024>)->Name("fill_pattern_1024/inner_allocator");

}  // namespace
}  // namespace keel

namespace {

// The threaded cases compare under their own names: the thread count and time kind that the
// library adds to a run's name are dropped.
class PlainNameRatioReporter : public keel::bench::RatioReporter {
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

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  PlainNameRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
