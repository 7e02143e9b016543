// Console variable reads (GetInt and GetFloat, on the main thread and on another thread) beside
// a plain load and a relaxed atomic load, and FindVariable among 2,000 mixed-case names beside
// a std::unordered_map keyed by a lower-cased copy under a std::mutex.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "bench/ratio_report.h"
#include "keel/base/thread_id.h"
#include "keel/diagnostics/console/console_registry.h"

namespace {

using namespace keel;

// The static local registers the variable on the first call, and later calls return the same
// pointer. GetIntKeel reads through it, and FindVariableStd uses it as the value stored under its
// keys.
ConsoleVariable* IntVariable() {
  static ConsoleVariable* variable = ConsoleRegistry::Get()->RegisterIntVariable(u"Bench.Int", 7, u"", 0);
  return variable;
}
ConsoleVariable* FloatVariable() {
  static ConsoleVariable* variable =
      ConsoleRegistry::Get()->RegisterFloatVariable(u"Bench.Float", 0.5f, u"", 0);
  return variable;
}

// The reader is the main thread, or (for the worker cases) a thread that has ended is, so the
// variable reads its second copy, as on a worker.
class MainThreadScope {
 public:
  // The join matters: the other thread has finished recording itself before the constructor
  // returns, so the timed loop never overlaps the change.
  explicit MainThreadScope(bool readerIsMain) {
    if (readerIsMain) {
      RecordMainThread();
    } else {
      std::thread([] { RecordMainThread(); }).join();
    }
  }
  // Puts the calling thread back as the main thread, so a worker case does not affect the
  // benchmarks that run after it.
  ~MainThreadScope() { RecordMainThread(); }
};

template <bool Main>
void GetIntKeel(benchmark::State& state) {
  // Fetched before the scope is opened, so a first-call registration does not run while another
  // thread is recorded as main.
  ConsoleVariable* variable = IntVariable();
  MainThreadScope scope(Main);
  for (auto _ : state) benchmark::DoNotOptimize(variable->GetInt());
}

template <bool Main>
void GetFloatKeel(benchmark::State& state) {
  ConsoleVariable* variable = FloatVariable();
  MainThreadScope scope(Main);
  for (auto _ : state) benchmark::DoNotOptimize(variable->GetFloat());
}

template <typename T>
void PlainLoad(benchmark::State& state) {
  T value = T(7);
  T* pointer = &value;
  for (auto _ : state) {
    // Passing the pointer itself makes the compiler assume it may have changed, so the load below
    // is done again in each iteration instead of once before the loop.
    benchmark::DoNotOptimize(pointer);
    benchmark::DoNotOptimize(*pointer);
  }
}

template <typename T>
void RelaxedLoad(benchmark::State& state) {
  // Relaxed order keeps the load atomic but orders no other memory access, which makes this the
  // cheapest atomic read to compare with.
  std::atomic<T> value{T(7)};
  std::atomic<T>* pointer = &value;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pointer);
    benchmark::DoNotOptimize(pointer->load(std::memory_order_relaxed));
  }
}

constexpr int kNames = 2000;

// "Bench.Group<g>.Setting<i>" registered in mixed case and looked up in lower case.
struct NameSet {
  // Fills two parallel vectors: entry i of each is the same name in its two spellings. For i = 40
  // the group is 40 % 37 = 3, giving "Bench.Group3.SettingName40" and
  // "bench.group3.settingname40". The index at the end keeps all names distinct, also after
  // lowering.
  NameSet() {
    for (int i = 0; i < kNames; ++i) {
      char text[64];
      std::snprintf(text, sizeof(text), "Bench.Group%d.SettingName%d", i % 37, i);
      // Widens char by char, which is correct because the names are pure ASCII.
      std::u16string registered(text, text + std::char_traits<char>::length(text));
      std::u16string lookup = registered;
      for (char16_t& c : lookup) {
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
      }
      registeredNames.push_back(registered);
      lookupNames.push_back(lookup);
    }
  }
  std::vector<std::u16string> registeredNames;
  std::vector<std::u16string> lookupNames;
};

