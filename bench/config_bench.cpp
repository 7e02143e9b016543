// Typed configuration reads (IniStore::GetInt, GetBool and GetFloat by file, section and key)
// beside the same reads from a std::unordered_map of files, sections and keys converted with
// std::from_chars, and beside inih's INIReader on the same text (when libinih is installed).
// The argument is the number of files loaded (1, 16, 128), each of 10 sections of 20 keys. The
// reads walk every (file, section, key) in turn; the scattered ints are 100,000 reads of
// (file, section, key) drawn at random, spread over the files. The reads run on one thread and
// on 8. Loading 16 texts is measured against inih's ini_parse_string into nested maps. The
// plain map of maps does less than the store; "store_job_map" does the store's job with standard
// parts: UTF-16 names hashed and compared without case, a shared read lock for each read and a
// check for change listeners.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cwctype>
#include <cstring>
#include <memory>
#include <random>
#include <shared_mutex>
#include <string>
#include <string_view>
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

constexpr int kFileCounts[] = {1, 16, 128};
constexpr int kLoadedFiles = 16;
constexpr int kSections = 10;
constexpr int kKeys = 20;
constexpr int kScatteredReads = 100000;

using KeyMap = std::unordered_map<std::string, std::string>;
using SectionMap = std::unordered_map<std::string, KeyMap>;

// UTF-16 names hashed and compared without case, as the store compares them. Names outside
// ASCII fold through towlower, so the hash and the comparison agree on every name.
char16_t FoldCase(char16_t unit) {
  if (unit < 0x80) return unit >= u'A' && unit <= u'Z' ? char16_t(unit + 32) : unit;
  return char16_t(std::towlower(wint_t(unit)));
}
struct FoldedHash {
  size_t operator()(const std::u16string& name) const {
    uint64_t hash = 14695981039346656037ull;
    for (char16_t unit : name) hash = (hash ^ FoldCase(unit)) * 1099511628211ull;
    return size_t(hash);
  }
};
struct FoldedEqual {
  bool operator()(const std::u16string& a, const std::u16string& b) const {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i] != b[i] && FoldCase(a[i]) != FoldCase(b[i])) return false;
    }
    return true;
  }
};
using FoldedKeyMap = std::unordered_map<std::u16string, std::u16string, FoldedHash, FoldedEqual>;
using FoldedSectionMap = std::unordered_map<std::u16string, FoldedKeyMap, FoldedHash, FoldedEqual>;

// The store's job done with standard parts: files, sections and keys by case-folded UTF-16
// name, every read under a shared lock, and a look at whether anyone listens for changes.
struct StoreJobMap {
  mutable std::shared_mutex lock;
  std::unordered_map<std::u16string, FoldedSectionMap, FoldedHash, FoldedEqual> files;
  std::vector<void (*)(const std::u16string&)> listeners;
  std::atomic<int> listenerCount{0};

  // Copies the value text out under the lock, as a reader may not hold a reference past it.
  bool Get(const std::u16string& file, const std::u16string& section, const std::u16string& key,
           char* out, size_t capacity, size_t* length) const {
    std::shared_lock<std::shared_mutex> hold(lock);
    if (listenerCount.load(std::memory_order_acquire) != 0) benchmark::DoNotOptimize(listeners.data());
    const auto foundFile = files.find(file);
    if (foundFile == files.end()) return false;
    const auto foundSection = foundFile->second.find(section);
    if (foundSection == foundFile->second.end()) return false;
    const auto foundKey = foundSection->second.find(key);
    if (foundKey == foundSection->second.end() || foundKey->second.size() > capacity) return false;
    // The values are ASCII here; narrowing is what a typed read of UTF-16 text does first.
    for (size_t i = 0; i < foundKey->second.size(); ++i) out[i] = char(foundKey->second[i]);
    *length = foundKey->second.size();
    return true;
  }
};

// What a read asks for: the file, section and key, as indices into the name tables.
struct Read {
  int file;
  int section;
  int key;
};

const char* const kKinds[3] = {"Int", "Bool", "Float"};

std::string SectionName(int s) { return "Section.Number" + std::to_string(s); }
std::string KeyName(int k) { return std::string(kKinds[k % 3]) + "Setting" + std::to_string(k); }
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The section and key names in both text forms, made once.
struct Names {
  std::string sections8[kSections];
  std::u16string sections16[kSections];
  std::string keys8[kKeys];
  std::u16string keys16[kKeys];
  Names() {
    for (int s = 0; s < kSections; ++s) sections16[s] = Wide(sections8[s] = SectionName(s));
    for (int k = 0; k < kKeys; ++k) keys16[k] = Wide(keys8[k] = KeyName(k));
  }
};
const Names kNames;

std::string ValueText(int f, int s, int k) {
  const int kind = k % 3;
  return kind == 0 ? std::to_string(f * 10000 + s * 100 + k) : kind == 1 ? ((k & 1) != 0 ? "true" : "false")
                                                                         : std::to_string(k) + ".25";
}

