// A typed configuration read (IniStore::GetInt by file, section and key, the text converted
// to an integer) beside the same read from a std::unordered_map of sections holding
// std::unordered_maps of keys, converted with std::strtol. 40 sections of 25 keys; the reads
// walk every (section, key) pair in turn.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/ratio_report.h"
#include "keel/config/ini_document.h"
#include "keel/config/ini_store.h"

namespace {

using namespace keel;

constexpr int kSections = 40;
constexpr int kKeys = 25;

struct Fixture {
  IniStore store{1};
  WideString file{u"/bench/Bench.ini"};
  std::unordered_map<std::string, std::unordered_map<std::string, std::string>> plain;
  std::vector<std::u16string> sections16;
  std::vector<std::u16string> keys16;
  std::vector<std::string> sections8;
  std::vector<std::string> keys8;

  Fixture() {
    WideString text;
    for (int s = 0; s < kSections; ++s) {
      const std::string section = "Section.Number" + std::to_string(s);
      sections8.push_back(section);
      sections16.push_back(std::u16string(section.begin(), section.end()));
      text.AppendFormatted(u"[%hs]\n", section.c_str());
      for (int k = 0; k < kKeys; ++k) {
        const std::string key = "SettingName" + std::to_string(k);
        if (s == 0) {
          keys8.push_back(key);
          keys16.push_back(std::u16string(key.begin(), key.end()));
        }
        const std::string value = std::to_string(s * 1000 + k);
        text.AppendFormatted(u"%hs=%hs\n", key.c_str(), value.c_str());
        plain[section][key] = value;
      }
    }
    IniDocument document;
    IniDocument::CombineText(document, text);
    store.AddDocument(file, document);
  }
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void ReadIntKeel(benchmark::State& state) {
  Fixture& f = Shared();
  int s = 0;
  int k = 0;
  for (auto _ : state) {
    int32 value = 0;
    f.store.GetInt(f.sections16[s].c_str(), f.keys16[k].c_str(), &value, f.file);
    benchmark::DoNotOptimize(value);
    if (++k == kKeys) {
      k = 0;
      s = s + 1 == kSections ? 0 : s + 1;
    }
  }
}

void ReadIntStd(benchmark::State& state) {
  Fixture& f = Shared();
  int s = 0;
  int k = 0;
  for (auto _ : state) {
    long value = 0;
    const auto section = f.plain.find(f.sections8[s]);
    if (section != f.plain.end()) {
      const auto key = section->second.find(f.keys8[k]);
      if (key != section->second.end()) value = std::strtol(key->second.c_str(), nullptr, 10);
    }
    benchmark::DoNotOptimize(value);
    if (++k == kKeys) {
      k = 0;
      s = s + 1 == kSections ? 0 : s + 1;
    }
  }
}

BENCHMARK(ReadIntKeel)->Name("read_int_by_section_and_key/keel");
BENCHMARK(ReadIntStd)->Name("read_int_by_section_and_key/unordered_map_of_maps");

}  // namespace

int main(int argc, char** argv) { return keel::bench::RunWithRatios(argc, argv); }