// Built once and kept until the program exits, so both lookup benchmarks use the same strings and
// the c_str() pointers stay valid.
const NameSet& Names() {
  static const NameSet names;
  return names;
}

void FindVariableKeel(benchmark::State& state) {
  const NameSet& names = Names();
  ConsoleRegistry* registry = ConsoleRegistry::Get();
  // The library may call this function several times while it settles on an iteration count; the
  // static makes the registration happen only on the first call, outside the timed loop.
  static const bool registered = [&] {
    for (const std::u16string& name : names.registeredNames) registry->RegisterIntVariable(name.c_str(), 1, u"", 0);
    return true;
  }();
  benchmark::DoNotOptimize(registered);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(registry->FindVariable(names.lookupNames[i].c_str()));
    // Steps through the names in registration order and wraps from 1999 to 0, without a division
    // in the timed loop.
    i = i + 1 == names.lookupNames.size() ? 0 : i + 1;
  }
}

void FindVariableStd(benchmark::State& state) {
  const NameSet& names = Names();
  // Local, so it is rebuilt on each call of the benchmark, but before timing starts.
  std::unordered_map<std::u16string, ConsoleVariable*> map;
  std::mutex mutex;
  for (const std::u16string& name : names.registeredNames) {
    std::u16string key = name;
    for (char16_t& c : key) {
      if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    }
    // All keys share one variable, since only finding the key is measured.
    map.emplace(std::move(key), IntVariable());
  }
  size_t i = 0;
  for (auto _ : state) {
    const char16_t* name = names.lookupNames[i].c_str();
    // The copy and the lowering are part of the measured cost. The lookup names are already lower
    // case, so the loop changes nothing, but it still has to test each character.
    std::u16string key(name);
    for (char16_t& c : key) {
      if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    }
    // Taken after the key is built, so the copying is done outside the lock; it is released at the
    // end of the iteration. With one thread the mutex is never contended.
    std::lock_guard<std::mutex> hold(mutex);
    auto found = map.find(key);
    benchmark::DoNotOptimize(found != map.end() ? found->second : nullptr);
    i = i + 1 == names.lookupNames.size() ? 0 : i + 1;
  }
}

BENCHMARK(GetIntKeel<true>)->Name("get_int_main_thread/keel");
BENCHMARK(PlainLoad<int32>)->Name("get_int_main_thread/plain_load");
BENCHMARK(RelaxedLoad<int32>)->Name("get_int_main_thread/relaxed_atomic");
BENCHMARK(GetIntKeel<false>)->Name("get_int_worker/keel");
// The same baseline as for the main thread, registered again so that the worker reads have one
// under their own name prefix.
BENCHMARK(PlainLoad<int32>)->Name("get_int_worker/plain_load");
BENCHMARK(RelaxedLoad<int32>)->Name("get_int_worker/relaxed_atomic");
BENCHMARK(GetFloatKeel<true>)->Name("get_float_main_thread/keel");
BENCHMARK(PlainLoad<float>)->Name("get_float_main_thread/plain_load");
BENCHMARK(RelaxedLoad<float>)->Name("get_float_main_thread/relaxed_atomic");
BENCHMARK(GetFloatKeel<false>)->Name("get_float_worker/keel");
BENCHMARK(PlainLoad<float>)->Name("get_float_worker/plain_load");
BENCHMARK(RelaxedLoad<float>)->Name("get_float_worker/relaxed_atomic");
BENCHMARK(FindVariableKeel)->Name("find_variable_2000/keel");
BENCHMARK(FindVariableStd)->Name("find_variable_2000/unordered_map_mutex");

}  // namespace

int main(int argc, char** argv) { return keel::bench::RunWithRatios(argc, argv); }
