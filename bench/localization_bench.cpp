// The localization service: FromKey of 10,000 literals seen before (100 rounds), beside an
// absl::flat_hash_map from (namespace, key) to a shared string under an absl::Mutex, on one
// thread and on eight, with the allocations of Keel's rounds counted; hits in the key string
// pool beside boost::flyweight<std::u16string>; FindDisplayString beside the absl map;
// pseudo-localizing a text of 100,000 opening braces that none closes beside one std::transform
// pass with the same look-alike table (the floor of any one-pass marking); reading 10,000
// display strings that replaced others (each read marked for the reclamation of replaced
// strings) on one thread and on eight, beside std::atomic<std::shared_ptr> loads and shared
// pointers copied under an absl::Mutex; replacing one display string's text beside storing a
// new std::shared_ptr in a std::atomic<std::shared_ptr>, with the replaced strings still waiting
// for their readers afterwards counted.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/ratio_report.h"
#include "keel/text/localization/display_string.h"
#include "keel/text/localization/key_string_pool.h"
#include "keel/text/localization/localization_service.h"
#include "keel/text/localization/pseudo_localize.h"
#include "keel/text/values/localized_text.h"

#if defined(KEEL_BENCH_HAVE_ABSL) && __has_include(<absl/container/flat_hash_map.h>) && \
    __has_include(<absl/synchronization/mutex.h>)
#include <absl/container/flat_hash_map.h>
#include <absl/hash/hash.h>
#include <absl/synchronization/mutex.h>
// Set when the build announces Abseil and both headers are found. The later blocks test it with
// #if, where an undefined macro counts as zero, so without Abseil the peer benchmarks drop out and
// the file still compiles.
#define KEEL_BENCH_WITH_ABSL 1
#endif

#if defined(KEEL_BENCH_HAVE_BOOST) && __has_include(<boost/flyweight.hpp>)
#include <boost/flyweight.hpp>
#define KEEL_BENCH_WITH_FLYWEIGHT 1
#endif

#include "bench/malloc_counter.h"

namespace {

constexpr int kLiterals = 10000;
// One timed iteration of the FromKey benchmarks is 100 rounds of 10,000 literals, so the time
// reported is that of 1,000,000 lookups.
constexpr int kRounds = 100;

struct Literal {
  std::u16string source;
  std::u16string ns;
  std::u16string key;
};

const std::vector<Literal>& Literals() {
  // The function-local static is built once, by whichever thread arrives first, while the others
  // wait, so the eight-thread benchmarks share one finished vector.
  static const std::vector<Literal> literals = [] {
    std::vector<Literal> out;
    for (int i = 0; i < kLiterals; ++i) {
      const std::string n = std::to_string(i);
      const std::u16string w(n.begin(), n.end());
      // The namespaces cycle through eight names while the keys all differ: literal 10 gets 10 % 8
      // = 2, so it is "Source text number 10" in Bench.NamespaceC under Key_10.
      out.push_back({u"Source text number " + w, u"Bench.Namespace" + std::u16string(1, u'A' + i % 8),
                     u"Key_" + w});
    }
    return out;
  }();
  return literals;
}

void SeeLiteralsOnce() {
  // The initializer of the static does the work, so the pass runs once in the process however many
  // benchmarks or threads call this, and no thread goes on to its timed loop before it is done.
  static const bool seen = [] {
    for (const Literal& l : Literals()) keel::LocalizedText::FromKey(l.source.c_str(), l.ns.c_str(), l.key.c_str());
    return true;
  }();
  (void)seen;
}

void BM_FromKey_Keel(benchmark::State& state) {
  SeeLiteralsOnce();
  const std::vector<Literal>& literals = Literals();
  long long allocations = 0;
  for (auto _ : state) {
    const long long before = gMallocCalls.load();
    for (int round = 0; round < kRounds; ++round) {
      for (const Literal& l : literals) {
        keel::LocalizedText text = keel::LocalizedText::FromKey(l.source.c_str(), l.ns.c_str(), l.key.c_str());
        benchmark::DoNotOptimize(text);
      }
    }
    allocations += gMallocCalls.load() - before;
  }
  // A round is 10,000 calls, so a value of 10,000 here would mean one allocation per FromKey, and
  // 0 means that hits allocate nothing.
  state.counters["mallocs_per_round"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations() * kRounds);
}
BENCHMARK(BM_FromKey_Keel)->Name("fromKey/keel")->Unit(benchmark::kMillisecond)->UseRealTime();
// Each of the eight threads runs all the rounds over the same literals, so this row shows what
// sharing the service costs. Wall-clock time is used because CPU time would leave out time spent
// blocked on a lock.
BENCHMARK(BM_FromKey_Keel)->Name("fromKey8/keel")->Unit(benchmark::kMillisecond)->Threads(8)->UseRealTime();

#if KEEL_BENCH_WITH_ABSL
struct PeerEntry {
  std::u16string source;
  std::shared_ptr<const std::u16string> display;
};
using PeerKey = std::pair<std::u16string, std::u16string>;

struct PeerCache {
  absl::Mutex mutex;
  absl::flat_hash_map<PeerKey, PeerEntry> entries;
};

PeerCache& Peer() {
  // The cache is allocated and not deleted, so the reference handed out holds until the process
  // ends. Filling it needs no lock, because other threads wait for the static's initializer.
  static PeerCache* cache = [] {
    auto* made = new PeerCache();
    for (const Literal& l : Literals()) {
      made->entries[{l.ns, l.key}] = {l.source, std::make_shared<const std::u16string>(l.source)};
    }
    return made;
  }();
  return *cache;
}

// The pairs are built ahead because building one per lookup would add two string copies to the
// timed loop. The order is that of Literals(), so index i names the same literal in both.
const std::vector<PeerKey>& PeerKeys() {
  static const std::vector<PeerKey> keys = [] {
    std::vector<PeerKey> out;
    for (const Literal& l : Literals()) out.emplace_back(l.ns, l.key);
    return out;
  }();
  return keys;
}

void BM_FromKey_Absl(benchmark::State& state) {
  PeerCache& cache = Peer();
  const std::vector<Literal>& literals = Literals();
  const std::vector<PeerKey>& keys = PeerKeys();
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      for (int i = 0; i < kLiterals; ++i) {
        std::shared_ptr<const std::u16string> shown;
        {
          absl::MutexLock hold(&cache.mutex);
          const auto found = cache.entries.find(keys[i]);
          // A key found with another source text counts as a miss and leaves shown null. Here the
          // map was filled from the same literals, so each lookup hits and pays for the full
          // comparison.
          if (found != cache.entries.end() && found->second.source == literals[i].source) {
            shown = found->second.display;
          }
        }
        benchmark::DoNotOptimize(shown);
      }
    }
  }
}
BENCHMARK(BM_FromKey_Absl)->Name("fromKey/absl_flat_hash_map")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FromKey_Absl)->Name("fromKey8/absl_flat_hash_map")->Unit(benchmark::kMillisecond)->Threads(8)->UseRealTime();
#endif

