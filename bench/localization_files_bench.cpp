// Localization files: reading a version-3 table file of 100,000 entries from memory against the
// same records parsed into an absl::flat_hash_map, applying 100,000 translations to the shown
// texts against assignments through such a map, and parsing 10 MB of CSV against libcsv.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/ratio_report.h"
#include "keel/strings/csv_reader.h"
#include "keel/strings/memory_stream.h"
#include "keel/text/localization/localization_resource_files.h"
#include "keel/text/localization/localization_service.h"

#if KEEL_BENCH_HAVE_ABSL
#include "absl/container/flat_hash_map.h"
#include "absl/hash/hash.h"
#endif
#if KEEL_BENCH_HAVE_LIBCSV
#include <csv.h>
#endif

#include "bench/malloc_counter.h"

namespace {

using namespace keel;

constexpr int kEntries = 100000;

std::u16string Key(int i) { return u"Key" + std::u16string(1, char16(u'A' + i % 26)) + std::u16string(std::to_string(i).begin(), std::to_string(i).end()); }

const GrowableArray<uint8>& TableFile() {
  static GrowableArray<uint8> bytes = [] {
    LocalizationEntryTable table;
    for (int i = 0; i < kEntries; ++i) {
      const std::u16string key = Key(i);
      const std::u16string text = u"Text number " + key;
      // One entry in fifty goes to Menu: 2,000 of the 100,000, the other 98,000 to Game.
      AddLocalizationEntry(table, PooledTextKey(i % 50 == 0 ? u"Menu" : u"Game"), PooledTextKey(key.c_str()),
                           WideString(key.c_str()), WideString(text.c_str()), 0, PooledTextKey());
    }
    GrowableArray<uint8> out;
    MemoryWriterStream writer(out);
    WriteLocalizationTableFile(table, writer);
    return out;
  }();
  return bytes;
}

void BM_TableFile_Keel(benchmark::State& state) {
  const GrowableArray<uint8>& bytes = TableFile();
  const PooledTextKey file(u"bench.ktexts");
  for (auto _ : state) {
    // The table is made and destroyed inside the loop, so each read fills an empty table and its
    // destruction is timed, as is that of the map in the Abseil version.
    LocalizationEntryTable table;
    MemoryReaderStream reader(bytes);
    ReadLocalizationTableFile(table, reader, file, 0);
    benchmark::DoNotOptimize(table.Count());
  }
}
BENCHMARK(BM_TableFile_Keel)->Name("table_file_100k/keel")->Unit(benchmark::kMillisecond);

#if KEEL_BENCH_HAVE_ABSL
// The same records (length-prefixed strings and 32-bit values) read into a flat hash map of
// (namespace, key) to (text, hash), reserved once.
struct PairHash {
  size_t operator()(const std::pair<std::u16string, std::u16string>& p) const {
    return absl::HashOf(p.first, p.second);
  }
};

void BM_TableFile_Absl(benchmark::State& state) {
  const GrowableArray<uint8>& bytes = TableFile();
  for (auto _ : state) {
    const uint8* at = bytes.Data() + 29;  // the namespace count
    auto u32 = [&at] {
      uint32 v;
      std::memcpy(&v, at, 4);
      at += 4;
      return v;
    };
    auto str = [&at, &u32] {
      // The length prefix counts the terminator: a prefix of 6 gives five units and moves at by 6,
      // while 0 gives an empty string and moves nothing. Each byte is widened to one UTF-16 unit.
      const int32 n = static_cast<int32>(u32());
      std::u16string s(at, at + (n > 0 ? n - 1 : 0));
      at += n;
      return s;
    };
    std::vector<std::u16string> texts;
    {
      // The records name their texts by index, and the texts lie elsewhere in the file, at the
      // 64-bit offset stored from byte 17. They are read first, then at returns to the namespace
      // count.
      const uint8* body = at;
      int64 offset;
      std::memcpy(&offset, bytes.Data() + 17, 8);
      at = bytes.Data() + offset;
      const uint32 count = u32();
      texts.reserve(count);
      for (uint32 i = 0; i < count; ++i) {
        texts.push_back(str());
        // Steps over the 32-bit value that follows each text; otherwise it would be taken for the
        // length of the next one.
        u32();
      }
      at = body;
    }
    absl::flat_hash_map<std::pair<std::u16string, std::u16string>, std::pair<std::u16string, uint32>, PairHash> map;
    map.reserve(kEntries);
    const uint32 namespaces = u32();
    for (uint32 n = 0; n < namespaces; ++n) {
      u32();
      std::u16string ns = str();
      const uint32 keys = u32();
      for (uint32 k = 0; k < keys; ++k) {
        u32();
        std::u16string key = str();
        const uint32 hash = u32();
        const uint32 index = u32();
        // ns is copied because all keys of the namespace need it, while key is used once and
        // moved. The text is copied as well, since several records may share one index.
        map.emplace(std::make_pair(ns, std::move(key)), std::make_pair(texts[index], hash));
      }
    }
    benchmark::DoNotOptimize(map.size());
  }
}
BENCHMARK(BM_TableFile_Absl)->Name("table_file_100k/absl_flat_hash_map")->Unit(benchmark::kMillisecond);
#endif

// Applying 100,000 translations to registered display strings: the service replaces each shown
// text in place (the table's texts moved in) against the same texts moved into the shared
// strings of an absl::flat_hash_map found by (namespace, key). The table copy each round is
// made outside the timing.
struct ApplyFixture {
  LocalizationService service;
  LocalizationEntryTable tables[2];

