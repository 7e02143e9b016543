// The memory front ends beside the C runtime heap: MemoryAlloc/MemoryFree through the global
// allocator against raw malloc/free, for 16- to 256-byte blocks, one at a time and in batches.
// BM_GlobalAllocatorDirect calls the global allocator without the front end, which separates
// the front end's own cost from the allocator's.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "keel/memory/allocator.h"
#include "keel/memory/memory_front_end.h"

namespace {

constexpr int kBatch = 64;

void BM_MemoryAllocFree(benchmark::State& state) {
  const auto size = static_cast<keel::uint64>(state.range(0));
  for (auto _ : state) {
    void* block = keel::MemoryAlloc(size);
    benchmark::DoNotOptimize(block);
    keel::MemoryFree(block);
  }
}

void BM_GlobalAllocatorDirect(benchmark::State& state) {
  const auto size = static_cast<keel::uint64>(state.range(0));
  keel::MemoryFreeCreating(nullptr);
  keel::Allocator* allocator = keel::GetGlobalAllocator();
  for (auto _ : state) {
    void* block = allocator->Allocate(size, 0);
    benchmark::DoNotOptimize(block);
    allocator->Free(block);
  }
}

void BM_MallocFree(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    void* block = std::malloc(size);
    benchmark::DoNotOptimize(block);
    std::free(block);
  }
}

void BM_MemoryAllocFreeBatch(benchmark::State& state) {
  const auto size = static_cast<keel::uint64>(state.range(0));
  void* blocks[kBatch];
  for (auto _ : state) {
    for (void*& block : blocks) block = keel::MemoryAlloc(size);
    benchmark::DoNotOptimize(blocks);
    for (void* block : blocks) keel::MemoryFree(block);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_MallocFreeBatch(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  void* blocks[kBatch];
  for (auto _ : state) {
    for (void*& block : blocks) block = std::malloc(size);
    benchmark::DoNotOptimize(blocks);
    for (void* block : blocks) std::free(block);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

}  // namespace

BENCHMARK(BM_MemoryAllocFree)->RangeMultiplier(2)->Range(16, 256);
BENCHMARK(BM_GlobalAllocatorDirect)->RangeMultiplier(2)->Range(16, 256);
BENCHMARK(BM_MallocFree)->RangeMultiplier(2)->Range(16, 256);
BENCHMARK(BM_MemoryAllocFreeBatch)->RangeMultiplier(2)->Range(16, 256);
BENCHMARK(BM_MallocFreeBatch)->RangeMultiplier(2)->Range(16, 256);
