// Strings through the memory streams beside memcpy: saving and loading 100,000 strings of 16
// and 256 units (ASCII, so the 8-bit form, and non-ASCII, so the UTF-16 form) against copying
// the same serialized bytes in the same pieces. Compare the bytes_per_second columns.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "keel/strings/memory_stream.h"
#include "keel/strings/string_serial_form.h"
#include "keel/strings/wide_string.h"

namespace {

using namespace keel;

constexpr int kStrings = 100000;

std::vector<WideString> MakeStrings(int units, bool wide) {
  std::vector<WideString> strings;
  strings.reserve(kStrings);
  for (int i = 0; i < kStrings; ++i) {
    WideString s(units, u'a');
    for (int j = 0; j < units; ++j) {
      s.Data()[j] = static_cast<char16>((wide ? 0x400 : u'a') + (i + j) % 26);
    }
    strings.push_back(std::move(s));
  }
  return strings;
}

GrowableArray<uint8> SaveAll(std::vector<WideString>& strings) {
  GrowableArray<uint8> bytes;
  MemoryWriterStream writer(bytes);
  for (WideString& s : strings) StringSerialize(writer, s);
  return bytes;
}

void BM_SaveStrings(benchmark::State& state) {
  std::vector<WideString> strings = MakeStrings(int(state.range(0)), state.range(1) != 0);
  GrowableArray<uint8> bytes = SaveAll(strings);
  const int64 total = bytes.Count();
  for (auto _ : state) {
    bytes.Reset(bytes.Capacity());  // keeps the block, as a writer reused for a file would
    MemoryWriterStream writer(bytes);
    for (WideString& s : strings) StringSerialize(writer, s);
    benchmark::DoNotOptimize(bytes.Data());
  }
  state.SetBytesProcessed(state.iterations() * total);
}
BENCHMARK(BM_SaveStrings)->Args({16, 0})->Args({256, 0})->Args({16, 1})->Args({256, 1});

void BM_LoadStrings(benchmark::State& state) {
  std::vector<WideString> strings = MakeStrings(int(state.range(0)), state.range(1) != 0);
  const GrowableArray<uint8> bytes = SaveAll(strings);
  std::vector<WideString> loaded(kStrings);
  for (auto _ : state) {
    MemoryReaderStream reader(bytes);
    for (WideString& s : loaded) StringSerialize(reader, s);
    benchmark::DoNotOptimize(loaded.data());
  }
  state.SetBytesProcessed(state.iterations() * bytes.Count());
}
BENCHMARK(BM_LoadStrings)->Args({16, 0})->Args({256, 0})->Args({16, 1})->Args({256, 1});

// The same serialized bytes copied in the pieces the streams move: each string's length and
// units into a destination that already has its room.
void BM_MemcpySameBytes(benchmark::State& state) {
  std::vector<WideString> strings = MakeStrings(int(state.range(0)), state.range(1) != 0);
  const GrowableArray<uint8> source = SaveAll(strings);
  std::vector<uint8> destination(source.Count());
  const int64 piece = source.Count() / kStrings;
  for (auto _ : state) {
    for (int i = 0; i < kStrings; ++i) {
      std::memcpy(destination.data() + i * piece, source.Data() + i * piece, 4);
      std::memcpy(destination.data() + i * piece + 4, source.Data() + i * piece + 4, piece - 4);
    }
    benchmark::DoNotOptimize(destination.data());
  }
  state.SetBytesProcessed(state.iterations() * source.Count());
}
BENCHMARK(BM_MemcpySameBytes)->Args({16, 0})->Args({256, 0})->Args({16, 1})->Args({256, 1});

}  // namespace