struct Fixture {
  IniStore store{1};
  std::vector<WideString> files16;
  std::vector<std::string> files8;
  std::vector<std::string> texts;
  std::unordered_map<std::string, SectionMap> plain;
  StoreJobMap storeJob;
  std::vector<std::u16string> filesU16;
#if KEEL_BENCH_HAVE_INIH
  std::vector<std::unique_ptr<INIReader>> inih;
#endif
  // One list per kind of value: ints, bools, floats in file order; the fourth holds ints drawn
  // at random over every file, section and int key.
  std::vector<Read> reads[4];

  explicit Fixture(int fileCount) {
    for (int f = 0; f < fileCount; ++f) {
      const std::string file = "/bench/File" + std::to_string(f) + ".ini";
      files8.push_back(file);
      files16.push_back(WideString(Wide(file).c_str()));
      filesU16.push_back(Wide(file));
      std::string text;
      for (int s = 0; s < kSections; ++s) {
        text += "[" + SectionName(s) + "]\n";
        for (int k = 0; k < kKeys; ++k) {
          const std::string value = ValueText(f, s, k);
          text += KeyName(k) + "=" + value + "\n";
          plain[file][SectionName(s)][KeyName(k)] = value;
          storeJob.files[Wide(file)][Wide(SectionName(s))][Wide(KeyName(k))] = Wide(value);
          reads[k % 3].push_back({f, s, k});
        }
      }
      texts.push_back(text);
      IniDocument document;
      IniDocument::CombineText(document, WideString(Wide(text).c_str()));
      store.AddDocument(files16.back(), document);
#if KEEL_BENCH_HAVE_INIH
      inih.push_back(std::make_unique<INIReader>(text.data(), text.size()));
#endif
    }
    std::mt19937 random(7);
    for (int i = 0; i < kScatteredReads; ++i) {
      const int f = int(random() % uint32_t(fileCount));
      const int s = int(random() % uint32_t(kSections));
      const int k = int(random() % uint32_t((kKeys + 2) / 3)) * 3;
      reads[3].push_back({f, s, k});
    }
  }
};

// The fixtures are built once, before any benchmark thread asks for one.
Fixture& Shared(int64_t fileCount) {
  static std::vector<std::unique_ptr<Fixture>> fixtures = [] {
    std::vector<std::unique_ptr<Fixture>> all;
    for (int count : kFileCounts) all.push_back(std::make_unique<Fixture>(count));
    return all;
  }();
  for (size_t i = 0; i < fixtures.size(); ++i) {
    if (kFileCounts[i] == fileCount) return *fixtures[i];
  }
  return *fixtures[1];
}

// Each thread starts at its own place in the list, so that threads do not read in step.
template <typename Body>
void Walk(benchmark::State& state, int kind, Body body) {
  Fixture& f = Shared(state.range(0));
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
  const auto section = file->second.find(kNames.sections8[read.section]);
  if (section == file->second.end()) return nullptr;
  const auto key = section->second.find(kNames.keys8[read.key]);
  return key != section->second.end() ? &key->second : nullptr;
}

// A read of the store-job map: the value text, copied out under the lock, then converted.
template <typename Convert>
void StoreJobRead(Fixture& f, const Read& read, Convert convert) {
  char text[64];
  size_t length = 0;
  if (f.storeJob.Get(f.filesU16[size_t(read.file)], kNames.sections16[read.section], kNames.keys16[read.key], text,
                     sizeof text, &length)) {
    convert(text, text + length);
  }
}

void IntStoreJob(benchmark::State& state) {
  Walk(state, 0, [](Fixture& f, const Read& read) {
    int value = 0;
    StoreJobRead(f, read, [&value](const char* begin, const char* end) { std::from_chars(begin, end, value); });
    benchmark::DoNotOptimize(value);
  });
}
void IntStoreJobScattered(benchmark::State& state) {
  Walk(state, 3, [](Fixture& f, const Read& read) {
    int value = 0;
    StoreJobRead(f, read, [&value](const char* begin, const char* end) { std::from_chars(begin, end, value); });
    benchmark::DoNotOptimize(value);
  });
}
void BoolStoreJob(benchmark::State& state) {
  Walk(state, 1, [](Fixture& f, const Read& read) {
    bool value = false;
    StoreJobRead(f, read, [&value](const char* begin, const char* end) {
      const std::string_view text(begin, size_t(end - begin));
      value = text == "true" || text == "1";
    });
    benchmark::DoNotOptimize(value);
  });
}
void FloatStoreJob(benchmark::State& state) {
  Walk(state, 2, [](Fixture& f, const Read& read) {
    float value = 0;
    StoreJobRead(f, read, [&value](const char* begin, const char* end) { std::from_chars(begin, end, value); });
    benchmark::DoNotOptimize(value);
  });
}

