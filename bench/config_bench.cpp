// Typed configuration reads (IniStore::GetInt, GetBool and GetFloat by file, section and key)
// beside the same reads from a std::unordered_map of files, sections and keys converted with
// std::from_chars, and beside inih's INIReader on the same text (when libinih is installed).
// 16 files of 10 sections of 20 keys; the reads walk every (file, section, key) in turn, and
// the ints also in a shuffled order. The reads run on one thread and on 8. Loading the 16 texts is measured against inih's
// ini_parse_string into nested maps.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/ratio_report.h"
#include "keel/config/ini_document.h"
#include "keel/config/ini_store.h"

#if KEEL_BENCH_HAVE_INIH
#include <INIReader.h>
#include <ini.h>
#endif

namespace {

using namespace keel;

constexpr int kFiles = 16;
constexpr int kSections = 10;
constexpr int kKeys = 20;

using KeyMap = std::unordered_map<std::string, std::string>;
using SectionMap = std::unordered_map<std::string, KeyMap>;

// What a read asks for: the file, section and key in both text forms.
struct Read {
  int file;
  std::u16string section16;
  std::u16string key16;
  std::string section8;
  std::string key8;
};

struct Fixture {
  IniStore store{1};
  std::vector<WideString> files16;
  std::vector<std::string> files8;
  std::vector<std::string> texts;
  std::unordered_map<std::string, SectionMap> plain;
#if KEEL_BENCH_HAVE_INIH
  std::vector<std::unique_ptr<INIReader>> inih;
#endif
  // One list per kind of value: ints, bools, floats; the fourth holds the ints in an order that
  // changes file and section on almost every read.
  std::vector<Read> reads[4];

