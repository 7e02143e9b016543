// HashMap beside std::unordered_map and (when installed) absl::flat_hash_map: insert,
// find-hit, find-miss and remove of 1M random int32 keys, of 100k UTF-16 string keys compared
// without case and exactly, and of 1M object addresses (all maps use the same hash and
// equality as the Keel key rules), and CountedRef copy/release in both modes beside
// std::shared_ptr.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "keel/containers/counted_ref.h"
#include "keel/containers/hash_map.h"
#include "keel/strings/compare_no_case.h"
#include "keel/strings/string_hash.h"
#include "keel/strings/string_key_rules.h"
#include "bench/ratio_report.h"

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

// Pointer keys: the addresses of 1M distinct objects, half added and half asked as misses.
struct PointerKeys {
  std::vector<const int64_t*> present;
  std::vector<const int64_t*> absent;
};

const PointerKeys& Pointers() {
  static const PointerKeys keys = [] {
    constexpr int32 kCount = 1000000;
    static std::vector<int64_t> objects(2 * kCount);
    std::vector<const int64_t*> all;
    for (const int64_t& object : objects) all.push_back(&object);
    std::shuffle(all.begin(), all.end(), std::mt19937(13));
    PointerKeys result;
    result.present.assign(all.begin(), all.begin() + kCount);
    result.absent.assign(all.begin() + kCount, all.end());
    return result;
  }();
  return keys;
}

// Which keys a benchmark uses: those added, those looked up as hits (for keys without case, in
// other letter cases) and those looked up as misses.
enum class Keys { kPresent, kHits, kMisses };

// Each kind of key: its Keel key rules, and the hasher and equality that make the standard and
// abseil maps hash and compare exactly as the Keel map does.
struct IntKind {
  using Key = int32;
  using Rules = keel::KeyRules<int32>;
  using Hash = std::hash<int32>;
  using Equal = std::equal_to<int32>;
  static const std::vector<Key>& Of(Keys which) {
    return which == Keys::kMisses ? Ints().absent : Ints().present;
  }
};

template <typename KeelRules>
struct RulesHash {
  size_t operator()(const WideString& s) const { return KeelRules::Hash(s); }
};
template <typename KeelRules>
struct RulesEqual {
  bool operator()(const WideString& a, const WideString& b) const { return KeelRules::Matches(a, b); }
};

// The string keys hit with other letter cases where the rules ignore case.
template <typename KeelRules, bool kHitsInOtherCase>
struct StringKind {
  using Key = WideString;
  using Rules = KeelRules;
  using Hash = RulesHash<Rules>;
  using Equal = RulesEqual<Rules>;
  static const std::vector<Key>& Of(Keys which) {
    if (which == Keys::kMisses) return Strings().absent;
    return which == Keys::kHits && kHitsInOtherCase ? Strings().presentOtherCase : Strings().present;
  }
};
using NoCaseKind = StringKind<keel::WideStringNoCaseRules, true>;
using ExactKind = StringKind<keel::WideStringExactRules, false>;

struct PointerKind {
  using Key = const int64_t*;
  using Rules = keel::KeyRules<const int64_t*>;
  struct Hash {
    size_t operator()(const int64_t* p) const { return keel::AddressHash(p); }
  };
  using Equal = std::equal_to<const int64_t*>;
  static const std::vector<Key>& Of(Keys which) {
    return which == Keys::kMisses ? Pointers().absent : Pointers().present;
  }
};

// ---- one adapter per map ----

template <typename Kind>
struct KeelMap {
  using K = typename Kind::Key;
  keel::HashMap<K, int32, typename Kind::Rules> map;
  void Insert(const K& key, int32 value) { map.Add(key, value); }
  bool Contains(const K& key) const { return map.Find(key) != nullptr; }
  void Erase(const K& key) { map.Remove(key); }
};

template <template <typename...> class Map, typename Kind>
struct StandardStyleMap {
  using K = typename Kind::Key;
  Map<K, int32, typename Kind::Hash, typename Kind::Equal> map;
  void Insert(const K& key, int32 value) { map.insert_or_assign(key, value); }
  bool Contains(const K& key) const { return map.find(key) != map.end(); }
  void Erase(const K& key) { map.erase(key); }
};

template <typename Kind>
using StdMap = StandardStyleMap<std::unordered_map, Kind>;
#ifdef KEEL_BENCH_WITH_ABSL
template <typename Kind>
using AbslMap = StandardStyleMap<absl::flat_hash_map, Kind>;
#endif

