// LevelBitmap beside a linear scan of a plain bit vector: take the lowest clear bit of 262,144
// leaves that are all set but for a few near the end, then clear a bit again, as a pool's span
// tree does when it is nearly full.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/ratio_report.h"
#include "keel/memory/pools/level_bitmap.h"

namespace {

constexpr uint32_t kLeaves = 262144;
// The clear leaves: 64 of them spread over the last eighth of the tree.
constexpr uint32_t kFree = 64;
uint32_t FreeLeaf(uint32_t i) { return kLeaves - kLeaves / 8 + i * (kLeaves / 8 / kFree); }

// The leaf given back after each take: one of the last eighth, or the one just taken when that
// one is clear already, so that the count of clear leaves stays the same.
inline uint32_t NextGivenBack(uint32_t& seed) {
  seed = seed * 1664525u + 1013904223u;
  return kLeaves - kLeaves / 8 + (seed >> 8) % (kLeaves / 8);
}

void LevelBitmapTakeClear(benchmark::State& state) {
  std::vector<uint64_t> storage(keel::LevelBitmap::StorageBytesFor(kLeaves) / 8 + 1);
  keel::LevelBitmap bitmap;
  bitmap.Init(kLeaves, storage.data(), static_cast<uint32_t>(storage.size() * 8), true);
  for (uint32_t i = 0; i < kFree; ++i) bitmap.ClearBit(FreeLeaf(i));
  uint32_t seed = 1;
  for (auto _ : state) {
    const uint32_t taken = bitmap.TakeFirstClear();
    benchmark::DoNotOptimize(taken);
    const uint32_t back = NextGivenBack(seed);
    bitmap.ClearBit(bitmap.IsBitSet(back) ? back : taken);
  }
  state.SetItemsProcessed(state.iterations());
}

// The same steps on a vector of words scanned from the start for the first word with a zero.
void LinearScanTakeClear(benchmark::State& state) {
  std::vector<uint64_t> words(kLeaves / 64, ~uint64_t{0});
  auto isSet = [&](uint32_t leaf) { return (words[leaf / 64] >> (leaf % 64) & 1) != 0; };
  auto clear = [&](uint32_t leaf) { words[leaf / 64] &= ~(uint64_t{1} << (leaf % 64)); };
  for (uint32_t i = 0; i < kFree; ++i) clear(FreeLeaf(i));
  uint32_t seed = 1;
  for (auto _ : state) {
    uint32_t taken = UINT32_MAX;
    for (uint32_t w = 0; w < words.size(); ++w) {
      if (words[w] != ~uint64_t{0}) {
        const uint32_t bit = static_cast<uint32_t>(__builtin_ctzll(~words[w]));
        words[w] |= uint64_t{1} << bit;
        taken = w * 64 + bit;
        break;
      }
    }
    benchmark::DoNotOptimize(taken);
    const uint32_t back = NextGivenBack(seed);
    clear(isSet(back) ? back : taken);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(LevelBitmapTakeClear)->Name("take_clear_262144_near_full/keel");
BENCHMARK(LinearScanTakeClear)->Name("take_clear_262144_near_full/linear_scan");

}  // namespace

int main(int argc, char** argv) { return keel::bench::RunWithRatios(argc, argv); }
