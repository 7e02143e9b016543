// Number output with grouping in the invariant culture beside std::to_chars followed by
// grouping by hand, and beside ICU's NumberFormat when its headers and library are present:
// an integer and a double with three fractional digits.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstring>
#include <string>

#include "bench/ratio_report.h"
#include "keel/text/culture/number_formatting_rules.h"

#if defined(KEEL_BENCH_HAVE_ICU_I18N) && __has_include(<unicode/numfmt.h>)
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>
// Set only when the build flag and the header are both there; the ICU benchmarks further down are
// compiled under this one name, so the two conditions stay in one place.
#define KEEL_BENCH_WITH_ICU 1
#endif

namespace {

// Each benchmark walks one of these two tables, turning one value per iteration into a fresh
// UTF-16 string. Formatting rules, settings and ICU formatters are made before the timed loop, so
// only the conversion and the string's own lifetime are measured. The to_chars variants pass their
// text through GroupByHand to reach the same grouped form. Registered names have the shape
// case/implementation, which the ratio report relies on to pair results. The index is masked with
// 3, so both tables must keep exactly four entries.
constexpr long long kIntegers[4] = {1234567890123LL, -98765LL, 42LL, 9000000000000000000LL};
constexpr double kDoubles[4] = {1234567.8915, -0.125, 98765.4321, 3.0e15};

// Grouped digits of the text that to_chars wrote, widened to UTF-16: the usual hand-made way.
std::u16string GroupByHand(const char* begin, const char* end) {
  // The range must hold at least one character, because the first is read at once. Its length
  // comes from the end pointer, as to_chars writes no terminator.
  std::u16string out;
  const char* digits = begin;
  // The sign is taken off before digits are counted; counted as a digit, it would turn -123 into
  // "-,123".
  if (*digits == '-') {
    out.push_back(u'-');
    ++digits;
  }
  // Integer text has no point, so the search gives null and the whole range counts as integral
  // digits.
  const char* point = static_cast<const char*>(std::memchr(digits, '.', size_t(end - digits)));
  const char* integralEnd = point != nullptr ? point : end;
  const int integral = int(integralEnd - digits);
  for (int i = 0; i < integral; ++i) {
    // A comma goes in where the digits still to come are a multiple of three: for 98765 that is at
    // i = 2, giving "98,765". The test on i keeps 123456 from starting with a comma.
    if (i != 0 && (integral - i) % 3 == 0) out.push_back(u',');
    out.push_back(char16_t(digits[i]));
  }
  if (point != nullptr) {
    // Trailing zeros of the fraction go, as the culture output drops them.
    const char* last = end;
    while (last > point + 1 && last[-1] == '0') --last;
    // If only zeros followed the point, last has stopped right after it and the point is dropped
    // too: "3000000000000000.000" becomes "3,000,000,000,000,000".
    if (last > point + 1) {
      for (const char* p = point; p < last; ++p) out.push_back(char16_t(*p));
    }
  }
  return out;
}

void BM_Integer_Keel(benchmark::State& state) {
  const keel::NumberFormattingRules& rules = *keel::GetInvariantNumberFormattingRules();
  const keel::NumberFormatSettings settings;
  int i = 0;
  for (auto _ : state) {
    const long long v = kIntegers[i++ & 3];
    keel::WideString out;
    const bool negative = v < 0;
    // The formatter takes sign and magnitude apart. Subtracting from zero in unsigned arithmetic
    // wraps to the magnitude, so -98765 gives 98765, and even the lowest long long, which has no
    // positive counterpart, would work.
    keel::FormatIntegerWithRules(negative, negative ? 0ull - (unsigned long long)v : v, rules,
                                 settings, out);
    benchmark::DoNotOptimize(out.Chars());
  }
}
BENCHMARK(BM_Integer_Keel)->Name("integer/keel");

void BM_Integer_ToChars(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    char buffer[32];
    // The result code is not checked: a long long needs at most 20 characters, so 32 always
    // suffice.
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof(buffer), kIntegers[i++ & 3]);
    std::u16string out = GroupByHand(buffer, r.ptr);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Integer_ToChars)->Name("integer/to_chars_and_grouping");

void BM_Double_Keel(benchmark::State& state) {
  const keel::NumberFormattingRules& rules = *keel::GetInvariantNumberFormattingRules();
  const keel::NumberFormatSettings settings;
  int i = 0;
  for (auto _ : state) {
    keel::WideString out;
    keel::FormatDoubleWithRules(kDoubles[i++ & 3], rules, settings, out);
    benchmark::DoNotOptimize(out.Chars());
  }
}
BENCHMARK(BM_Double_Keel)->Name("double/keel");

void BM_Double_ToChars(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    char buffer[64];
    // Fixed notation writes out every integral digit. The longest table value, 3.0e15, takes 16
    // digits, the point and three decimals, 20 characters in all. A new value may use at most 60
    // characters before the point, sign included, to fit the buffer.
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof(buffer), kDoubles[i++ & 3],
                                                 std::chars_format::fixed, 3);
    std::u16string out = GroupByHand(buffer, r.ptr);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Double_ToChars)->Name("double/to_chars_and_grouping");

#ifdef KEEL_BENCH_WITH_ICU
void BM_Integer_Icu(benchmark::State& state) {
  UErrorCode status = U_ZERO_ERROR;
  icu::NumberFormat* format = icu::NumberFormat::createInstance(icu::Locale::getRoot(), status);
  // A run skipped with an error is left out by the ratio reporter, so no ratio line appears for
  // ICU.
  if (U_FAILURE(status)) {
    state.SkipWithError("no ICU number format");
    return;
  }
  format->setGroupingUsed(true);
  int i = 0;
  for (auto _ : state) {
    icu::UnicodeString out;
    // The cast picks the int64_t overload; where int64_t is long, a long long argument would be
    // ambiguous.
    format->format(static_cast<int64_t>(kIntegers[i++ & 3]), out);
    benchmark::DoNotOptimize(out.getBuffer());
  }
  delete format;
}
BENCHMARK(BM_Integer_Icu)->Name("integer/icu");

void BM_Double_Icu(benchmark::State& state) {
  UErrorCode status = U_ZERO_ERROR;
  icu::NumberFormat* format = icu::NumberFormat::createInstance(icu::Locale::getRoot(), status);
  if (U_FAILURE(status)) {
    state.SkipWithError("no ICU number format");
    return;
  }
  format->setGroupingUsed(true);
  // This is an upper limit, not a fixed width, so 3.0e15 prints without a fraction, just as
  // GroupByHand leaves it.
  format->setMaximumFractionDigits(3);
  int i = 0;
  for (auto _ : state) {
    icu::UnicodeString out;
    format->format(kDoubles[i++ & 3], out);
    benchmark::DoNotOptimize(out.getBuffer());
  }
  delete format;
}
BENCHMARK(BM_Double_Icu)->Name("double/icu");
#endif

}  // namespace

// Ratios are printed after the run, and only for cases whose "/keel" entry ran; a filter that
// leaves it out yields no lines for that case.
int main(int argc, char** argv) { return keel::bench::RunWithRatios(argc, argv); }
