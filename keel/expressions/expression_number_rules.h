// The number rules of expressions (signs, grouping and decimal separators) and the reader of
// one number written with them.
#pragma once

#include "keel/base/types.h"

namespace keel {

struct NumberFormattingRules;

// A separator of 0 never matches, so a culture without one reads numbers without it.
struct ExpressionNumberRules {
  char16 minusSign;
  char16 plusSign;
  char16 groupSeparator;
  char16 decimalSeparator;

  bool operator==(const ExpressionNumberRules&) const = default;
};

// The culture-independent rules: '-', '+', ',' and '.'.
const ExpressionNumberRules* GetInvariantExpressionNumberRules();

// The setting, in the main configuration file, that makes expressions read numbers written
// with the current format culture's separators too.
inline constexpr char16 kExpressionNumberRulesSection[] = u"Expressions";
inline constexpr char16 kCultureNumberRulesKey[] = u"UseCultureNumberRules";

// The rules expressions are read with besides the invariant ones: the current format culture's
// when the setting is on, else the invariant rules. The setting and the culture are asked on
// every call, and the rules are copied, so a culture change cannot pull them from under a
// reader.
ExpressionNumberRules GetExpressionNumberRules();
// A culture's rules in the form expressions read: its grouping and decimal separators, and its
// sign texts when each is one character (else the invariant signs).
ExpressionNumberRules ExpressionRulesOf(const NumberFormattingRules& rules);

// Numbers longer than this many units are refused rather than read.
inline constexpr int32 kMaxExpressionNumberLength = 256;

enum class NumberReadStatus : uint8 {
  kNoNumber,    // no number at the start of the text
  kRead,        // value and consumed are set
  kTooLong,     // the number's text is longer than kMaxExpressionNumberLength
  kOutOfRange,  // the number is too large for a double
};

struct NumberReading {
  NumberReadStatus status;
  double value;
  int32 consumed;  // units of the number's text, also when it was refused
};

// Reads one number at the start of text[0, length): an optional sign, digits with optional
// group separators (each followed by exactly three digits), an optional decimal separator
// and fraction digits. The value is the double nearest to the decimal text.
NumberReading ReadExpressionNumber(const char16* text, int32 length,
                                   const ExpressionNumberRules& rules);

}  // namespace keel
