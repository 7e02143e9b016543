// Fuzz target of the culture number parser: any text, under the invariant rules and under
// rules with a decimal comma and their own digits, parses without reading past its length,
// values accepted inside a range lie in it, and every integer and whole double the formatter
// writes parses back to itself, as does every double of 0.1 or more written with 18
// fractional digits.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "keel/text/culture/number_formatting_rules.h"
#include "keel/text/culture/number_parsing.h"

namespace {

using namespace keel;

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

const NumberFormattingRules& CommaRules() {
  static const NumberFormattingRules rules = [] {
    NumberFormattingRules made = *GetInvariantNumberFormattingRules();
    made.groupingSeparator = u'.';
    made.decimalSeparator = u',';
    made.primaryGroupingSize = 3;
    made.secondaryGroupingSize = 2;
    for (int i = 0; i < 10; ++i) made.digits[i] = char16(0x0660 + i);  // Arabic-Indic digits
    return made;
  }();
  return rules;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 16)) return 0;
  const uint8_t mode = data[0];
  const NumberFormattingRules& rules = (mode & 1) != 0 ? CommaRules() : *GetInvariantNumberFormattingRules();
  static const char16 kAlphabet[] = u"0123456789,.-+ \u0660\u0661\u0669\u2212\u00A0e";
  std::vector<char16> text;
  for (size_t i = 1; i < size; ++i) {
    const uint8_t byte = data[i];
    text.push_back(byte < 0xE0 ? kAlphabet[byte % (sizeof(kAlphabet) / 2 - 1)] : char16(byte));
  }
  // Exactly sized, without a terminator: the parser is given a length and must keep to it.
  const int32 length = int32(text.size());
  std::vector<char16> exact(text);

  NumberParseSettings settings;
  settings.useGrouping = (mode & 2) != 0 ? 1 : 0;
  settings.insideRangeOnly = (mode & 4) != 0 ? 1 : 0;
  settings.clampToRange = (mode & 8) != 0 ? 1 : 0;

  const DoubleRange doubles{-1.0e6, 1.0e6};
  double value = 0;
  int32 consumed = -1;
  const bool number = ParseCultureNumber(exact.data(), length, rules, settings, doubles, &value, &consumed);
  Require(consumed <= length);
  if (number && (settings.insideRangeOnly != 0 || settings.clampToRange != 0)) {
    Require(value >= doubles.min && value <= doubles.max);
  }

  const IntegerRange integers{-1000, 1000, 1};
  bool negative = false;
  uint64 magnitude = 0;
  consumed = -1;
  const bool integer =
      ParseCultureInteger(exact.data(), length, rules, settings, integers, &negative, &magnitude, &consumed);
  Require(consumed <= length);
  if (integer && (settings.insideRangeOnly != 0 || settings.clampToRange != 0)) {
    Require(negative ? magnitude <= 1000 : magnitude <= 1000);
  }

  // A formatted integer reads back to the same sign and magnitude.
  uint64 bits = 0;
  std::memcpy(&bits, data + 1, size - 1 < 8 ? size - 1 : 8);
  const bool formattedNegative = (mode & 16) != 0 && bits != 0;
  if (formattedNegative) bits &= uint64(INT64_MAX);
  NumberFormatSettings format;
  format.useGrouping = settings.useGrouping;
  WideString written;
  FormatIntegerWithRules(formattedNegative, bits, rules, format, written);
  NumberParseSettings plain;
  plain.useGrouping = settings.useGrouping;
  bool backNegative = false;
  uint64 back = 0;
  int32 backConsumed = -1;
  Require(ParseCultureInteger(written.Chars(), written.Len(), rules, plain, IntegerRange{INT64_MIN, UINT64_MAX, 1},
                              &backNegative, &back, &backConsumed));
  Require(back == bits && backNegative == formattedNegative && backConsumed == written.Len());

  // A double of 0.1 or more written with all 18 fractional digits has 18 significant ones at
  // least, so in any rounding mode its text reads back as itself.
  double whole = 0;
  std::memcpy(&whole, &bits, sizeof(whole));
  if (std::isfinite(whole) && std::fabs(whole) >= 0.1) {
    NumberFormatSettings fractionFormat = format;
    fractionFormat.maximumFractionalDigits = 18;
    fractionFormat.roundingMode = uint32(mode >> 5);
    WideString fractionText;
    FormatDoubleWithRules(whole, rules, fractionFormat, fractionText);
    double fractionBack = 0;
    int32 fractionConsumed = -1;
    Require(ParseCultureNumber(fractionText.Chars(), fractionText.Len(), rules, plain,
                               DoubleRange{-HUGE_VAL, HUGE_VAL}, &fractionBack, &fractionConsumed));
    Require(fractionBack == whole && fractionConsumed == fractionText.Len());
  }

  // A whole double, however large, reads back from its formatted text as itself.
  if (std::isfinite(whole)) {
    whole = std::trunc(whole);
    NumberFormatSettings wholeFormat = format;
    wholeFormat.maximumFractionalDigits = 0;
    WideString wholeText;
    FormatDoubleWithRules(whole, rules, wholeFormat, wholeText);
    double wholeBack = 0;
    int32 wholeConsumed = -1;
    Require(ParseCultureNumber(wholeText.Chars(), wholeText.Len(), rules, plain, DoubleRange{-HUGE_VAL, HUGE_VAL},
                               &wholeBack, &wholeConsumed));
    Require(wholeBack == whole && wholeConsumed == wholeText.Len());
  }
  return 0;
}
