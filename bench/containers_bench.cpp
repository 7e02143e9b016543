// GrowableArray and BitScanIterator beside std::vector and std::vector<bool>, in one run.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "keel/containers/growable_array.h"
#include "keel/containers/inline_bit_array.h"
#include "bench/ratio_report.h"

namespace {

// Powers of two: 1,048,576 adds or bits, and 65,536 removals, which the benchmark names shorten to
// 1M and 64k.
constexpr int kAddCount = 1 << 20;
constexpr int kRemoveCount = 1 << 16;
constexpr int kBitCount = 1 << 20;

// The array is created inside the timed loop, so each iteration pays for growing from empty and
// for releasing the block, besides the stores.
void BM_GrowableArrayAdd(benchmark::State& state) {
  for (auto _ : state) {
    keel::GrowableArray<keel::int32> array;
    for (keel::int32 i = 0; i < kAddCount; ++i) array.Add(i);
    benchmark::DoNotOptimize(array.Data());
  }
  // The iteration count is a 64-bit type, so the product does not overflow an int, and the report
  // shows adds per second.
  state.SetItemsProcessed(state.iterations() * kAddCount);
}
BENCHMARK(BM_GrowableArrayAdd)->Name("add_1M/keel");

void BM_VectorPushBack(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<keel::int32> vector;
    for (keel::int32 i = 0; i < kAddCount; ++i) vector.push_back(i);
    // Passing the data pointer out makes the stored elements count as used; otherwise the compiler
    // could drop the whole loop.
    benchmark::DoNotOptimize(vector.data());
  }
  state.SetItemsProcessed(state.iterations() * kAddCount);
}
BENCHMARK(BM_VectorPushBack)->Name("add_1M/std");

// The same adds of int64 elements, fresh and into a kept block. An int32 element may alias the
// array's int32 count and capacity, so a store of one could change them; an int64 one cannot.
void BM_GrowableArrayAddInt64(benchmark::State& state) {
  for (auto _ : state) {
    keel::GrowableArray<keel::int64> array;
    // The counter stays int32 and is widened at each add, so the loop differs from the int32 case
    // in the element type alone.
    for (keel::int32 i = 0; i < kAddCount; ++i) array.Add(i);
    benchmark::DoNotOptimize(array.Data());
  }
  state.SetItemsProcessed(state.iterations() * kAddCount);
}
BENCHMARK(BM_GrowableArrayAddInt64)->Name("add_1M_int64/keel");

void BM_VectorPushBackInt64(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<keel::int64> vector;
    for (keel::int32 i = 0; i < kAddCount; ++i) vector.push_back(i);
    benchmark::DoNotOptimize(vector.data());
  }
  state.SetItemsProcessed(state.iterations() * kAddCount);
}
BENCHMARK(BM_VectorPushBackInt64)->Name("add_1M_int64/std");

void BM_GrowableArrayAddInt64KeptBlock(benchmark::State& state) {
  keel::GrowableArray<keel::int64> array;
  for (auto _ : state) {
    // The array lives outside the loop and is emptied here, so growth is paid in the first
    // iteration and later ones add into the block already there.
    array.Reset(0);
    for (keel::int32 i = 0; i < kAddCount; ++i) array.Add(i);
    benchmark::DoNotOptimize(array.Data());
  }
  state.SetItemsProcessed(state.iterations() * kAddCount);
}
BENCHMARK(BM_GrowableArrayAddInt64KeptBlock)->Name("add_1M_int64_kept_block/keel");

void BM_VectorPushBackInt64KeptBlock(benchmark::State& state) {
  std::vector<keel::int64> vector;
  for (auto _ : state) {
    // clear leaves the capacity as it is, which makes this the counterpart of the reset above.
    vector.clear();
    for (keel::int32 i = 0; i < kAddCount; ++i) vector.push_back(i);
    benchmark::DoNotOptimize(vector.data());
  }
  state.SetItemsProcessed(state.iterations() * kAddCount);
}
BENCHMARK(BM_VectorPushBackInt64KeptBlock)->Name("add_1M_int64_kept_block/std");

// The bulk form of the int32 adds: AppendUnset makes room for all of them at once and a loop
// over the data fills it, touching the count once; the vector's resize zeroes them first.
void BM_GrowableArrayAppendUnsetFill(benchmark::State& state) {
  for (auto _ : state) {
    keel::GrowableArray<keel::int32> array;
    // The new elements have no set value until the loop below writes them, so it has to cover
    // every index from 0 to kAddCount - 1. The data pointer is taken after this call because
    // making room may allocate the block.
    array.AppendUnset(kAddCount);
    keel::int32* data = array.Data();
    for (keel::int32 i = 0; i < kAddCount; ++i) data[i] = i;
    benchmark::DoNotOptimize(array.Data());
  }
  state.SetItemsProcessed(state.iterations() * kAddCount);
}
BENCHMARK(BM_GrowableArrayAppendUnsetFill)->Name("add_1M_bulk/keel");

void BM_VectorResizeFill(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<keel::int32> vector;
    vector.resize(kAddCount);
    // Taken after the resize, which allocates; a pointer fetched earlier would not point to the
    // new elements.
    keel::int32* data = vector.data();
    for (keel::int32 i = 0; i < kAddCount; ++i) data[i] = i;
    benchmark::DoNotOptimize(vector.data());
  }
  state.SetItemsProcessed(state.iterations() * kAddCount);
}
BENCHMARK(BM_VectorResizeFill)->Name("add_1M_bulk/std");

