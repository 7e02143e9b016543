// Localized texts: a number text made with the current culture beside ICU's number formatter,
// an ordered format text of "{0} of {1}" beside ICU's MessageFormat and fmt::format, and
// rebuilding 10,000 number texts after a culture change beside making them, and joins of long
// lists beside a plain concatenation and beside one join at once, and the literal form of a long
// list beside appending its pieces to one string.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/ratio_report.h"
#include "keel/text/culture/compiled_format_pattern.h"
#include "keel/text/culture/culture_manager.h"
#include "keel/text/culture/format_argument.h"
#include "keel/text/localization/localization_service.h"
#include "keel/text/values/localized_text.h"

#if defined(KEEL_BENCH_HAVE_ICU_I18N) && __has_include(<unicode/numberformatter.h>)
#include <unicode/locid.h>
#include <unicode/msgfmt.h>
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>
#define KEEL_BENCH_WITH_ICU 1
#endif

#if defined(KEEL_BENCH_HAVE_FMT) && __has_include(<fmt/format.h>)
#include <fmt/format.h>
#define KEEL_BENCH_WITH_FMT 1
#endif

namespace {

constexpr long long kValues[4] = {1234567LL, -98765LL, 42LL, 9000000000000LL};

void BM_Number_Keel(benchmark::State& state) {
  keel::CultureManager::Get();
  int i = 0;
  for (auto _ : state) {
    const keel::LocalizedText text = keel::LocalizedText::FromNumber(int64_t(kValues[i++ & 3]));
    benchmark::DoNotOptimize(text.ToString().Chars());
  }
}
BENCHMARK(BM_Number_Keel)->Name("number/keel");

#if KEEL_BENCH_WITH_ICU
void BM_Number_Icu(benchmark::State& state) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::number::LocalizedNumberFormatter formatter =
      icu::number::NumberFormatter::withLocale(icu::Locale::getRoot());
  int i = 0;
  for (auto _ : state) {
    icu::UnicodeString out = formatter.formatInt(kValues[i++ & 3], status).toString(status);
    benchmark::DoNotOptimize(out.getBuffer());
  }
}
BENCHMARK(BM_Number_Icu)->Name("number/icu_formatInt");
#endif

void BM_Format_Keel(benchmark::State& state) {
  keel::CultureManager::Get();
  const keel::CountedRef<keel::CompiledFormatPattern> pattern =
      keel::CompiledFormatPattern::MakeFromString(keel::WideString(u"{0} of {1}"));
  int i = 0;
  for (auto _ : state) {
    keel::GrowableArray<keel::FormatArgValue> arguments;
    const long long first = kValues[i++ & 3];
    arguments.Add(keel::FormatArgValue::FromInt64(first));
    arguments.Add(keel::FormatArgValue::FromInt64(kValues[i & 3]));
    const keel::LocalizedText text = keel::LocalizedText::FormatOrdered(pattern, std::move(arguments));
    benchmark::DoNotOptimize(text.ToString().Chars());
  }
}
BENCHMARK(BM_Format_Keel)->Name("format/keel");

#if KEEL_BENCH_WITH_ICU
void BM_Format_Icu(benchmark::State& state) {
  UErrorCode status = U_ZERO_ERROR;
  icu::MessageFormat format(icu::UnicodeString(u"{0} of {1}"), icu::Locale::getRoot(), status);
  int i = 0;
  for (auto _ : state) {
    const long long first = kValues[i++ & 3];
    const icu::Formattable arguments[2] = {icu::Formattable(int64_t(first)),
                                           icu::Formattable(int64_t(kValues[i & 3]))};
    icu::UnicodeString out;
    icu::FieldPosition position;
    format.format(arguments, 2, out, position, status);
    benchmark::DoNotOptimize(out.getBuffer());
  }
}
BENCHMARK(BM_Format_Icu)->Name("format/icu_MessageFormat");
#endif

#if KEEL_BENCH_WITH_FMT
void BM_Format_Fmt(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    const long long first = kValues[i++ & 3];
    std::string out = fmt::format("{} of {}", first, kValues[i & 3]);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Format_Fmt)->Name("format/fmt_format");
#endif

constexpr int kTexts = 10000;

// Making 10,000 number texts; the rebuild case below is measured against it.
void BM_TenThousand_Keel(benchmark::State& state) {
  keel::CultureManager::Get();
  std::vector<keel::LocalizedText> texts;
  texts.reserve(kTexts);
  for (auto _ : state) {
    texts.clear();
    for (int i = 0; i < kTexts; ++i) texts.push_back(keel::LocalizedText::FromNumber(i * 1.25));
    benchmark::DoNotOptimize(texts.data());
  }
}
BENCHMARK(BM_TenThousand_Keel)->Name("ten_thousand_numbers/keel");

// Rebuilding them after an advance of the text revision: every text formats its number again
// (with an unchanged culture the string stays, so nothing new is kept).
void BM_TenThousand_Rebuild(benchmark::State& state) {
  keel::CultureManager::Get();
  std::vector<keel::LocalizedText> texts;
  for (int i = 0; i < kTexts; ++i) texts.push_back(keel::LocalizedText::FromNumber(i * 1.25));
  keel::LocalizationService* service = keel::GetLocalizationService();
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh set each round keeps the kept strings of earlier rounds out of the measure.
    texts.clear();
    for (int i = 0; i < kTexts; ++i) texts.push_back(keel::LocalizedText::FromNumber(i * 1.25));
    service->AdvanceTextRevision();
    state.ResumeTiming();
    for (const keel::LocalizedText& text : texts) benchmark::DoNotOptimize(text.ToString().Chars());
  }
}
BENCHMARK(BM_TenThousand_Rebuild)->Name("ten_thousand_numbers/rebuild");

