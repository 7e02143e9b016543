// The number rules of expressions (signs, grouping and decimal separators) and the reader of
// one number written with them.
#pragma once

#include "keel/platform/types.h"

namespace keel {

struct ExpressionNumberRules {
  char16 minusSign;
  char16 plusSign;
  char16 groupSeparator;
  char16 decimalSeparator;
};

// The culture-independent rules: '-', '+', ',' and '.'.
const ExpressionNumberRules* GetInvariantExpressionNumberRules();
// The rules expressions are read with besides the invariant ones: the current culture's when
// the configuration asks for them. This build has no culture configuration, so they are the
// invariant rules.
const ExpressionNumberRules* GetExpressionNumberRules();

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