void BM_Pool_Keel(benchmark::State& state) {
  keel::KeyStringPool* pool = keel::GetKeyStringPool();
  const std::vector<Literal>& literals = Literals();
  for (const Literal& l : literals) {
    keel::uint32 hash = 0;
    pool->FindOrAddChars(l.key.c_str(), static_cast<keel::int32>(l.key.size()), &hash);
  }
  for (auto _ : state) {
    for (const Literal& l : literals) {
      keel::uint32 hash = 0;
      benchmark::DoNotOptimize(pool->FindOrAddChars(l.key.c_str(), static_cast<keel::int32>(l.key.size()), &hash));
    }
  }
}
BENCHMARK(BM_Pool_Keel)->Name("poolHit/keel");

#if KEEL_BENCH_WITH_FLYWEIGHT
void BM_Pool_Flyweight(benchmark::State& state) {
  using Flyweight = boost::flyweight<std::u16string>;
  const std::vector<Literal>& literals = Literals();
  // A flyweight's shared value is dropped with its last holder. Keeping one of each alive makes
  // the timed constructions hits; otherwise each would insert its string and its destructor would
  // remove it again.
  std::vector<Flyweight> held;
  for (const Literal& l : literals) held.emplace_back(l.key);
  for (auto _ : state) {
    for (const Literal& l : literals) {
      Flyweight f(l.key);
      benchmark::DoNotOptimize(&f.get());
    }
  }
}
BENCHMARK(BM_Pool_Flyweight)->Name("poolHit/boost_flyweight");
#endif

void BM_FindDisplayString_Keel(benchmark::State& state) {
  // The benchmark may be run alone through a filter, so it registers the literals itself rather
  // than count on the FromKey benchmarks having run.
  SeeLiteralsOnce();
  keel::LocalizationService* service = keel::GetLocalizationService();
  std::vector<std::pair<keel::PooledTextKey, keel::PooledTextKey>> identities;
  for (const Literal& l : Literals()) {
    // The strings are turned into pooled keys here, so that the timed loop measures the search by
    // identity and not the pooling of 20,000 strings.
    identities.emplace_back(keel::PooledTextKey(l.ns.c_str()), keel::PooledTextKey(l.key.c_str()));
  }
  for (auto _ : state) {
    for (const auto& [ns, key] : identities) {
      benchmark::DoNotOptimize(service->FindDisplayString(ns, key, nullptr));
    }
  }
}
BENCHMARK(BM_FindDisplayString_Keel)->Name("findDisplayString/keel");

