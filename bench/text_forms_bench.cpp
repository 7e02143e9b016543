// The forms of texts: a number text and an ordered format text written to their literal string
// form and read back, beside fmt::format and std::from_chars of the bare values; and saving and
// loading 10,000 mixed texts through a memory stream, beside a cereal binary archive of records
// that hold the same values.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "bench/ratio_report.h"
#include "keel/strings/memory_stream.h"
#include "keel/text/culture/compiled_format_pattern.h"
#include "keel/text/culture/culture_manager.h"
#include "keel/text/culture/format_argument.h"
#include "keel/text/culture/text_serialization.h"
#include "keel/text/values/localized_text.h"

#if defined(KEEL_BENCH_HAVE_FMT) && __has_include(<fmt/format.h>)
#include <fmt/format.h>
// Defined as 1 because it is tested with #if, where an undefined name counts as 0.
#define KEEL_BENCH_WITH_FMT 1
#endif

#if defined(KEEL_BENCH_HAVE_CEREAL) && __has_include(<cereal/archives/binary.hpp>)
#include <cereal/archives/binary.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/vector.hpp>
#define KEEL_BENCH_WITH_CEREAL 1
#endif

namespace {

using keel::LocalizedText;

// Four values, so that i++ & 3 can cycle through them without a bounds check.
constexpr double kNumbers[4] = {12.345, -98765.5, 42.0, 0.125};

// One timed round trip: text to literal, literal to a new text. Both objects are local, so their
// creation and release count on each call.
void ExportImport(const LocalizedText& text) {
  keel::WideString literal;
  text.ExportToString(literal, true);
  LocalizedText read;
  benchmark::DoNotOptimize(LocalizedText::ImportFromString(literal.Chars(), read));
  benchmark::DoNotOptimize(read.GetData().Get());
}

void BM_Number_Keel(benchmark::State& state) {
  // Fetched ahead of the loop, so any first-use cost falls outside the timing.
  keel::CultureManager::Get();
  const LocalizedText texts[4] = {LocalizedText::FromNumber(kNumbers[0]), LocalizedText::FromNumber(kNumbers[1]),
                                  LocalizedText::FromNumber(kNumbers[2]), LocalizedText::FromNumber(kNumbers[3])};
  int i = 0;
  for (auto _ : state) ExportImport(texts[i++ & 3]);
}
BENCHMARK(BM_Number_Keel)->Name("number_literal/keel");

// The pattern is parsed on the first call only and then shared by every text made here; a call
// adds just its two arguments.
LocalizedText OrderedText(int64_t a, int64_t b) {
  static const keel::CountedRef<keel::CompiledFormatPattern> pattern =
      keel::CompiledFormatPattern::MakeFromString(keel::WideString(u"{0} of {1}"));
  keel::GrowableArray<keel::FormatArgValue> arguments;
  arguments.Add(keel::FormatArgValue::FromInt64(a));
  arguments.Add(keel::FormatArgValue::FromInt64(b));
  return LocalizedText::FormatOrdered(pattern, std::move(arguments));
}

void BM_Format_Keel(benchmark::State& state) {
  keel::CultureManager::Get();
  // The same four pairs as kPairs in BM_Format_Fmt; change both together.
  const LocalizedText texts[4] = {OrderedText(3, 7), OrderedText(-12, 400), OrderedText(1, 1),
                                  OrderedText(99999, 100000)};
  int i = 0;
  for (auto _ : state) ExportImport(texts[i++ & 3]);
}
BENCHMARK(BM_Format_Keel)->Name("format_literal/keel");

#if KEEL_BENCH_WITH_FMT
// fmt writes the shortest digits that read back as the same double, so this too is a full round
// trip, but of the bare value.
void BM_Number_Fmt(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    const std::string out = fmt::format("{}", kNumbers[i++ & 3]);
    double back = 0;
    std::from_chars(out.data(), out.data() + out.size(), back);
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(BM_Number_Fmt)->Name("number_literal/fmt_and_from_chars");

void BM_Format_Fmt(benchmark::State& state) {
  constexpr int64_t kPairs[4][2] = {{3, 7}, {-12, 400}, {1, 1}, {99999, 100000}};
  int i = 0;
  for (auto _ : state) {
    const int64_t* pair = kPairs[i++ & 3];
    const std::string out = fmt::format("{} of {}", pair[0], pair[1]);
    int64_t a = 0;
    int64_t b = 0;
    const auto first = std::from_chars(out.data(), out.data() + out.size(), a);
    // first.ptr stands just past the first number, and 4 is the length of " of ". In "-12 of 400"
    // it is at offset 3, so reading resumes at offset 7, on the 400.
    std::from_chars(first.ptr + 4, out.data() + out.size(), b);
    benchmark::DoNotOptimize(a + b);
  }
}
BENCHMARK(BM_Format_Fmt)->Name("format_literal/fmt_and_from_chars");
#endif

// 10,000 texts of four kinds in turn: a number, an invariant string, a date and a formatted
// text of two numbers.
constexpr int kTexts = 10000;

// i & 3 picks the kind, giving 2,500 of each: i = 4 is the number 5.0, i = 5 the string "item 5"
// and i = 7 a format of 7 and 8. BM_SaveLoad_Cereal repeats these rules for its records.
std::vector<LocalizedText> MixedTexts() {
  std::vector<LocalizedText> texts;
  texts.reserve(kTexts);
  for (int i = 0; i < kTexts; ++i) {
    switch (i & 3) {
      case 0:
        texts.push_back(LocalizedText::FromNumber(i * 1.25));
        break;
      case 1:
        texts.push_back(LocalizedText::AsCultureInvariant(keel::WideString(u"item ").AppendInt(i)));
        break;
      case 2:
        texts.push_back(LocalizedText::FromDate(int64_t(637000000000000000) + int64_t(i) * 864000000000));
        break;
      default:
        texts.push_back(OrderedText(i, i + 1));
        break;
    }
  }
  return texts;
}

// Each iteration saves all the texts into a byte array and loads them back from it.
void BM_SaveLoad_Keel(benchmark::State& state) {
  keel::CultureManager::Get();
  std::vector<LocalizedText> texts = MixedTexts();
  keel::GrowableArray<uint8_t> bytes;
  // No count is written to the stream, so this must hold exactly as many texts as are saved.
  std::vector<LocalizedText> loaded(kTexts);
  for (auto _ : state) {
    bytes.Reset();
    keel::MemoryWriterStream writer(bytes);
    writer.SetLoading(false);
    // The reader is given the same version below, and it visits the texts in the same order, since
    // each load has to match the save that wrote its bytes.
    writer.SetFormatVersion(keel::kLatestTextFormatVersion);
    for (LocalizedText& text : texts) LocalizedText::Serialize(writer, text);
    keel::MemoryReaderStream reader(bytes);
    reader.SetLoading(true);
    reader.SetFormatVersion(keel::kLatestTextFormatVersion);
    // The same function as for saving; the stream's loading flag sets the direction.
    for (LocalizedText& text : loaded) LocalizedText::Serialize(reader, text);
    benchmark::DoNotOptimize(loaded.data());
  }
  state.counters["bytes"] = double(bytes.Count());
}
BENCHMARK(BM_SaveLoad_Keel)->Name("save_load_10000/keel")->Unit(benchmark::kMillisecond);

#if KEEL_BENCH_WITH_CEREAL
// Like records: the kind, the value or ticks, the string, and the two arguments of a format.
struct TextRecord {
  // Holds the same 0 to 3 as i & 3 in MixedTexts.
  int8_t kind = 0;
  double number = 0;
  int64_t ticks = 0;
  std::u16string text;
  std::vector<int64_t> arguments;

  template <class Archive>
  void serialize(Archive& archive) {
    // cereal calls this for both saving and loading, so the order of the fields is the layout in
    // the stream.
    archive(kind, number, ticks, text, arguments);
  }
};

// Every record writes all five fields, so a number also carries zero ticks, an empty string and an
// empty list.
void BM_SaveLoad_Cereal(benchmark::State& state) {
  std::vector<TextRecord> records(kTexts);
  for (int i = 0; i < kTexts; ++i) {
    TextRecord& r = records[size_t(i)];
    r.kind = int8_t(i & 3);
    if (r.kind == 0) r.number = i * 1.25;
    if (r.kind == 1) {
      const std::string digits = std::to_string(i);
      // Decimal digits are ASCII, so widening each char gives the right UTF-16 unit.
      r.text = u"item " + std::u16string(digits.begin(), digits.end());
    }
    if (r.kind == 2) r.ticks = int64_t(637000000000000000) + int64_t(i) * 864000000000;
    if (r.kind == 3) {
      r.text = u"{0} of {1}";
      r.arguments = {i, i + 1};
    }
  }
  // Starts empty: cereal stores the element count and resizes the vector when loading.
  std::vector<TextRecord> loaded;
  for (auto _ : state) {
    std::stringstream stream;
    {
      // The inner scope destroys the output archive before reading starts, as cereal lets an
      // archive finish its output in its destructor.
      cereal::BinaryOutputArchive out(stream);
      out(records);
    }
    {
      cereal::BinaryInputArchive in(stream);
      in(loaded);
    }
    benchmark::DoNotOptimize(loaded.data());
  }
}
BENCHMARK(BM_SaveLoad_Cereal)->Name("save_load_10000/cereal_binary")->Unit(benchmark::kMillisecond);
#endif

}  // namespace

// The BENCHMARK macros register during static initialisation, so nothing needs registering here.
int main(int argc, char** argv) { return keel::bench::RunWithRatios(argc, argv); }
