// HashMap beside std::unordered_map and (when installed) absl::flat_hash_map: insert,
// find-hit, find-miss and remove of 10,000, 100,000 and 1M random int32 keys, of 10,000 and
// 100,000 UTF-16 string keys compared without case and exactly, and of 10,000, 100,000 and 1M
// object addresses (all maps use the same hash and equality as the Keel key rules), and
// CountedRef copy/release in both modes beside std::shared_ptr. The library's own tables hold
// thousands of keys, so the smaller counts are the ones that fit in the caches as they do. The
// cases run on one thread and are compared by the fastest of the repetitions a run asks for
// (--benchmark_repetitions).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <span>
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

// The first count keys of a set (the sets are in random order, so any prefix is a random draw).
template <typename Key>
std::span<const Key> First(const std::vector<Key>& keys, int64_t count) {
  return std::span<const Key>(keys.data(), std::min<size_t>(keys.size(), static_cast<size_t>(count)));
}

// Each kind of key: its Keel key rules, and the hasher and equality that make the standard and
// abseil maps hash and compare exactly as the Keel map does.
struct IntKind {
  using Key = int32;
  using Rules = keel::KeyRules<int32>;
  using Hash = std::hash<int32>;
  using Equal = std::equal_to<int32>;
  static std::span<const Key> Of(Keys which, int64_t count) {
    return First(which == Keys::kMisses ? Ints().absent : Ints().present, count);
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
  static std::span<const Key> Of(Keys which, int64_t count) {
    if (which == Keys::kMisses) return First(Strings().absent, count);
    return First(which == Keys::kHits && kHitsInOtherCase ? Strings().presentOtherCase : Strings().present,
                 count);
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
  static std::span<const Key> Of(Keys which, int64_t count) {
    return First(which == Keys::kMisses ? Pointers().absent : Pointers().present, count);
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

// The benchmark's argument is the number of keys added (and looked up).
template <typename Map, typename Kind>
void Fill(Map& m, int64_t count) {
  int32 value = 0;
  for (const auto& key : Kind::Of(Keys::kPresent, count)) m.Insert(key, value++);
}

template <template <typename> class MapT, typename Kind>
void BM_Insert(benchmark::State& state) {
  const auto keys = Kind::Of(Keys::kPresent, state.range(0));
  for (auto _ : state) {
    MapT<Kind> m;
    Fill<MapT<Kind>, Kind>(m, state.range(0));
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
  Fill<MapT<Kind>, Kind>(m, state.range(0));
  const auto keys = Kind::Of(kHit ? Keys::kHits : Keys::kMisses, state.range(0));
  for (auto _ : state) {
    int32 found = 0;
    for (const auto& key : keys) found += m.Contains(key) ? 1 : 0;
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

template <template <typename> class MapT, typename Kind>
void BM_Remove(benchmark::State& state) {
  const auto keys = Kind::Of(Keys::kPresent, state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    MapT<Kind> m;
    Fill<MapT<Kind>, Kind>(m, state.range(0));
    state.ResumeTiming();
    for (const auto& key : keys) m.Erase(key);
    benchmark::DoNotOptimize(&m);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

// Named "<keys>_<operation>/<map>/<count>" so that the ratio lines compare each map with Keel's
// at each count.
#define KEEL_MAP_BENCHMARKS(MapT, Kind, keys, map, counts)                                       \
  BENCHMARK_TEMPLATE(BM_Insert, MapT, Kind)->Name(keys "_insert/" map)->counts;               \
  BENCHMARK_TEMPLATE(BM_Find, MapT, Kind, true)->Name(keys "_find_hit/" map)->counts;         \
  BENCHMARK_TEMPLATE(BM_Find, MapT, Kind, false)->Name(keys "_find_miss/" map)->counts;       \
  BENCHMARK_TEMPLATE(BM_Remove, MapT, Kind)->Name(keys "_remove/" map)->counts

#define KEEL_UP_TO_1M Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond)
#define KEEL_UP_TO_100K Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond)

#ifdef KEEL_BENCH_WITH_ABSL
#define KEEL_MAP_BENCHMARKS_ALL(Kind, keys, counts)          \
  KEEL_MAP_BENCHMARKS(KeelMap, Kind, keys, "keel", counts); \
  KEEL_MAP_BENCHMARKS(StdMap, Kind, keys, "std", counts);   \
  KEEL_MAP_BENCHMARKS(AbslMap, Kind, keys, "absl", counts)
#else
#define KEEL_MAP_BENCHMARKS_ALL(Kind, keys, counts)          \
  KEEL_MAP_BENCHMARKS(KeelMap, Kind, keys, "keel", counts); \
  KEEL_MAP_BENCHMARKS(StdMap, Kind, keys, "std", counts)
#endif

KEEL_MAP_BENCHMARKS_ALL(IntKind, "int32", KEEL_UP_TO_1M);
KEEL_MAP_BENCHMARKS_ALL(NoCaseKind, "string_no_case", KEEL_UP_TO_100K);
KEEL_MAP_BENCHMARKS_ALL(ExactKind, "string_exact", KEEL_UP_TO_100K);
KEEL_MAP_BENCHMARKS_ALL(PointerKind, "pointer", KEEL_UP_TO_1M);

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
