// BoundFunction beside std::function (construct, invoke and destroy with 8-, 24- and 40-byte
// captures; invoke alone) and a CallbackList broadcast beside a loop over std::functions.
#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

#include "bench/ratio_report.h"
#include "keel/callbacks/bound_function.h"
#include "keel/callbacks/callback_list.h"

namespace {

using namespace keel;

// The lambda from MakeLambda holds one of these and nothing else, so Words sets the size of the
// callable: 5 words of 8 bytes make a 40-byte closure.
template <int Words>
struct Capture {
  int64 words[Words];
};

// Calls through a function the compiler cannot see into, so that neither kind is inlined away.
[[gnu::noinline]] int64 CallKeel(const BoundFunction<int64(int64)>& function, int64 x) {
  return function.Invoke(x);
}
[[gnu::noinline]] int64 CallStd(const std::function<int64(int64)>& function, int64 x) {
  return function(x);
}

// The lambda adds the first and last captured words to its argument, so both ends of the copy must
// be intact. With seed 3 and x 1, three words (3, 4, 5) give 1 + 3 + 5 = 9; with one word, both
// reads hit the same element and give 7.
template <int Words>
auto MakeLambda(int64 seed) {
  Capture<Words> capture;
  for (int i = 0; i < Words; ++i) capture.words[i] = seed + i;
  // Makes the compiler treat the words as unknown, so it cannot fold the seed into the lambda's
  // body and drop the capture.
  benchmark::DoNotOptimize(capture);
  return [capture](int64 x) { return x + capture.words[0] + capture.words[Words - 1]; };
}

template <int Words>
void ConstructInvokeKeel(benchmark::State& state) {
  int64 total = 0;
  for (auto _ : state) {
    // The seed comes from the running total, which ties each construction to the result of the
    // previous call; the mask keeps it in 0 to 7. With one word the total goes 0, 1, 4, 13. The
    // object dies at the end of the loop body, so its destruction is timed too.
    BoundFunction<int64(int64)> function(MakeLambda<Words>(total & 7));
    total += CallKeel(function, 1);
  }
  benchmark::DoNotOptimize(total);
}

template <int Words>
void ConstructInvokeStd(benchmark::State& state) {
  int64 total = 0;
  for (auto _ : state) {
    std::function<int64(int64)> function(MakeLambda<Words>(total & 7));
    total += CallStd(function, 1);
  }
  benchmark::DoNotOptimize(total);
}

constexpr int kInvokes = 1000;

template <int Words>
void InvokeKeel(benchmark::State& state) {
  // Built before the loop, so only the calls are timed.
  BoundFunction<int64(int64)> function(MakeLambda<Words>(3));
  int64 total = 0;
  for (auto _ : state) {
    for (int i = 0; i < kInvokes; ++i) total += CallKeel(function, i);
  }
  benchmark::DoNotOptimize(total);
  // One iteration makes kInvokes calls, so the reported rate is per call and not per pass.
  state.SetItemsProcessed(state.iterations() * kInvokes);
}

template <int Words>
void InvokeStd(benchmark::State& state) {
  std::function<int64(int64)> function(MakeLambda<Words>(3));
  int64 total = 0;
  for (auto _ : state) {
    for (int i = 0; i < kInvokes; ++i) total += CallStd(function, i);
  }
  benchmark::DoNotOptimize(total);
  state.SetItemsProcessed(state.iterations() * kInvokes);
}

constexpr int kCallbacks = 1000;

void BroadcastKeel(benchmark::State& state) {
  // Declared before the list because the callbacks hold a reference to it.
  int64 counter = 0;
  CallbackList<void()> list;
  for (int i = 0; i < kCallbacks; ++i) {
    list.Add(Callback<void()>::BindLambda([&counter, i]() { counter += i; }));
  }
  for (auto _ : state) {
    list.Broadcast();
    benchmark::DoNotOptimize(counter);
  }
  state.SetItemsProcessed(state.iterations() * kCallbacks);
}

void BroadcastStd(benchmark::State& state) {
  int64 counter = 0;
  std::vector<std::function<void()>> list;
  for (int i = 0; i < kCallbacks; ++i) list.emplace_back([&counter, i]() { counter += i; });
  for (auto _ : state) {
    // Runs the last-added function first. The order does not change the sum: a pass adds 0 + 1 +
    // ... + 999 = 499,500.
    for (auto it = list.rbegin(); it != list.rend(); ++it) (*it)();
    benchmark::DoNotOptimize(counter);
  }
  state.SetItemsProcessed(state.iterations() * kCallbacks);
}

// The template argument counts words while the name gives bytes, so 3 goes with 24. The two sides
// of a comparison share the text before the slash.
BENCHMARK(ConstructInvokeKeel<1>)->Name("construct_invoke_destroy_8/keel");
BENCHMARK(ConstructInvokeStd<1>)->Name("construct_invoke_destroy_8/std");
BENCHMARK(ConstructInvokeKeel<3>)->Name("construct_invoke_destroy_24/keel");
BENCHMARK(ConstructInvokeStd<3>)->Name("construct_invoke_destroy_24/std");
BENCHMARK(ConstructInvokeKeel<5>)->Name("construct_invoke_destroy_40/keel");
BENCHMARK(ConstructInvokeStd<5>)->Name("construct_invoke_destroy_40/std");
BENCHMARK(InvokeKeel<1>)->Name("invoke_8/keel");
BENCHMARK(InvokeStd<1>)->Name("invoke_8/std");
BENCHMARK(InvokeKeel<3>)->Name("invoke_24/keel");
BENCHMARK(InvokeStd<3>)->Name("invoke_24/std");
BENCHMARK(InvokeKeel<5>)->Name("invoke_40/keel");
BENCHMARK(InvokeStd<5>)->Name("invoke_40/std");
BENCHMARK(BroadcastKeel)->Name("broadcast_1000/keel");
BENCHMARK(BroadcastStd)->Name("broadcast_1000/std");

}  // namespace

int main(int argc, char** argv) { return keel::bench::RunWithRatios(argc, argv); }