  Fixture() {
    static const char* const kinds[3] = {"Int", "Bool", "Float"};
    for (int f = 0; f < kFiles; ++f) {
      const std::string file = "/bench/File" + std::to_string(f) + ".ini";
      files8.push_back(file);
      files16.push_back(WideString(std::u16string(file.begin(), file.end()).c_str()));
      std::string text;
      for (int s = 0; s < kSections; ++s) {
        const std::string section = "Section.Number" + std::to_string(s);
        text += "[" + section + "]\n";
        for (int k = 0; k < kKeys; ++k) {
          const int kind = k % 3;
          const std::string key = std::string(kinds[kind]) + "Setting" + std::to_string(k);
          std::string value = kind == 0   ? std::to_string(f * 10000 + s * 100 + k)
                              : kind == 1 ? ((k & 1) != 0 ? "true" : "false")
                                          : std::to_string(k) + ".25";
          text += key + "=" + value + "\n";
          plain[file][section][key] = value;
          reads[kind].push_back({f, std::u16string(section.begin(), section.end()),
                                 std::u16string(key.begin(), key.end()), section, key});
        }
      }
      texts.push_back(text);
      IniDocument document;
      IniDocument::CombineText(document, WideString(std::u16string(text.begin(), text.end()).c_str()));
      store.AddDocument(files16.back(), document);
#if KEEL_BENCH_HAVE_INIH
      inih.push_back(std::make_unique<INIReader>(text.data(), text.size()));
#endif
    }
    reads[3] = reads[0];
    std::shuffle(reads[3].begin(), reads[3].end(), std::mt19937(7));
  }
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

// Each thread starts at its own place in the list, so that threads do not read in step.
template <typename Body>
void Walk(benchmark::State& state, int kind, Body body) {
  Fixture& f = Shared();
  const std::vector<Read>& reads = f.reads[kind];
  size_t at = size_t(state.thread_index()) * 97 % reads.size();
  for (auto _ : state) {
    body(f, reads[at]);
    if (++at == reads.size()) at = 0;
  }
}

const std::string* PlainValue(Fixture& f, const Read& read) {
  const auto file = f.plain.find(f.files8[size_t(read.file)]);
  if (file == f.plain.end()) return nullptr;
  const auto section = file->second.find(read.section8);
  if (section == file->second.end()) return nullptr;
  const auto key = section->second.find(read.key8);
  return key != section->second.end() ? &key->second : nullptr;
}

void IntKeel(benchmark::State& state) {
  Walk(state, 0, [](Fixture& f, const Read& read) {
    int32 value = 0;
    f.store.GetInt(read.section16.c_str(), read.key16.c_str(), &value, f.files16[size_t(read.file)]);
    benchmark::DoNotOptimize(value);
  });
}
void IntStd(benchmark::State& state) {
  Walk(state, 0, [](Fixture& f, const Read& read) {
    int value = 0;
    if (const std::string* text = PlainValue(f, read)) std::from_chars(text->data(), text->data() + text->size(), value);
    benchmark::DoNotOptimize(value);
  });
}
void IntKeelScattered(benchmark::State& state) {
  Walk(state, 3, [](Fixture& f, const Read& read) {
    int32 value = 0;
    f.store.GetInt(read.section16.c_str(), read.key16.c_str(), &value, f.files16[size_t(read.file)]);
    benchmark::DoNotOptimize(value);
  });
}
void IntStdScattered(benchmark::State& state) {
  Walk(state, 3, [](Fixture& f, const Read& read) {
    int value = 0;
    if (const std::string* text = PlainValue(f, read)) std::from_chars(text->data(), text->data() + text->size(), value);
    benchmark::DoNotOptimize(value);
  });
}
void BoolKeel(benchmark::State& state) {
  Walk(state, 1, [](Fixture& f, const Read& read) {
    bool value = false;
    f.store.GetBool(read.section16.c_str(), read.key16.c_str(), &value, f.files16[size_t(read.file)]);
    benchmark::DoNotOptimize(value);
  });
}
void BoolStd(benchmark::State& state) {
  Walk(state, 1, [](Fixture& f, const Read& read) {
    bool value = false;
    if (const std::string* text = PlainValue(f, read)) value = *text == "true" || *text == "1";
    benchmark::DoNotOptimize(value);
  });
}
void FloatKeel(benchmark::State& state) {
  Walk(state, 2, [](Fixture& f, const Read& read) {
    float value = 0;
    f.store.GetFloat(read.section16.c_str(), read.key16.c_str(), &value, f.files16[size_t(read.file)]);
    benchmark::DoNotOptimize(value);
  });
}
void FloatStd(benchmark::State& state) {
  Walk(state, 2, [](Fixture& f, const Read& read) {
    float value = 0;
    if (const std::string* text = PlainValue(f, read)) std::from_chars(text->data(), text->data() + text->size(), value);
    benchmark::DoNotOptimize(value);
  });
}

void LoadKeel(benchmark::State& state) {
  Fixture& f = Shared();
  std::vector<WideString> texts;
  for (const std::string& text : f.texts) texts.push_back(WideString(std::u16string(text.begin(), text.end()).c_str()));
  for (auto _ : state) {
    for (const WideString& text : texts) {
      IniDocument document;
      IniDocument::CombineText(document, text);
      benchmark::DoNotOptimize(document.sections.Count());
    }
  }
}

#if KEEL_BENCH_HAVE_INIH
void IntInih(benchmark::State& state) {
  Walk(state, 0, [](Fixture& f, const Read& read) {
    long value = f.inih[size_t(read.file)]->GetInteger(read.section8, read.key8, 0);
    benchmark::DoNotOptimize(value);
  });
}
void BoolInih(benchmark::State& state) {
  Walk(state, 1, [](Fixture& f, const Read& read) {
    bool value = f.inih[size_t(read.file)]->GetBoolean(read.section8, read.key8, false);
    benchmark::DoNotOptimize(value);
  });
}
void FloatInih(benchmark::State& state) {
  Walk(state, 2, [](Fixture& f, const Read& read) {
    double value = f.inih[size_t(read.file)]->GetReal(read.section8, read.key8, 0);
    benchmark::DoNotOptimize(value);
  });
}
int AddToMaps(void* user, const char* section, const char* name, const char* value) {
  (*static_cast<SectionMap*>(user))[section][name] = value;
  return 1;
}
void LoadInih(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    for (const std::string& text : f.texts) {
      SectionMap maps;
      ini_parse_string(text.c_str(), &AddToMaps, &maps);
      benchmark::DoNotOptimize(maps.size());
    }
  }
}
#endif

BENCHMARK(IntKeel)->Name("get_int/keel");
BENCHMARK(IntStd)->Name("get_int/unordered_map_from_chars");
BENCHMARK(IntKeelScattered)->Name("get_int_scattered/keel");
BENCHMARK(IntStdScattered)->Name("get_int_scattered/unordered_map_from_chars");
BENCHMARK(BoolKeel)->Name("get_bool/keel");
BENCHMARK(BoolStd)->Name("get_bool/unordered_map");
BENCHMARK(FloatKeel)->Name("get_float/keel");
BENCHMARK(FloatStd)->Name("get_float/unordered_map_from_chars");
BENCHMARK(IntKeel)->Name("get_int_8_threads/keel")->Threads(8)->UseRealTime();
BENCHMARK(IntStd)->Name("get_int_8_threads/unordered_map_from_chars")->Threads(8)->UseRealTime();
BENCHMARK(LoadKeel)->Name("load_16_files/keel");
#if KEEL_BENCH_HAVE_INIH
BENCHMARK(IntInih)->Name("get_int/inih");
BENCHMARK(BoolInih)->Name("get_bool/inih");
BENCHMARK(FloatInih)->Name("get_float/inih");
BENCHMARK(IntInih)->Name("get_int_8_threads/inih")->Threads(8)->UseRealTime();
BENCHMARK(LoadInih)->Name("load_16_files/inih_into_maps");
#endif

}  // namespace

int main(int argc, char** argv) { return keel::bench::RunWithRatios(argc, argv); }
