// The container serial forms and dynamic values beside their usual alternatives: loading
// 100,000 name-to-string pairs from memory against cereal's binary archive into a
// std::unordered_map, and deep copies, moves and structured save-and-load of a 1,000-key mixed
// tree against nlohmann::json's copy, its move and its CBOR form.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>
#include <unordered_map>

#include "bench/ratio_report.h"
#include "keel/containers/values/container_serial_forms.h"
#include "keel/containers/values/dynamic_value.h"
#include "keel/strings/memory_stream.h"

#if KEEL_BENCH_HAVE_CEREAL
#include <cereal/archives/binary.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/unordered_map.hpp>
#endif
#if KEEL_BENCH_HAVE_NLOHMANN_JSON
#include <nlohmann/json.hpp>
#endif

namespace {

using namespace keel;

// Both loading benchmarks take their pairs from the same two generators, so a change of this count
// or of the generators shifts both sides alike.
constexpr int kPairs = 100000;
constexpr int kTreeKeys = 1000;

// The number in the text makes each key distinct, so no add meets a duplicate and the source map
// ends with one entry for each i.
std::string NarrowKey(int i) { return "Setting_" + std::to_string(i); }
// For i = 3 the text ends in 21. The largest product here is 99,999 * 7 = 699,993, well inside an
// int.
std::string NarrowValue(int i) { return "value text number " + std::to_string(i * 7); }
// Widens one char to one unit without decoding, which is right for the plain ASCII the two
// generators produce but would garble multi-byte UTF-8.
WideString Wide(const std::string& text) {
  WideString out;
  for (char c : text) out.AppendChar(static_cast<char16>(c));
  return out;
}

// The source map is built and saved once ahead of the timed loop, so the figure covers loading
// alone, including the release of each loaded map at the end of its iteration.
void LoadPairsKeel(benchmark::State& state) {
  HashMap<NameValue, WideString> map;
  for (int i = 0; i < kPairs; ++i) map.Add(NameValue::FromString(Wide(NarrowKey(i))), Wide(NarrowValue(i)));
  GrowableArray<uint8> bytes;
  {
    MemoryWriterStream writer(bytes);
    // The same function saves here and loads below; the stream it is given decides the direction,
    // so both passes agree on the layout.
    SerializeNameKeyed(writer, map);
  }
  for (auto _ : state) {
    HashMap<NameValue, WideString> loaded;
    MemoryReaderStream reader(bytes);
    SerializeNameKeyed(reader, loaded);
    benchmark::DoNotOptimize(loaded.Count());
  }
}
BENCHMARK(LoadPairsKeel)->Name("load_100k_name_pairs/keel")->Unit(benchmark::kMillisecond);

#if KEEL_BENCH_HAVE_CEREAL
void LoadPairsCereal(benchmark::State& state) {
  std::unordered_map<std::string, std::string> map;
  for (int i = 0; i < kPairs; ++i) map.emplace(NarrowKey(i), NarrowValue(i));
  std::ostringstream out;
  {
    // The inner block ends the archive before the text is taken, since cereal promises complete
    // output only once the archive is destroyed.
    cereal::BinaryOutputArchive archive(out);
    archive(map);
  }
  const std::string bytes = out.str();
  for (auto _ : state) {
    std::unordered_map<std::string, std::string> loaded;
    // The string stream copies the bytes into its own buffer, so that copy counts in each cereal
    // iteration.
    std::istringstream in(bytes);
    cereal::BinaryInputArchive archive(in);
    archive(loaded);
    benchmark::DoNotOptimize(loaded.size());
  }
}
BENCHMARK(LoadPairsCereal)->Name("load_100k_name_pairs/cereal")->Unit(benchmark::kMillisecond);
#endif

// Flags, texts, small arrays and nested maps in turn under kTreeKeys names.
DynamicValueMap KeelTree() {
  DynamicValueMap map;
  for (int i = 0; i < kTreeKeys; ++i) {
    const WideString key = Wide(NarrowKey(i));
    // The remainder gives 250 keys of each kind: 6 becomes a list, 7 a nested map whose b text
    // ends in 49.
    switch (i % 4) {
      // Only multiples of 4 come here, so testing the bit of value 8 makes the flags run in pairs:
      // 0 and 4 are false, 8 and 12 true.
      case 0: map.SetField(key, (i & 8) != 0); break;
      case 1: map.SetField(key, Wide(NarrowValue(i))); break;
      case 2: {
        DynamicValueArray list;
        // The texts follow j and not i, so every list holds the same three, ending in 0, 7 and 14.
        for (int j = 0; j < 3; ++j) list.Add(MakeCounted<DynamicStringValue, RefMode::kSingleThreaded>(Wide(NarrowValue(j))));
        map.SetField(key, list);
        break;
      }
      default: {
        auto inner = MakeCounted<DynamicValueMap, RefMode::kSingleThreaded>();
        inner->SetField(WideString(u"a"), true);
        inner->SetField(WideString(u"b"), Wide(NarrowValue(i)));
        map.SetField(key, inner);
        break;
      }
    }
  }
  return map;
}

void CopyTreeKeel(benchmark::State& state) {
  const DynamicValueMap tree = KeelTree();
  for (auto _ : state) {
    // The copy dies at the end of the iteration, so the time covers both building the tree and
    // releasing it.
    DynamicValueMap copy(tree);
    benchmark::DoNotOptimize(copy.Count());
  }
}
BENCHMARK(CopyTreeKeel)->Name("copy_1000_key_tree/keel");

// Two moves, there and back, between maps that no value holds.
void MoveTreeKeel(benchmark::State& state) {
  DynamicValueMap tree = KeelTree();
  DynamicValueMap other;
  for (auto _ : state) {
    other = std::move(tree);
    // The way back refills the source; without it the second iteration would move from a map
    // already emptied of its content.
    tree = std::move(other);
    benchmark::DoNotOptimize(tree.Count());
  }
}
BENCHMARK(MoveTreeKeel)->Name("move_1000_key_tree/keel");

// One iteration is a full round trip that starts with an empty byte array and an empty map, so
// neither keeps room from the round before.
void SaveLoadTreeKeel(benchmark::State& state) {
  DynamicValueMap tree = KeelTree();
  for (auto _ : state) {
    GrowableArray<uint8> bytes;
    {
      MemoryWriterStream writer(bytes);
      DynamicValueMapSerialize(writer, tree);
    }
    DynamicValueMap loaded;
    MemoryReaderStream reader(bytes);
    DynamicValueMapSerialize(reader, loaded);
    benchmark::DoNotOptimize(loaded.Count());
  }
}
BENCHMARK(SaveLoadTreeKeel)->Name("save_load_1000_key_tree/keel");

#if KEEL_BENCH_HAVE_NLOHMANN_JSON
// Mirrors KeelTree key by key, with the same remainders and the same texts. The two have to change
// together, or the comparison stops being between equal trees.
nlohmann::json JsonTree() {
  nlohmann::json tree = nlohmann::json::object();
  for (int i = 0; i < kTreeKeys; ++i) {
    const std::string key = NarrowKey(i);
    switch (i % 4) {
      case 0: tree[key] = (i & 8) != 0; break;
      case 1: tree[key] = NarrowValue(i); break;
      case 2: tree[key] = nlohmann::json::array({NarrowValue(0), NarrowValue(1), NarrowValue(2)}); break;
      // Each inner brace is a two-element list that starts with a string, which nlohmann::json
      // turns into an object with those keys and not into an array of arrays.
      default: tree[key] = nlohmann::json{{"a", true}, {"b", NarrowValue(i)}}; break;
    }
  }
  return tree;
}

void CopyTreeJson(benchmark::State& state) {
  const nlohmann::json tree = JsonTree();
  for (auto _ : state) {
    nlohmann::json copy = tree;
    benchmark::DoNotOptimize(copy.size());
  }
}
BENCHMARK(CopyTreeJson)->Name("copy_1000_key_tree/nlohmann_json");

void MoveTreeJson(benchmark::State& state) {
  nlohmann::json tree = JsonTree();
  // Starts as a null value and is null again after each round, as a moved-from nlohmann::json is
  // left null.
  nlohmann::json other;
  for (auto _ : state) {
    other = std::move(tree);
    tree = std::move(other);
    benchmark::DoNotOptimize(tree.size());
  }
}
BENCHMARK(MoveTreeJson)->Name("move_1000_key_tree/nlohmann_json");

void SaveLoadTreeCbor(benchmark::State& state) {
  const nlohmann::json tree = JsonTree();
  for (auto _ : state) {
    const std::vector<std::uint8_t> bytes = nlohmann::json::to_cbor(tree);
    nlohmann::json loaded = nlohmann::json::from_cbor(bytes);
    benchmark::DoNotOptimize(loaded.size());
  }
}
BENCHMARK(SaveLoadTreeCbor)->Name("save_load_1000_key_tree/nlohmann_cbor");
#endif

}  // namespace

// Initialize takes the flags it knows out of the argument list, so whatever is left is
// unrecognized and ends the run with code 1. The ratios come after the run because the reporter
// gets its results while the benchmarks execute.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  keel::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
