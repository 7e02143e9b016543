// IntroSort and HeapSort beside std::sort and std::make_heap + std::sort_heap, in one run: 1M
// int32 in five input shapes and 416-byte records sorted by their leading count.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "bench/ratio_report.h"
#include "keel/containers/sorting.h"

namespace {

// SortInts and SortRecords hold the measured loops and take the sorter as a callable on a pointer
// and a count. Thin wrappers plug in each algorithm, so rivals share everything but the sort call.
// Inputs are built once before timing, from fixed seeds, so every algorithm meets the same data.
// Registered names differ only after the slash within a case, which lets the ratio report pair
// them.
constexpr int kCount = 1 << 20;
constexpr int kRecordCount = 20000;

// The shape is a template argument of the wrappers, so each shape gives a separate function to
// register.
enum Shape { kRandom, kSorted, kReversed, kAllEqual, kOrganPipe };

std::vector<keel::int32> Input(Shape shape) {
  std::vector<keel::int32> values(kCount);
  std::mt19937 random(42);
  for (int i = 0; i < kCount; ++i) {
    switch (shape) {
      case kRandom:
        // The generator yields unsigned 32-bit values, so the cast makes about half of them
        // negative.
        values[i] = static_cast<keel::int32>(random());
        break;
      case kSorted:
        values[i] = i;
        break;
      case kReversed:
        values[i] = kCount - i;
        break;
      case kAllEqual:
        values[i] = 7;
        break;
      case kOrganPipe:
        // Climbs from 0 to 524288 at the midpoint, then falls to 1 at the last index, so most
        // values occur twice.
        values[i] = i < kCount / 2 ? i : kCount - i;
        break;
    }
  }
  return values;
}

// Each round sorts a fresh copy of the input; the copy costs both sides the same.
template <typename Sort>
void SortInts(benchmark::State& state, Shape shape, Sort sort) {
  const std::vector<keel::int32> input = Input(shape);
  std::vector<keel::int32> values(input.size());
  for (auto _ : state) {
    std::memcpy(values.data(), input.data(), input.size() * sizeof(keel::int32));
    sort(values.data(), static_cast<keel::int32>(values.size()));
    benchmark::DoNotOptimize(values.data());
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

template <Shape S>
void IntroSortInts(benchmark::State& state) {
  SortInts(state, S, [](keel::int32* p, keel::int32 n) {
    keel::IntroSort(p, n, [](keel::int32 a, keel::int32 b) { return a < b; });
  });
}
template <Shape S>
void StdSortInts(benchmark::State& state) {
  SortInts(state, S, [](keel::int32* p, keel::int32 n) { std::sort(p, p + n); });
}
template <Shape S>
void HeapSortInts(benchmark::State& state) {
  SortInts(state, S, [](keel::int32* p, keel::int32 n) {
    keel::HeapSort(p, n, [](keel::int32 a, keel::int32 b) { return a < b; });
  });
}
template <Shape S>
void StdHeapSortInts(benchmark::State& state) {
  SortInts(state, S, [](keel::int32* p, keel::int32 n) {
    // sort_heap needs a valid heap, so make_heap must come first; together they leave ascending
    // order, as the comparison given to HeapSort does.
    std::make_heap(p, p + n);
    std::sort_heap(p, p + n);
  });
}

struct Record {
  keel::int64 count;
  keel::uint8 payload[408];
};
// The benchmark names state 416 bytes; this stops the build if a field change makes them untrue.
static_assert(sizeof(Record) == 416);

template <typename Sort>
void SortRecords(benchmark::State& state, Sort sort) {
  std::vector<Record> input(kRecordCount);
  std::mt19937 random(7);
  for (Record& record : input) {
    // Counts lie between 0 and 99999 and may repeat, so the comparison has to cope with ties.
    record.count = static_cast<keel::int64>(random() % 100000);
    std::memset(record.payload, 0, sizeof(record.payload));
  }
  std::vector<Record> records(input.size());
  for (auto _ : state) {
    // A raw byte copy is valid only while Record stays trivially copyable.
    std::memcpy(static_cast<void*>(records.data()), input.data(), input.size() * sizeof(Record));
    sort(records.data(), static_cast<keel::int32>(records.size()));
    benchmark::DoNotOptimize(records.data());
  }
  state.SetItemsProcessed(state.iterations() * kRecordCount);
}

// Puts the largest count first. It must stay a strict comparison: with >=, two equal records would
// each precede the other, which std::sort does not allow.
bool MoreCalls(const Record& a, const Record& b) { return a.count > b.count; }

void IntroSortRecords(benchmark::State& state) {
  SortRecords(state, [](Record* p, keel::int32 n) { keel::IntroSort(p, n, MoreCalls); });
}
void StdSortRecords(benchmark::State& state) {
  SortRecords(state, [](Record* p, keel::int32 n) { std::sort(p, p + n, MoreCalls); });
}

}  // namespace

// The name must be a string literal, since it is joined to its neighbours at compile time:
// "random" gives "introsort_1M_random/keel" and "introsort_1M_random/std". The last statement has
// no semicolon; the place of use supplies it.
#define KEEL_SORT_SHAPE(name, shape)       \
  BENCHMARK(IntroSortInts<shape>)          \
      ->Name("introsort_1M_" name "/keel") \
      ->Unit(benchmark::kMillisecond);     \
  BENCHMARK(StdSortInts<shape>)->Name("introsort_1M_" name "/std")->Unit(benchmark::kMillisecond)

KEEL_SORT_SHAPE("random", kRandom);
KEEL_SORT_SHAPE("sorted", kSorted);
KEEL_SORT_SHAPE("reversed", kReversed);
KEEL_SORT_SHAPE("all_equal", kAllEqual);
KEEL_SORT_SHAPE("organ_pipe", kOrganPipe);
BENCHMARK(IntroSortRecords)->Name("introsort_416_byte_records/keel")->Unit(benchmark::kMillisecond);
BENCHMARK(StdSortRecords)->Name("introsort_416_byte_records/std")->Unit(benchmark::kMillisecond);
BENCHMARK(HeapSortInts<kRandom>)->Name("heapsort_1M_random/keel")->Unit(benchmark::kMillisecond);
BENCHMARK(StdHeapSortInts<kRandom>)->Name("heapsort_1M_random/std")->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return keel::bench::RunWithRatios(argc, argv); }
