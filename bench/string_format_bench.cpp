// StringFormat beside the C library: a short three-argument format into a new WideString, and
// the engine alone into a buffer, against snprintf followed by widening to UTF-16.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "keel/base/wide_format.h"
#include "keel/strings/string_format.h"

namespace {

// Four loops format the same three arguments in two pairs: two build a new WideString per
// iteration, two write to a stack buffer. The number grows each round, so the text changes and
// slowly lengthens. DoNotOptimize keeps the results observable, so the work is not removed.
void BM_StringFormat(benchmark::State& state) {
  int value = 0;
  for (auto _ : state) {
    keel::WideString text = keel::StringFormat(u"%d: %s = %d", value, u"count", value * 7);
    benchmark::DoNotOptimize(text.Chars());
    ++value;
  }
}
BENCHMARK(BM_StringFormat);

void BM_SnprintfThenWideString(benchmark::State& state) {
  int value = 0;
  for (auto _ : state) {
    char narrow[512];
    std::snprintf(narrow, sizeof(narrow), "%d: %s = %d", value, "count", value * 7);
    keel::WideString text(narrow);
    benchmark::DoNotOptimize(text.Chars());
    ++value;
  }
}
BENCHMARK(BM_SnprintfThenWideString);

void BM_WideFormatIntoBuffer(benchmark::State& state) {
  int value = 0;
  for (auto _ : state) {
    char16_t buffer[512];
    // Both the return value and, below, the buffer are kept observable.
    benchmark::DoNotOptimize(
        keel::WideFormat(buffer, 512, u"%d: %s = %d", value, u"count", value * 7));
    benchmark::DoNotOptimize(buffer);
    ++value;
  }
}
BENCHMARK(BM_WideFormatIntoBuffer);

void BM_SnprintfThenWidenIntoBuffer(benchmark::State& state) {
  int value = 0;
  for (auto _ : state) {
    char narrow[512];
    char16_t buffer[512];
    const int length = std::snprintf(narrow, sizeof(narrow), "%d: %s = %d", value, "count",
                                     value * 7);
    // The loop includes index length, so the terminator is widened too: "0: count = 0" has 12
    // characters and 13 units are written. Going through unsigned char avoids sign extension.
    for (int i = 0; i <= length; ++i) buffer[i] = static_cast<unsigned char>(narrow[i]);
    benchmark::DoNotOptimize(buffer);
    ++value;
  }
}
BENCHMARK(BM_SnprintfThenWidenIntoBuffer);

}  // namespace
