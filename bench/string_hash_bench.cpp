// The string hashes beside their usual alternatives: StringHashNoCase against zlib's crc32 over
// the same bytes (same polynomial), CityHash64 against xxHash's XXH64.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <vector>

#include "keel/strings/city_hash.h"
#include "keel/strings/string_hash.h"

#if defined(KEEL_BENCH_HAVE_XXHASH)
#include <xxhash.h>
#endif

namespace {

// Builds n letters in mixed case. Steps of 7 modulo 26 reach every letter within 26 units, and two
// units in three are shifted down by 32 to upper case: i = 0, 1, 2, 3 give a, H, O, v.
std::vector<char16_t> Units(size_t n) {
  std::vector<char16_t> units(n);
  // The -32 turns into a huge size_t and the sum wraps, but the cast keeps the low 16 bits, so i =
  // 1 still gives 97 + 7 - 32 = 72, 'H'.
  for (size_t i = 0; i < n; ++i) units[i] = static_cast<char16_t>(u'a' + (i * 7) % 26 + (i % 3 == 0 ? 0 : -32));
  return units;
}

void BM_StringHashNoCase(benchmark::State& state) {
  const std::vector<char16_t> units = Units(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        keel::StringHashNoCase(static_cast<keel::int32>(units.size()), units.data()));
  }
  // The hash takes a count of units; the rate counts two bytes for each, to match the zlib case.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(units.size() * 2));
}

void BM_ZlibCrc32(benchmark::State& state) {
  const std::vector<char16_t> units = Units(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    // crc32 takes its length in bytes, hence the doubling, and 0 is zlib's starting value.
    benchmark::DoNotOptimize(crc32(0, reinterpret_cast<const Bytef*>(units.data()),
                                   static_cast<uInt>(units.size() * 2)));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(units.size() * 2));
}

// Units: 8, 32 and 128 are key sizes; 512 Ki units are 1 MiB.
BENCHMARK(BM_StringHashNoCase)->Arg(8)->Arg(32)->Arg(128)->Arg(512 * 1024);
BENCHMARK(BM_ZlibCrc32)->Arg(8)->Arg(32)->Arg(128)->Arg(512 * 1024);

// 131 is odd, so each run of 256 bytes holds every byte value once: 7, 138, 13 and so on.
std::vector<unsigned char> Bytes(size_t n) {
  std::vector<unsigned char> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(i * 131 + 7);
  return bytes;
}

void BM_CityHash64(benchmark::State& state) {
  const std::vector<unsigned char> bytes = Bytes(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        keel::CityHash64(bytes.data(), static_cast<keel::uint32>(bytes.size())));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
// Sizes here are bytes, not units. Keep them equal to those of BM_XXH64.
BENCHMARK(BM_CityHash64)->Arg(16)->Arg(1024)->Arg(1 << 20);

#if defined(KEEL_BENCH_HAVE_XXHASH)
void BM_XXH64(benchmark::State& state) {
  const std::vector<unsigned char> bytes = Bytes(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(XXH64(bytes.data(), bytes.size(), 0));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_XXH64)->Arg(16)->Arg(1024)->Arg(1 << 20);
#endif

}  // namespace
