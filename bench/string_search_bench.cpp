// WideString search, replacement and splitting on 1 MiB of text beside std::u16string_view and
// std::u16string: case-sensitive forward search (and the case-insensitive one beside it),
// replacement by a longer text, and a split into 100,000 parts (beside parts of one exact heap
// block each too, as WideString's are).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/ratio_report.h"
#include "keel/containers/growable_array.h"
#include "keel/strings/wide_string.h"

namespace {

using namespace keel;

constexpr int32 kUnits = 1 << 19;  // 1 MiB of UTF-16

uint32 Next(uint32& seed) {
  seed = seed * 1664525u + 1013904223u;
  return seed >> 8;
}

// Words of 1 to 8 lower-case letters between spaces, like prose: every letter is common, so
// a search that only looks for the first unit stops often.
std::u16string Prose(int32 units, uint32 seed) {
  std::u16string text;
  text.reserve(size_t(units));
  while (int32(text.size()) < units) {
    for (uint32 n = 1 + Next(seed) % 8; n > 0; --n) text += char16(u'a' + Next(seed) % 26);
    text += u' ';
  }
  text.resize(size_t(units));
  return text;
}

// The needle stands once, near the end.
struct SearchCase {
  std::u16string needle;
  std::u16string text;
  WideString keelText;
  WideString upperNeedle;
};

SearchCase MakeSearchCase(const char16* needle) {
  SearchCase c;
  c.needle = needle;
  c.text = Prose(kUnits, 1);
  c.text.replace(c.text.size() - 64, c.needle.size(), c.needle);
  c.keelText = WideString(c.text.data(), int32(c.text.size()));
  c.upperNeedle = WideString(needle).ToUpper();
  return c;
}

void FindKeel(benchmark::State& state, const SearchCase* c, CaseMode mode) {
  const char16* needle = mode == CaseMode::Insensitive ? c->upperNeedle.Chars() : c->needle.c_str();
  for (auto _ : state) {
    int32 at = c->keelText.Find(needle, mode);
    benchmark::DoNotOptimize(at);
  }
  state.SetBytesProcessed(int64(state.iterations()) * kUnits * 2);
}

void FindStd(benchmark::State& state, const SearchCase* c) {
  const std::u16string_view text(c->text);
  for (auto _ : state) {
    size_t at = text.find(c->needle);
    benchmark::DoNotOptimize(at);
  }
  state.SetBytesProcessed(int64(state.iterations()) * kUnits * 2);
}

// "cat" every 40 units or so, replaced by "tiger".
struct ReplaceCase {
  std::u16string text;
  WideString keelText;
};

ReplaceCase MakeReplaceCase() {
  ReplaceCase c;
  c.text = Prose(kUnits, 2);
  for (size_t i = 20; i + 3 < c.text.size(); i += 40) c.text.replace(i, 3, u"cat");
  c.keelText = WideString(c.text.data(), int32(c.text.size()));
  return c;
}

void ReplaceKeel(benchmark::State& state, const ReplaceCase* c) {
  for (auto _ : state) {
    WideString result = c->keelText.Replace(u"cat", u"tiger", CaseMode::Sensitive);
    benchmark::DoNotOptimize(result.Data());
  }
  state.SetBytesProcessed(int64(state.iterations()) * kUnits * 2);
}

void ReplaceStd(benchmark::State& state, const ReplaceCase* c) {
  const std::u16string_view from = u"cat";
  const std::u16string_view to = u"tiger";
  for (auto _ : state) {
    std::u16string result;
    size_t done = 0;
    for (size_t at = c->text.find(from); at != std::u16string::npos;
         at = c->text.find(from, done)) {
      result.append(c->text, done, at - done);
      result.append(to);
      done = at + from.size();
    }
    result.append(c->text, done, std::u16string::npos);
    benchmark::DoNotOptimize(result.data());
  }
  state.SetBytesProcessed(int64(state.iterations()) * kUnits * 2);
}

// 100,000 parts of 4 or 5 letters between commas.
struct SplitCase {
  std::u16string text;
  WideString keelText;
};

SplitCase MakeSplitCase() {
  constexpr int32 kParts = 100000;
  SplitCase c;
  uint32 seed = 3;
  for (int32 i = 0; i < kParts; ++i) {
    const int64 end = int64(i + 1) * kUnits / kParts;
    while (int64(c.text.size()) < end - 1) c.text += char16(u'a' + Next(seed) % 26);
    if (i + 1 < kParts) c.text += u',';
  }
  c.keelText = WideString(c.text.data(), int32(c.text.size()));
  return c;
}

void SplitKeel(benchmark::State& state, const SplitCase* c) {
  GrowableArray<WideString> parts;
  for (auto _ : state) {
    const int32 n = c->keelText.SplitToArrayMulti(parts, u",", false);
    benchmark::DoNotOptimize(n);
  }
  state.counters["parts"] = double(parts.Count());
}

void SplitKeelList(benchmark::State& state, const SplitCase* c) {
  GrowableArray<WideString> parts;
  const char16* delimiters[] = {u","};
  for (auto _ : state) {
    const int32 n = c->keelText.SplitToArray(parts, delimiters, 1, false);
    benchmark::DoNotOptimize(n);
  }
  state.counters["parts"] = double(parts.Count());
}

// Views share the text, so they allocate nothing per part; strings own their parts, as the
// parts of WideString do, though a part of 4 or 5 units fits in std::u16string's own small
// buffer. A part of one exact heap block (its units and a terminating zero), as a WideString
// part has, is the like-for-like peer.
class HeapBlockPart {
 public:
  explicit HeapBlockPart(std::u16string_view text)
      : units_(new char16_t[text.size() + 1]), length_(text.size()) {
    std::memcpy(units_.get(), text.data(), text.size() * sizeof(char16_t));
    units_[text.size()] = 0;
  }
  const char16_t* data() const { return units_.get(); }
  size_t size() const { return length_; }