template <typename Map, typename Kind>
void Fill(Map& m) {
  int32 value = 0;
  for (const auto& key : Kind::Of(Keys::kPresent)) m.Insert(key, value++);
}

template <template <typename> class MapT, typename Kind>
void BM_Insert(benchmark::State& state) {
  const auto& keys = Kind::Of(Keys::kPresent);
  for (auto _ : state) {
    MapT<Kind> m;
    Fill<MapT<Kind>, Kind>(m);
    benchmark::DoNotOptimize(&m);
    state.PauseTiming();
    { MapT<Kind> drop = std::move(m); }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

template <template <typename> class MapT, typename Kind, bool kHit>
void BM_Find(benchmark::State& state) {
  MapT<Kind> m;
  Fill<MapT<Kind>, Kind>(m);
  const auto& keys = Kind::Of(kHit ? Keys::kHits : Keys::kMisses);
  for (auto _ : state) {
    int32 found = 0;
    for (const auto& key : keys) found += m.Contains(key) ? 1 : 0;
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

template <template <typename> class MapT, typename Kind>
void BM_Remove(benchmark::State& state) {
  const auto& keys = Kind::Of(Keys::kPresent);
  for (auto _ : state) {
    state.PauseTiming();
    MapT<Kind> m;
    Fill<MapT<Kind>, Kind>(m);
    state.ResumeTiming();
    for (const auto& key : keys) m.Erase(key);
    benchmark::DoNotOptimize(&m);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

// Named "<keys>_<operation>/<map>" so that the ratio lines compare each map with Keel's.
#define KEEL_MAP_BENCHMARKS(MapT, Kind, keys, map)                                              \
  BENCHMARK_TEMPLATE(BM_Insert, MapT, Kind)                                                   \
      ->Name(keys "_insert/" map)                                                             \
      ->Unit(benchmark::kMillisecond);                                                        \
  BENCHMARK_TEMPLATE(BM_Find, MapT, Kind, true)                                               \
      ->Name(keys "_find_hit/" map)                                                           \
      ->Unit(benchmark::kMillisecond);                                                        \
  BENCHMARK_TEMPLATE(BM_Find, MapT, Kind, false)                                              \
      ->Name(keys "_find_miss/" map)                                                          \
      ->Unit(benchmark::kMillisecond);                                                        \
  BENCHMARK_TEMPLATE(BM_Remove, MapT, Kind)->Name(keys "_remove/" map)->Unit(benchmark::kMillisecond)

#ifdef KEEL_BENCH_WITH_ABSL
#define KEEL_MAP_BENCHMARKS_ALL(Kind, keys)      \
  KEEL_MAP_BENCHMARKS(KeelMap, Kind, keys, "keel"); \
  KEEL_MAP_BENCHMARKS(StdMap, Kind, keys, "std");   \
  KEEL_MAP_BENCHMARKS(AbslMap, Kind, keys, "absl")
#else
#define KEEL_MAP_BENCHMARKS_ALL(Kind, keys)      \
  KEEL_MAP_BENCHMARKS(KeelMap, Kind, keys, "keel"); \
  KEEL_MAP_BENCHMARKS(StdMap, Kind, keys, "std")
#endif

KEEL_MAP_BENCHMARKS_ALL(IntKind, "int32");
KEEL_MAP_BENCHMARKS_ALL(NoCaseKind, "string_no_case");
KEEL_MAP_BENCHMARKS_ALL(ExactKind, "string_exact");
KEEL_MAP_BENCHMARKS_ALL(PointerKind, "pointer");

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
BENCHMARK_TEMPLATE(BM_CountedRefCopyRelease, keel::RefMode::kThreadSafe)
    ->Name("counted_ref_copy_release/keel");
BENCHMARK_TEMPLATE(BM_CountedRefCopyRelease, keel::RefMode::kSingleThreaded)
    ->Name("counted_ref_copy_release_single_threaded/keel");

void BM_SharedPtrCopyRelease(benchmark::State& state) {
  auto ref = std::make_shared<Payload>();
  for (auto _ : state) {
    std::shared_ptr<Payload> copy = ref;
    benchmark::DoNotOptimize(copy.get());
  }
}
BENCHMARK(BM_SharedPtrCopyRelease)->Name("counted_ref_copy_release/std_shared_ptr");

}  // namespace

int main(int argc, char** argv) { return keel::bench::RunWithRatios(argc, argv); }