#if KEEL_BENCH_WITH_ABSL
void BM_FindDisplayString_Absl(benchmark::State& state) {
  PeerCache& cache = Peer();
  const std::vector<PeerKey>& keys = PeerKeys();
  for (auto _ : state) {
    for (const PeerKey& key : keys) {
      std::shared_ptr<const std::u16string> shown;
      {
        absl::MutexLock hold(&cache.mutex);
        const auto found = cache.entries.find(key);
        if (found != cache.entries.end()) shown = found->second.display;
      }
      benchmark::DoNotOptimize(shown);
    }
  }
}
BENCHMARK(BM_FindDisplayString_Absl)->Name("findDisplayString/absl_flat_hash_map");
#endif

// The peers' tables index Literals() up to this count, so it must not be greater than kLiterals.
constexpr int kShown = 10000;

// Display strings whose first text was replaced, so that every read takes the marked path.
const std::vector<keel::CountedRef<keel::DisplayString>>& ReplacedDisplayStrings() {
  static const std::vector<keel::CountedRef<keel::DisplayString>> displays = [] {
    std::vector<keel::CountedRef<keel::DisplayString>> out;
    for (const Literal& l : Literals()) {
      out.push_back(keel::MakeCounted<keel::DisplayString>(keel::WideString(l.key.c_str())));
      out.back()->Publish(keel::WideString(l.source.c_str()));
      if (static_cast<int>(out.size()) == kShown) break;
    }
    return out;
  }();
  return displays;
}

void BM_ReadReplaced_Keel(benchmark::State& state) {
  const std::vector<keel::CountedRef<keel::DisplayString>>& displays = ReplacedDisplayStrings();
  for (auto _ : state) {
    keel::int32 length = 0;
    for (const keel::CountedRef<keel::DisplayString>& display : displays) length += display->Get().Len();
    benchmark::DoNotOptimize(length);
  }
}
BENCHMARK(BM_ReadReplaced_Keel)->Name("readReplaced/keel")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadReplaced_Keel)->Name("readReplaced8/keel")->Unit(benchmark::kMicrosecond)->Threads(8)->UseRealTime();

using SharedText = std::shared_ptr<const std::u16string>;

// Atomics can be neither copied nor moved, so the vector is made at its full size and then filled
// in place; it could not grow by push_back.
std::vector<std::atomic<SharedText>>& AtomicSharedTexts() {
  static std::vector<std::atomic<SharedText>>* texts = [] {
    auto* out = new std::vector<std::atomic<SharedText>>(kShown);
    for (int i = 0; i < kShown; ++i) (*out)[i].store(std::make_shared<const std::u16string>(Literals()[i].source));
    return out;
  }();
  return *texts;
}

void BM_ReadReplaced_AtomicShared(benchmark::State& state) {
  std::vector<std::atomic<SharedText>>& texts = AtomicSharedTexts();
  for (auto _ : state) {
    std::size_t length = 0;
    // load returns a shared_ptr of its own, which holds the string until its length is read, so
    // each read raises and lowers a reference count. The sum over the 10,000 texts is 228,890: 19
    // units before the number in each, plus 38,890 digits.
    for (std::atomic<SharedText>& text : texts) length += text.load()->size();
    benchmark::DoNotOptimize(length);
  }
}
BENCHMARK(BM_ReadReplaced_AtomicShared)->Name("readReplaced/std_atomic_shared_ptr")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadReplaced_AtomicShared)->Name("readReplaced8/std_atomic_shared_ptr")->Unit(benchmark::kMicrosecond)->Threads(8)->UseRealTime();

#if KEEL_BENCH_WITH_ABSL
// Each text has its own mutex, unlike the single one of PeerCache, so threads wait for one another
// just when they reach the same text at the same moment.
struct LockedText {
  absl::Mutex mutex;
  SharedText text;
};

std::vector<LockedText>& LockedTexts() {
  static std::vector<LockedText>* texts = [] {
    auto* out = new std::vector<LockedText>(kShown);
    for (int i = 0; i < kShown; ++i) (*out)[i].text = std::make_shared<const std::u16string>(Literals()[i].source);
    return out;
  }();
  return *texts;
}

