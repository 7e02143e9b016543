// Reading numbers of expressions with a set of separators.
#include "keel/expressions/expression_number_rules.h"

#include <charconv>
#include <system_error>

#include "keel/base/character_class.h"
#include "keel/base/check.h"
#include "keel/config/ini_store.h"
#include "keel/text/culture/culture_manager.h"
#include "keel/text/culture/number_formatting_rules.h"

namespace keel {

namespace {

constexpr ExpressionNumberRules kInvariantRules = {u'-', u'+', u',', u'.'};

// A number of at most this many digits is an integer below 2^53 over a power of ten below
// 10^22: both exact in a double.
constexpr int32 kExactDigits = 15;
constexpr double kExactPowersOfTen[kExactDigits + 1] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

bool IsDigitAt(const char16* text, int32 length, int32 i) { return i < length && IsDigit(text[i]); }

}  // namespace

const ExpressionNumberRules* GetInvariantExpressionNumberRules() { return &kInvariantRules; }

ExpressionNumberRules ExpressionRulesOf(const NumberFormattingRules& rules) {
  ExpressionNumberRules out = kInvariantRules;
  if (rules.minusSignText.Len() == 1) out.minusSign = rules.minusSignText.Chars()[0];
  if (rules.plusSignText.Len() == 1) out.plusSign = rules.plusSignText.Chars()[0];
  out.groupSeparator = rules.primaryGroupingSize != 0 ? rules.groupingSeparator : char16{0};
  out.decimalSeparator = rules.decimalSeparator;
  return out;
}

ExpressionNumberRules GetExpressionNumberRules() {
  bool useCulture = false;
  if (GlobalConfigStore == nullptr || GlobalIniFileNames[0].IsEmpty() ||
      !GlobalConfigStore->GetBool(kExpressionNumberRulesSection, kCultureNumberRulesKey, &useCulture,
                                  GlobalIniFileNames[0]) ||
      !useCulture) {
    return kInvariantRules;
  }
  const CountedRef<Culture> culture = CultureManager::Get()->GetFormatCulture();
  if (!KEEL_ENSURE_MSG(!culture.IsEmpty(), "expressions are to read the culture's numbers, but there is none")) {
    return kInvariantRules;
  }
  return ExpressionRulesOf(*culture->GetDecimalFormattingRules());
}

NumberReading ReadExpressionNumber(const char16* text, int32 length,
                                   const ExpressionNumberRules& rules) {
  NumberReading reading = {NumberReadStatus::kNoNumber, 0.0, 0};
  if (text == nullptr || length <= 0) return reading;
  int32 i = 0;
  bool negative = false;
  if (text[0] == rules.minusSign || text[0] == rules.plusSign) {
    negative = text[0] == rules.minusSign;
    i = 1;
  }
  // Integer digits, then the fraction. The digits are gathered as one integer while that is
  // exact; a longer number is handed to the converter afterwards.
  uint64 mantissa = 0;
  int32 digitCount = 0;
  auto take = [&](char16 c) {
    if (++digitCount <= kExactDigits) mantissa = mantissa * 10 + static_cast<uint64>(c - u'0');
  };
  const int32 integerStart = i;
  int32 integerDigits = 0;
  while (true) {
    if (IsDigitAt(text, length, i)) {
      take(text[i]);
      ++integerDigits;
      ++i;
    } else if (integerDigits > 0 && i < length && text[i] == rules.groupSeparator &&
               IsDigitAt(text, length, i + 1) && IsDigitAt(text, length, i + 2) &&
               IsDigitAt(text, length, i + 3) && !IsDigitAt(text, length, i + 4)) {
      ++i;  // a group separator before exactly three digits
    } else {
      break;
    }
  }
  const int32 integerEnd = i;
  bool fractionPart = false;
  int32 fractionDigits = 0;
  if (i < length && text[i] == rules.decimalSeparator &&
      (integerDigits > 0 || IsDigitAt(text, length, i + 1))) {
    fractionPart = true;
    ++i;
    while (IsDigitAt(text, length, i)) {
      take(text[i]);
      ++fractionDigits;
      ++i;
    }
  }
  if (integerDigits == 0 && fractionDigits == 0) return reading;
  reading.consumed = i;
  // What the converter would be given: the digits, and the separator with a 0 before it when
  // the number has no integer digits.
  const int32 convertedLength =
      integerDigits + (fractionPart ? 1 + fractionDigits + (integerDigits == 0 ? 1 : 0) : 0);
  if (convertedLength > kMaxExpressionNumberLength || i > kMaxExpressionNumberLength) {
    reading.status = NumberReadStatus::kTooLong;
    return reading;
  }
  double value = 0.0;
  if (digitCount <= kExactDigits) {
    // Both the integer and the power of ten are exact doubles, so their quotient is the double
    // nearest to the decimal text, as the converter would give it.
    value = static_cast<double>(mantissa) / kExactPowersOfTen[fractionDigits];
  } else {
    char digits[kMaxExpressionNumberLength];
    int32 count = 0;
    for (int32 k = integerStart; k < integerEnd; ++k) {
      if (IsDigit(text[k])) digits[count++] = static_cast<char>(text[k]);  // not the separators
    }
    if (fractionPart) {
      if (integerDigits == 0) digits[count++] = '0';
      digits[count++] = '.';
      for (int32 k = integerEnd + 1; k < i; ++k) digits[count++] = static_cast<char>(text[k]);
    }
    const std::from_chars_result result = std::from_chars(digits, digits + count, value);
    // Within the length limit and without an exponent every number fits a double; a converter
    // that still refuses one is answered with the range error rather than a wrong value.
    if (result.ec != std::errc()) {
      reading.status = NumberReadStatus::kOutOfRange;
      return reading;
    }
  }
  reading.status = NumberReadStatus::kRead;
  reading.value = negative ? -value : value;
  return reading;
}

}  // namespace keel