constexpr int kJoinItems = 2000;

// A join of 2,000 number texts at once, beside appending their strings with the separator to
// one string: what a join costs an item over the plain concatenation it shows.
void BM_Join_Keel(benchmark::State& state) {
  keel::CultureManager::Get();
  keel::GrowableArray<keel::LocalizedText> items;
  for (int i = 0; i < kJoinItems; ++i) items.Add(keel::LocalizedText::FromNumber(i * 1.25));
  const keel::LocalizedText separator = keel::LocalizedText::FromPlainString(keel::WideString(u", "));
  for (auto _ : state) {
    const keel::LocalizedText joined = keel::LocalizedText::JoinTexts(separator, items);
    benchmark::DoNotOptimize(joined.ToString().Chars());
  }
}
BENCHMARK(BM_Join_Keel)->Name("join_2000/keel");

void BM_Join_Concatenation(benchmark::State& state) {
  keel::CultureManager::Get();
  keel::GrowableArray<keel::LocalizedText> items;
  for (int i = 0; i < kJoinItems; ++i) items.Add(keel::LocalizedText::FromNumber(i * 1.25));
  const keel::LocalizedText separator = keel::LocalizedText::FromPlainString(keel::WideString(u", "));
  for (auto _ : state) {
    keel::WideString joined;
    for (int i = 0; i < items.Count(); ++i) {
      if (i > 0) joined.AppendUnits(separator.ToString().Chars(), separator.ToString().Len());
      joined.AppendUnits(items[i].ToString().Chars(), items[i].ToString().Len());
    }
    benchmark::DoNotOptimize(joined.Chars());
  }
}
BENCHMARK(BM_Join_Concatenation)->Name("join_2000/concatenation");

// The same list joined one item at a time, beside the join at once: each step joins the list
// so far with one more item, taking in only its last few steps (the list stays a few joins as
// deep as the logarithm of its length), so that a step costs as much for a long list as for a
// short one.
template <int kItems>
void BM_JoinOneAtATime_Keel(benchmark::State& state) {
  keel::CultureManager::Get();
  const keel::LocalizedText separator = keel::LocalizedText::FromPlainString(keel::WideString(u", "));
  for (auto _ : state) {
    keel::LocalizedText list = keel::LocalizedText::FromNumber(0.0);
    for (int i = 1; i < kItems; ++i) {
      keel::GrowableArray<keel::LocalizedText> pair;
      pair.Add(list);
      pair.Add(keel::LocalizedText::FromNumber(i * 1.25));
      list = keel::LocalizedText::JoinTexts(separator, pair);
    }
    benchmark::DoNotOptimize(list.ToString().Chars());
  }
}
BENCHMARK(BM_JoinOneAtATime_Keel<500>)->Name("list_of_500_one_at_a_time/keel");
BENCHMARK(BM_JoinOneAtATime_Keel<5000>)->Name("list_of_5000_one_at_a_time/keel");

template <int kItems>
void BM_JoinOneAtATime_AtOnce(benchmark::State& state) {
  keel::CultureManager::Get();
  const keel::LocalizedText separator = keel::LocalizedText::FromPlainString(keel::WideString(u", "));
  for (auto _ : state) {
    keel::GrowableArray<keel::LocalizedText> items;
    for (int i = 0; i < kItems; ++i) items.Add(keel::LocalizedText::FromNumber(i * 1.25));
    const keel::LocalizedText list = keel::LocalizedText::JoinTexts(separator, items);
    benchmark::DoNotOptimize(list.ToString().Chars());
  }
}
BENCHMARK(BM_JoinOneAtATime_AtOnce<500>)->Name("list_of_500_one_at_a_time/at_once");
BENCHMARK(BM_JoinOneAtATime_AtOnce<5000>)->Name("list_of_5000_one_at_a_time/at_once");

constexpr int kLiteralItems = 20000;

// The literal form of a join of 20,000 number texts, beside appending the same pieces (each
// item's name and its form, written beforehand) to one string: the forms of the items are
// written one after another into the one string the list's form is.
void BM_ListLiteral_Keel(benchmark::State& state) {
  keel::CultureManager::Get();
  keel::GrowableArray<keel::LocalizedText> items;
  for (int i = 0; i < kLiteralItems; ++i) items.Add(keel::LocalizedText::FromNumber(i * 1.25));
  const keel::LocalizedText list =
      keel::LocalizedText::JoinTexts(keel::LocalizedText::FromPlainString(keel::WideString(u", ")), items);
  for (auto _ : state) {
    keel::WideString literal;
    list.ExportToString(literal, true);
    benchmark::DoNotOptimize(literal.Chars());
  }
}
BENCHMARK(BM_ListLiteral_Keel)->Name("literal_of_a_list_of_20000/keel");

void BM_ListLiteral_Concatenation(benchmark::State& state) {
  keel::CultureManager::Get();
  std::vector<keel::WideString> pieces;
  for (int i = 0; i < kLiteralItems; ++i) {
    keel::WideString piece(u", \"");
    piece.AppendInt(i);
    piece.AppendUnits(u"\", ", 3);
    keel::LocalizedText::FromNumber(i * 1.25).ExportToString(piece, true);
    pieces.push_back(piece);
  }
  for (auto _ : state) {
    keel::WideString literal;
    for (const keel::WideString& piece : pieces) literal.AppendUnits(piece.Chars(), piece.Len());
    benchmark::DoNotOptimize(literal.Chars());
  }
}
BENCHMARK(BM_ListLiteral_Concatenation)->Name("literal_of_a_list_of_20000/concatenation");

}  // namespace

int main(int argc, char** argv) { return keel::bench::RunWithRatios(argc, argv); }
