// HashMap beside std::unordered_map and (when installed) absl::flat_hash_map: insert,
// find-hit, find-miss and remove of 1M random int32 keys and of 100k string keys compared
// without case (all three use the same case-insensitive CRC hash and comparison), and
// CountedRef copy/release in both modes beside std::shared_ptr.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "keel/containers/counted_ref.h"
#include "keel/containers/hash_map.h"
#include "keel/containers/string_key_rules.h"
#include "keel/strings/compare_no_case.h"
#include "keel/strings/string_hash.h"

#if __has_include(<absl/container/flat_hash_map.h>) && defined(KEEL_BENCH_HAVE_ABSL)
#include <absl/container/flat_hash_map.h>
#define KEEL_BENCH_WITH_ABSL 1
#endif

namespace {

using keel::int32;
using keel::WideString;

// ---- key sets ----

struct IntKeys {
  std::vector<int32> present;
  std::vector<int32> absent;
};

const IntKeys& Ints() {
  static const IntKeys keys = [] {
    constexpr int32 kCount = 1000000;
    std::mt19937 random(7);
    std::vector<int32> all;
    all.reserve(2 * kCount);
    std::uniform_int_distribution<int32> any;
    while (static_cast<int32>(all.size()) < 2 * kCount) all.push_back(any(random));
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    while (static_cast<int32>(all.size()) < 2 * kCount) all.push_back(all.back() + 1);  // unlikely
    std::shuffle(all.begin(), all.end(), random);
    IntKeys result;
    result.present.assign(all.begin(), all.begin() + kCount);
    result.absent.assign(all.begin() + kCount, all.begin() + 2 * kCount);
    return result;
  }();
  return keys;
}

struct StringKeys {
  std::vector<WideString> present;
  std::vector<WideString> presentOtherCase;  // the same keys, letters in other cases
  std::vector<WideString> absent;
};

const StringKeys& Strings() {
  static const StringKeys keys = [] {
    constexpr int32 kCount = 100000;
    std::mt19937 random(11);
    auto make = [&](int32 n, bool flip) {
      std::u16string text = u"Section.Key_";
      for (int32 v = n; v > 0; v /= 26) text += static_cast<char16_t>(u'a' + v % 26);
      text += u"_Value";
      for (char16_t& c : text) {
        if (c >= u'a' && c <= u'z' && (flip || random() % 2 == 0)) c = static_cast<char16_t>(c - 32);
      }
      return WideString(text.c_str());
    };
    StringKeys result;
    for (int32 i = 0; i < kCount; ++i) {
      result.present.push_back(make(i * 2 + 1, false));
      result.presentOtherCase.push_back(make(i * 2 + 1, true));
      result.absent.push_back(make(i * 2 + 2, false));
    }
    return result;
  }();
  return keys;
}

// The standard and abseil maps hash and compare strings exactly as the Keel map does.
struct NoCaseHash {
  size_t operator()(const WideString& s) const { return keel::StringHashNoCase(s.Len(), s.Chars()); }
};
struct NoCaseEqual {
  bool operator()(const WideString& a, const WideString& b) const { return WideString::Equals(a, b, true); }
};

// ---- one adapter per map ----

template <typename K>
struct KeelMap {
  keel::HashMap<K, int32> map;
  void Insert(const K& key, int32 value) { map.Add(key, value); }
  bool Contains(const K& key) const { return map.Find(key) != nullptr; }
  void Erase(const K& key) { map.Remove(key); }
};

// A standard-style map with the same string hashing and comparison as the Keel map.
template <template <typename...> class Map, typename K>
struct StandardStyleMap {
  std::conditional_t<std::is_same_v<K, int32>, Map<int32, int32>,
                     Map<WideString, int32, NoCaseHash, NoCaseEqual>>
      map;
  void Insert(const K& key, int32 value) { map.insert_or_assign(key, value); }
  bool Contains(const K& key) const { return map.find(key) != map.end(); }
  void Erase(const K& key) { map.erase(key); }
};

template <typename K>
using StdMap = StandardStyleMap<std::unordered_map, K>;
#ifdef KEEL_BENCH_WITH_ABSL
template <typename K>
using AbslMap = StandardStyleMap<absl::flat_hash_map, K>;
#endif

// Which keys a benchmark uses: those added, those looked up as hits (string keys in other
// letter cases) and those looked up as misses.
enum class Keys { kPresent, kHits, kMisses };

template <typename K>
const std::vector<K>& KeysOf(Keys which) {
  if constexpr (std::is_same_v<K, int32>) {
    return which == Keys::kMisses ? Ints().absent : Ints().present;
  } else {
    return which == Keys::kPresent ? Strings().present
           : which == Keys::kHits  ? Strings().presentOtherCase
                                   : Strings().absent;
  }
}

template <typename Map, typename K>
void Fill(Map& m) {
  int32 value = 0;
  for (const K& key : KeysOf<K>(Keys::kPresent)) m.Insert(key, value++);
}

template <template <typename> class MapT, typename K>
void BM_Insert(benchmark::State& state) {
  const auto& keys = KeysOf<K>(Keys::kPresent);
  for (auto _ : state) {
    MapT<K> m;
    Fill<MapT<K>, K>(m);
    benchmark::DoNotOptimize(&m);
    state.PauseTiming();
    { MapT<K> drop = std::move(m); }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

template <template <typename> class MapT, typename K, bool kHit>
void BM_Find(benchmark::State& state) {
  MapT<K> m;
  Fill<MapT<K>, K>(m);
  const auto& keys = KeysOf<K>(kHit ? Keys::kHits : Keys::kMisses);
  for (auto _ : state) {
    int32 found = 0;
    for (const K& key : keys) found += m.Contains(key) ? 1 : 0;
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

template <template <typename> class MapT, typename K>
void BM_Remove(benchmark::State& state) {
  const auto& keys = KeysOf<K>(Keys::kPresent);
  for (auto _ : state) {
    state.PauseTiming();
    MapT<K> m;
    Fill<MapT<K>, K>(m);
    state.ResumeTiming();
    for (const K& key : keys) m.Erase(key);
    benchmark::DoNotOptimize(&m);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

#define KEEL_MAP_BENCHMARKS(MapT, K)                                   \
  BENCHMARK_TEMPLATE(BM_Insert, MapT, K)->Unit(benchmark::kMillisecond); \
  BENCHMARK_TEMPLATE(BM_Find, MapT, K, true)->Unit(benchmark::kMillisecond); \
  BENCHMARK_TEMPLATE(BM_Find, MapT, K, false)->Unit(benchmark::kMillisecond); \
  BENCHMARK_TEMPLATE(BM_Remove, MapT, K)->Unit(benchmark::kMillisecond)

KEEL_MAP_BENCHMARKS(KeelMap, int32);
KEEL_MAP_BENCHMARKS(StdMap, int32);
#ifdef KEEL_BENCH_WITH_ABSL
KEEL_MAP_BENCHMARKS(AbslMap, int32);
#endif
KEEL_MAP_BENCHMARKS(KeelMap, WideString);
KEEL_MAP_BENCHMARKS(StdMap, WideString);
#ifdef KEEL_BENCH_WITH_ABSL
KEEL_MAP_BENCHMARKS(AbslMap, WideString);
#endif

// ---- counted references: copy and release ----

struct Payload {
  int32 value = 1;
};

template <keel::RefMode Mode>
void BM_CountedRefCopyRelease(benchmark::State& state) {
  auto ref = keel::MakeCounted<Payload, Mode>();
  for (auto _ : state) {
    keel::CountedRef<Payload, Mode> copy = ref;
    benchmark::DoNotOptimize(copy.Get());
  }
}
BENCHMARK_TEMPLATE(BM_CountedRefCopyRelease, keel::RefMode::kThreadSafe);
BENCHMARK_TEMPLATE(BM_CountedRefCopyRelease, keel::RefMode::kSingleThreaded);

void BM_SharedPtrCopyRelease(benchmark::State& state) {
  auto ref = std::make_shared<Payload>();
  for (auto _ : state) {
    std::shared_ptr<Payload> copy = ref;
    benchmark::DoNotOptimize(copy.get());
  }
}
BENCHMARK(BM_SharedPtrCopyRelease);

}  // namespace