  ApplyFixture() {
    for (int i = 0; i < kEntries; ++i) {
      const std::u16string key = Key(i);
      const WideString source(key.c_str());
      const PooledTextKey ns(i % 50 == 0 ? u"Menu" : u"Game");
      const PooledTextKey pooled(key.c_str());
      service.FindOrAddDisplayString(ns, pooled, &source);
      // Applied in turn, the two tables bring a different text from one round to the next, where a
      // single one would leave nothing to replace after its first round.
      for (int t = 0; t < 2; ++t) {
        const std::u16string text = (t == 0 ? u"Erster Text " : u"Zweiter Text ") + key;
        AddLocalizationEntry(tables[t], ns, pooled, source, WideString(text.c_str()), 0, PooledTextKey());
      }
    }
  }
};

ApplyFixture& Apply() {
  // The benchmark library may call a benchmark function several times to settle its iteration
  // count; the static fixture spares the later calls the registering of 100,000 strings.
  static ApplyFixture* fixture = new ApplyFixture();
  return *fixture;
}

void BM_Apply_Keel(benchmark::State& state) {
  ApplyFixture& fixture = Apply();
  int round = 0;
  long long allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    LocalizationEntryTable table(fixture.tables[round++ & 1]);
    // Read after the copy and with the clock stopped, so that the allocations of the table copy
    // are not counted.
    const long long before = gMallocCalls.load();
    state.ResumeTiming();
    fixture.service.ApplyLocalizationTable(table, false);
    state.PauseTiming();
    allocations += gMallocCalls.load() - before;
    // The clock must run again before the loop's next check, which stops it itself at the end.
    // What is left of the table is destroyed after this line, within the timing, as in the Abseil
    // version.
    state.ResumeTiming();
  }
  // A new text is shown from the table's own buffer; a display string keeps the string it
  // showed before, and the two tables alternate, so after the first two rounds every text
  // comes back from a kept string and nothing allocates.
  state.counters["mallocs_per_entry"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations() * kEntries);
}
BENCHMARK(BM_Apply_Keel)->Name("apply_100k/keel")->Unit(benchmark::kMillisecond);