// The same with the block kept from the last round: the cost of the adds alone.
void BM_GrowableArrayAddKeptBlock(benchmark::State& state) {
  keel::GrowableArray<keel::int32> array;
  for (auto _ : state) {
    array.Reset(0);
    for (keel::int32 i = 0; i < kAddCount; ++i) array.Add(i);
    benchmark::DoNotOptimize(array.Data());
  }
  state.SetItemsProcessed(state.iterations() * kAddCount);
}
BENCHMARK(BM_GrowableArrayAddKeptBlock)->Name("add_1M_kept_block/keel");

void BM_VectorPushBackKeptBlock(benchmark::State& state) {
  std::vector<keel::int32> vector;
  for (auto _ : state) {
    vector.clear();
    for (keel::int32 i = 0; i < kAddCount; ++i) vector.push_back(i);
    benchmark::DoNotOptimize(vector.data());
  }
  state.SetItemsProcessed(state.iterations() * kAddCount);
}
BENCHMARK(BM_VectorPushBackKeptBlock)->Name("add_1M_kept_block/std");

// Builds indices that stay valid while the container shrinks: with n elements left, the remainder
// lies in 0 to n - 1, so the first is below 65,536 and the last is 0. The list therefore works
// only when applied in order, one removal each, to a container of kRemoveCount elements. The fixed
// seed gives both sides the same sequence.
std::vector<keel::int32> RemovalOrder() {
  std::mt19937 random(1);
  std::vector<keel::int32> order;
  for (keel::int32 n = kRemoveCount; n > 0; --n) order.push_back(static_cast<keel::int32>(random() % n));
  return order;
}

// Without trimming it is the like-for-like comparison with std::vector, which never shrinks;
// the shrinking case adds the shrink rule's trimming as the array empties.
template <bool kAllowShrink>
void BM_GrowableArrayRemoveUnordered(benchmark::State& state) {
  const std::vector<keel::int32> order = RemovalOrder();
  for (auto _ : state) {
    // The refill happens with the clock stopped, so the removals are timed and the adds are not.
    // The array is still destroyed with the clock running, at the end of the iteration.
    state.PauseTiming();
    keel::GrowableArray<keel::int32> array;
    for (keel::int32 i = 0; i < kRemoveCount; ++i) array.Add(i);
    state.ResumeTiming();
    for (keel::int32 index : order) array.RemoveAtUnordered(index, 1, kAllowShrink);
    benchmark::DoNotOptimize(array.Data());
  }
  state.SetItemsProcessed(state.iterations() * kRemoveCount);
}
BENCHMARK(BM_GrowableArrayRemoveUnordered<false>)->Name("remove_unordered_64k/keel");
BENCHMARK(BM_GrowableArrayRemoveUnordered<true>)->Name("remove_unordered_64k_shrinking/keel");

void BM_VectorSwapAndPop(benchmark::State& state) {
  const std::vector<keel::int32> order = RemovalOrder();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<keel::int32> vector;
    for (keel::int32 i = 0; i < kRemoveCount; ++i) vector.push_back(i);
    state.ResumeTiming();
    for (keel::int32 index : order) {
      // Fills the hole with the last element and drops the tail: removing index 1 from {0, 1, 2,
      // 3} leaves {0, 3, 2}. When the index is the last one, the element is assigned to itself,
      // which does no harm.
      vector[index] = vector.back();
      vector.pop_back();
    }
    benchmark::DoNotOptimize(vector.data());
  }
  state.SetItemsProcessed(state.iterations() * kRemoveCount);
}
BENCHMARK(BM_VectorSwapAndPop)->Name("remove_unordered_64k/std");
// The same function under a second name, so that the shrinking case also has a std entry to stand
// beside; the vector does no trimming in either.
BENCHMARK(BM_VectorSwapAndPop)->Name("remove_unordered_64k_shrinking/std");

// 1% of the bits set, at random positions.
std::vector<bool> SparseBits() {
  std::mt19937 random(2);
  std::vector<bool> bits(kBitCount);
  // The division gives 10,485 draws. Two draws may hit the same position, so the number of set
  // bits can be slightly lower.
  for (int i = 0; i < kBitCount / 100; ++i) bits[random() % kBitCount] = true;
  return bits;
}

void BM_BitScanIterator(benchmark::State& state) {
  const std::vector<bool> source = SparseBits();
  keel::InlineBitArray<> bits;
  // Copied bit by bit in order, so a position means the same in both containers and the two scans
  // add up the same numbers.
  for (bool b : source) bits.Add(b);
  for (auto _ : state) {
    // About 10,000 positions averaging half a million sum to some five billion, which is more than
    // an int32 holds.
    keel::int64 sum = 0;
    // The iteration yields the positions of the set bits, not the bit values, so clear bits never
    // reach the loop body.
    for (keel::int32 i : bits) sum += i;
    benchmark::DoNotOptimize(sum);
  }
  // Counts all bits scanned, not just the set ones, so the rate can be compared with the loop that
  // tests every bit.
  state.SetItemsProcessed(state.iterations() * kBitCount);
}
BENCHMARK(BM_BitScanIterator)->Name("bit_scan_1M/keel");

void BM_VectorBoolLoop(benchmark::State& state) {
  const std::vector<bool> bits = SparseBits();
  for (auto _ : state) {
    keel::int64 sum = 0;
    for (int i = 0; i < kBitCount; ++i) {
      // Tests each position in turn, so the cost follows the total number of bits and hardly the
      // number set.
      if (bits[i]) sum += i;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kBitCount);
}
BENCHMARK(BM_VectorBoolLoop)->Name("bit_scan_1M/std");

}  // namespace

// The runner's result becomes the exit code of the process.
int main(int argc, char** argv) { return keel::bench::RunWithRatios(argc, argv); }