 private:
  std::unique_ptr<char16_t[]> units_;
  size_t length_;
};

template <typename Part>
void SplitStd(benchmark::State& state, const SplitCase* c) {
  std::vector<Part> parts;
  const std::u16string_view text(c->text);
  for (auto _ : state) {
    parts.clear();
    size_t start = 0;
    for (size_t at = text.find(u','); at != std::u16string_view::npos;
         at = text.find(u',', start)) {
      parts.emplace_back(text.substr(start, at - start));
      start = at + 1;
    }
    parts.emplace_back(text.substr(start));
    benchmark::DoNotOptimize(parts.data());
  }
  state.counters["parts"] = double(parts.size());
}

void Register() {
  static const SearchCase word = MakeSearchCase(u"needle in hay");
  static const SearchCase pair = MakeSearchCase(u"q=");
  for (const auto& [name, c] :
       {std::pair{"find_1MiB_13_units", &word}, {"find_1MiB_2_units", &pair}}) {
    const std::string prefix = name;
    benchmark::RegisterBenchmark((prefix + "/keel").c_str(), FindKeel, c, CaseMode::Sensitive)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((prefix + "/keel_ignoring_case").c_str(), FindKeel, c,
                                 CaseMode::Insensitive)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((prefix + "/std_u16string_view").c_str(), FindStd, c)
        ->Unit(benchmark::kMicrosecond);
  }
  static const ReplaceCase replace = MakeReplaceCase();
  benchmark::RegisterBenchmark("replace_1MiB_by_longer/keel", ReplaceKeel, &replace)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("replace_1MiB_by_longer/std_u16string", ReplaceStd, &replace)
      ->Unit(benchmark::kMicrosecond);
  static const SplitCase split = MakeSplitCase();
  benchmark::RegisterBenchmark("split_1MiB_100000_parts/keel", SplitKeel, &split)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("split_1MiB_100000_parts/keel_delimiter_list", SplitKeelList, &split)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("split_1MiB_100000_parts/exact_heap_block_parts",
                               SplitStd<HeapBlockPart>, &split)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("split_1MiB_100000_parts/std_u16string_view",
                               SplitStd<std::u16string_view>, &split)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("split_1MiB_100000_parts/std_u16string", SplitStd<std::u16string>,
                               &split)
      ->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
  Register();
  return keel::bench::RunWithRatios(argc, argv);
}