#if KEEL_BENCH_HAVE_ABSL
void BM_Apply_Absl(benchmark::State& state) {
  using Identity = std::pair<std::u16string, std::u16string>;
  static auto* shown = [] {
    auto* map = new absl::flat_hash_map<Identity, std::shared_ptr<std::u16string>, PairHash>();
    map->reserve(kEntries);
    for (int i = 0; i < kEntries; ++i) {
      const std::u16string key = Key(i);
      map->emplace(Identity(i % 50 == 0 ? u"Menu" : u"Game", key), std::make_shared<std::u16string>(key));
    }
    return map;
  }();
  static auto* tables = [] {
    auto* out = new std::vector<std::pair<Identity, std::u16string>>[2];
    for (int t = 0; t < 2; ++t) {
      for (int i = 0; i < kEntries; ++i) {
        const std::u16string key = Key(i);
        out[t].emplace_back(Identity(i % 50 == 0 ? u"Menu" : u"Game", key),
                            (t == 0 ? u"Erster Text " : u"Zweiter Text ") + key);
      }
    }
    return out;
  }();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::pair<Identity, std::u16string>> table(tables[round++ & 1]);
    state.ResumeTiming();
    for (auto& [identity, text] : table) {
      // An identity the map lacks is passed over, not added. For the others the text is moved into
      // the shared string, so its holders see it and the map entry stays as it is; the move is why
      // each round needs its own copy of the table.
      auto it = shown->find(identity);
      if (it != shown->end()) *it->second = std::move(text);
    }
    benchmark::DoNotOptimize(shown->size());
  }
}
BENCHMARK(BM_Apply_Absl)->Name("apply_100k/absl_flat_hash_map")->Unit(benchmark::kMillisecond);
#endif

const std::string& CsvText() {
  static std::string text = [] {
    std::string out = "Key,OriginalText,Comment\n";
    // The size is checked before each row and rows are added whole, so the text ends a little
    // above 10,485,760 bytes, on a line break.
    for (int i = 0; out.size() < 10u * 1024 * 1024; ++i) {
      // Row 7 reads "key7","Some text, with a ""quote"" 7",plain comment. The comma and the
      // doubled quotes inside the second cell must not end it, so a parser cannot just split at
      // commas.
      out += "\"key" + std::to_string(i) + "\",\"Some text, with a \"\"quote\"\" " + std::to_string(i) +
             "\",plain comment\n";
    }
    return out;
  }();
  return text;
}

void BM_Csv_Keel(benchmark::State& state) {
  const std::string& narrow = CsvText();
  const std::u16string text(narrow.begin(), narrow.end());
  CsvRows rows;
  for (auto _ : state) {
    ParseCsv(text.data(), static_cast<int32>(text.size()), rows);
    benchmark::DoNotOptimize(rows.RowCount());
  }
  // The rate counts the bytes of the narrow text, not of the UTF-16 copy that is twice as large,
  // so it compares directly with the one for libcsv.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(narrow.size()));
}
BENCHMARK(BM_Csv_Keel)->Name("csv_10mb/keel")->Unit(benchmark::kMillisecond);

#if KEEL_BENCH_HAVE_LIBCSV
void BM_Csv_Libcsv(benchmark::State& state) {
  const std::string& text = CsvText();
  struct Counts {
    size_t cells = 0;
    size_t rows = 0;
  };
  for (auto _ : state) {
    csv_parser parser;
    csv_init(&parser, CSV_APPEND_NULL);
    Counts counts;
    // Lambdas without captures convert to the function pointers libcsv takes, so they reach the
    // counts through the last argument. The cells are counted and not kept.
    csv_parse(&parser, text.data(), text.size(),
              [](void*, size_t, void* data) { ++static_cast<Counts*>(data)->cells; },
              [](int, void* data) { ++static_cast<Counts*>(data)->rows; }, &counts);
    // csv_fini ends a last row that has no line break. This text ends with one, so nothing is
    // pending and the null callbacks lose no count.
    csv_fini(&parser, nullptr, nullptr, &counts);
    // Gives back the cell buffer that libcsv grew while parsing; each iteration starts a new
    // parser, so without this each would leak one.
    csv_free(&parser);
    benchmark::DoNotOptimize(counts.rows);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Csv_Libcsv)->Name("csv_10mb/libcsv")->Unit(benchmark::kMillisecond);
#endif

}  // namespace

int main(int argc, char** argv) { return keel::bench::RunWithRatios(argc, argv); }