void BM_ReadReplaced_Absl(benchmark::State& state) {
  std::vector<LockedText>& texts = LockedTexts();
  for (auto _ : state) {
    std::size_t length = 0;
    for (LockedText& text : texts) {
      // The pointer is copied under the lock and the length read after it, the copy keeping the
      // string alive in between, so the lock is held for the copy alone.
      SharedText shown;
      {
        absl::MutexLock hold(&text.mutex);
        shown = text.text;
      }
      length += shown->size();
    }
    benchmark::DoNotOptimize(length);
  }
}
BENCHMARK(BM_ReadReplaced_Absl)->Name("readReplaced/absl_mutex_shared_ptr")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadReplaced_Absl)->Name("readReplaced8/absl_mutex_shared_ptr")->Unit(benchmark::kMicrosecond)->Threads(8)->UseRealTime();
#endif

constexpr int kReplacements = 100000;

// The replacements' texts, made before the timing.
const std::vector<std::u16string>& ReplacementTexts() {
  static const std::vector<std::u16string> texts = [] {
    std::vector<std::u16string> out;
    for (int i = 0; i < kReplacements; ++i) {
      const std::string n = std::to_string(i);
      out.push_back(u"Replacement text " + std::u16string(n.begin(), n.end()));
    }
    return out;
  }();
  return texts;
}

void BM_Replace_Keel(benchmark::State& state) {
  const std::vector<std::u16string>& texts = ReplacementTexts();
  // One display string lives through all iterations, so the strings it replaces could pile up over
  // the whole run; that is what the counter at the end reads.
  keel::DisplayString display(keel::WideString(u"first"));
  for (auto _ : state) {
    for (const std::u16string& text : texts) {
      const std::lock_guard<std::mutex> writer(display.WriterLock());
      display.Publish(keel::WideString(text.data(), static_cast<keel::int32>(text.size())));
    }
  }
  // What the replaced strings hold afterwards: bounded, however many replacements ran.
  state.counters["strings_waiting"] = keel::CountReplacedDisplayStringsWaiting();
}
BENCHMARK(BM_Replace_Keel)->Name("replace/keel")->Unit(benchmark::kMillisecond);

void BM_Replace_AtomicShared(benchmark::State& state) {
  const std::vector<std::u16string>& texts = ReplacementTexts();
  std::atomic<SharedText> display(std::make_shared<const std::u16string>(u"first"));
  for (auto _ : state) {
    // With no reader holding the old string, store drops its last reference and it is freed within
    // the loop, so this side has nothing waiting to count.
    for (const std::u16string& text : texts) display.store(std::make_shared<const std::u16string>(text));
  }
}
BENCHMARK(BM_Replace_AtomicShared)->Name("replace/std_atomic_shared_ptr")->Unit(benchmark::kMillisecond);

// Opening braces without a closing one, among letters that map.
std::u16string UnclosedBraces() {
  std::u16string text;
  // Alternates "{" and "{a", so four steps give "{{a{{a" and the whole text has 100,000 braces and
  // 50,000 letters. A search for the closing brace that started anew at each opening one would run
  // to the end each time.
  for (int i = 0; i < 100000; ++i) text += i % 2 == 0 ? u"{" : u"{a";
  return text;
}

void BM_PseudoLocalize_Keel(benchmark::State& state) {
  const std::u16string source = UnclosedBraces();
  const keel::WideString text(source.c_str());
  for (auto _ : state) {
    keel::WideString copy(text);
    benchmark::DoNotOptimize(keel::PseudoLocalizeString(copy).Chars());
  }
}
BENCHMARK(BM_PseudoLocalize_Keel)->Name("pseudoLocalize/keel")->Unit(benchmark::kMicrosecond);

void BM_PseudoLocalize_Transform(benchmark::State& state) {
  const std::u16string source = UnclosedBraces();
  // The look-alike of every ASCII unit, made before the timing.
  std::array<char16_t, 128> signs;
  for (int c = 0; c < 128; ++c) signs[c] = static_cast<char16_t>(c);
  const std::u16string_view letters = u"AaBbEeGgIiOoSsTtZz";
  const std::u16string_view lookAlikes = u"4@8833991!005$7722";
  // The two strings pair up by position and must be equally long, 18 units here: A at 0 becomes 4,
  // a at 1 becomes @, and both B and b become 8.
  for (std::size_t i = 0; i < letters.size(); ++i) signs[letters[i]] = lookAlikes[i];
  for (auto _ : state) {
    std::u16string out;
    // The result needs two units more than the source, for the marks at both ends, so this reserve
    // spares the loop any regrowth.
    out.reserve(source.size() + 18);
    out += u'\u2021';
    std::transform(source.begin(), source.end(), std::back_inserter(out),
                   [&signs](char16_t c) { return c < 128 ? signs[c] : c; });
    out += u'\u2021';
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PseudoLocalize_Transform)->Name("pseudoLocalize/std_transform")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return keel::bench::RunWithRatios(argc, argv); }
