// The steps of the digit output, shared by the integer and double formatting and the tests:
// grouped integral digits, the rounding split of a double, and the assembly with affixes.
#pragma once

#include "keel/base/types.h"
#include "keel/text/culture/number_formatting_rules.h"

namespace keel::internal {

// Units of the buffer that BuildGroupedDigits needs: 20 digits, their separators, the zero.
inline constexpr int32 kGroupedDigitsCapacity = 41;

// Writes value's digits, grouped, most significant first, and a terminating zero into out;
// returns the number of characters. At most maxDigits digits are written (the most significant
// ones are dropped) and leading zeros up to minDigits (never beyond 20 digits in all). A
// capacity below kGroupedDigitsCapacity is a checked error.
int32 BuildGroupedDigits(uint64 value, bool grouping, uint8 primary, uint8 secondary,
                         char16 separator, const char16* digits, int32 minDigits, int32 maxDigits,
                         char16* out, int32 capacity);

// The magnitudes of a finite value's integral part and of its fraction scaled to
// n = min(maxFractional, 18) digits, rounded once by the mode (with the sign of the value) on
// the value's exact decimal expansion; a rounded fraction that reaches 10^n carries. A value
// within half a double's spacing of a half of the last digit counts as that half when the
// spacing is far below the digit (a 2^-20 part of it), so that 0.145 rounds as the half it was
// written as; a value no double could confuse with a half (1.4999999999) never does.
void SplitAndRoundDouble(bool negative, double value, int32 maxFractional, uint32 mode,
                         double* integralMagnitude, uint64* fractionMagnitude);

// prefix, integral characters, the decimal separator and the fractional characters when there
// are any, suffix.
void AppendNumberParts(bool negative, bool alwaysSign, const NumberFormattingRules& rules,
                       const char16* integral, int32 integralLength, const char16* fractional,
                       int32 fractionalLength, WideString& out);

}  // namespace keel::internal