void IntKeel(benchmark::State& state) {
  Walk(state, 0, [](Fixture& f, const Read& read) {
    int32 value = 0;
    f.store.GetInt(kNames.sections16[read.section].c_str(), kNames.keys16[read.key].c_str(), &value, f.files16[size_t(read.file)]);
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
    f.store.GetInt(kNames.sections16[read.section].c_str(), kNames.keys16[read.key].c_str(), &value, f.files16[size_t(read.file)]);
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
    f.store.GetBool(kNames.sections16[read.section].c_str(), kNames.keys16[read.key].c_str(), &value, f.files16[size_t(read.file)]);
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
    f.store.GetFloat(kNames.sections16[read.section].c_str(), kNames.keys16[read.key].c_str(), &value, f.files16[size_t(read.file)]);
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
  Fixture& f = Shared(kLoadedFiles);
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
    long value = f.inih[size_t(read.file)]->GetInteger(kNames.sections8[read.section], kNames.keys8[read.key], 0);
    benchmark::DoNotOptimize(value);
  });
}
void IntInihScattered(benchmark::State& state) {
  Walk(state, 3, [](Fixture& f, const Read& read) {
    long value = f.inih[size_t(read.file)]->GetInteger(kNames.sections8[read.section], kNames.keys8[read.key], 0);
    benchmark::DoNotOptimize(value);
  });
}
void BoolInih(benchmark::State& state) {
  Walk(state, 1, [](Fixture& f, const Read& read) {
    bool value = f.inih[size_t(read.file)]->GetBoolean(kNames.sections8[read.section], kNames.keys8[read.key], false);
    benchmark::DoNotOptimize(value);
  });
}
void FloatInih(benchmark::State& state) {
  Walk(state, 2, [](Fixture& f, const Read& read) {
    double value = f.inih[size_t(read.file)]->GetReal(kNames.sections8[read.section], kNames.keys8[read.key], 0);
    benchmark::DoNotOptimize(value);
  });
}
int AddToMaps(void* user, const char* section, const char* name, const char* value) {
  (*static_cast<SectionMap*>(user))[section][name] = value;
  return 1;
}
void LoadInih(benchmark::State& state) {
  Fixture& f = Shared(kLoadedFiles);
  for (auto _ : state) {
    for (const std::string& text : f.texts) {
      SectionMap maps;
      ini_parse_string(text.c_str(), &AddToMaps, &maps);
      benchmark::DoNotOptimize(maps.size());
    }
  }
}
#endif

void FileCounts(benchmark::internal::Benchmark* benchmark) {
  for (int count : kFileCounts) benchmark->Arg(count);
}
BENCHMARK(IntKeel)->Name("get_int/keel")->Apply(FileCounts);
BENCHMARK(IntStd)->Name("get_int/unordered_map_from_chars")->Apply(FileCounts);
BENCHMARK(IntKeelScattered)->Name("get_int_scattered/keel")->Apply(FileCounts);
BENCHMARK(IntStdScattered)->Name("get_int_scattered/unordered_map_from_chars")->Apply(FileCounts);
BENCHMARK(BoolKeel)->Name("get_bool/keel")->Apply(FileCounts);
BENCHMARK(BoolStd)->Name("get_bool/unordered_map")->Apply(FileCounts);
BENCHMARK(FloatKeel)->Name("get_float/keel")->Apply(FileCounts);
BENCHMARK(FloatStd)->Name("get_float/unordered_map_from_chars")->Apply(FileCounts);
BENCHMARK(IntKeel)->Name("get_int_8_threads/keel")->Apply(FileCounts)->Threads(8)->UseRealTime();
BENCHMARK(IntStd)->Name("get_int_8_threads/unordered_map_from_chars")->Apply(FileCounts)->Threads(8)->UseRealTime();
BENCHMARK(IntStoreJob)->Name("get_int/store_job_map")->Apply(FileCounts);
BENCHMARK(IntStoreJobScattered)->Name("get_int_scattered/store_job_map")->Apply(FileCounts);
BENCHMARK(BoolStoreJob)->Name("get_bool/store_job_map")->Apply(FileCounts);
BENCHMARK(FloatStoreJob)->Name("get_float/store_job_map")->Apply(FileCounts);
BENCHMARK(IntStoreJob)->Name("get_int_8_threads/store_job_map")->Apply(FileCounts)->Threads(8)->UseRealTime();
BENCHMARK(LoadKeel)->Name("load_16_files/keel");
#if KEEL_BENCH_HAVE_INIH
BENCHMARK(IntInih)->Name("get_int/inih")->Apply(FileCounts);
BENCHMARK(IntInihScattered)->Name("get_int_scattered/inih")->Apply(FileCounts);
BENCHMARK(BoolInih)->Name("get_bool/inih")->Apply(FileCounts);
BENCHMARK(FloatInih)->Name("get_float/inih")->Apply(FileCounts);
BENCHMARK(IntInih)->Name("get_int_8_threads/inih")->Apply(FileCounts)->Threads(8)->UseRealTime();
BENCHMARK(LoadInih)->Name("load_16_files/inih_into_maps");
#endif

}  // namespace

int main(int argc, char** argv) { return keel::bench::RunWithRatios(argc, argv); }
