// The pieces of the literal string form of texts that the culture code writes: qualified enum
// keywords, booleans and the number, date and format forms of the records.
#pragma once

#include "keel/base/types.h"
#include "keel/strings/wide_string.h"

namespace keel {

// The keyword of a value, or the fallback keyword outside the range.
const char16* RoundingModeKeyword(uint32 mode);
const char16* DateTimeStyleKeyword(int32 style);
const char16* ArgumentEnumKeyword(uint8 value);

// The value of a keyword: the first keyword of the value order that equals name ignoring
// case. False, with out untouched, when name is none of them.
bool ParseRoundingModeKeyword(uint32& out, const char16* name);
bool ParseDateTimeStyleKeyword(int32& out, const char16* name);
bool ParseArgumentEnumKeyword(uint8& out, const char16* name);
// The same with out set to 0 first, so that it is 0 when name is none of the keywords.
bool ParseRoundingModeKeywordOrZero(uint32& out, const char16* name);
bool ParseDateTimeStyleKeywordOrZero(int32& out, const char16* name);
bool ParseArgumentEnumKeywordOrZero(uint8& out, const char16* name);

void AppendRoundingModeLiteral(WideString& out, uint32 mode);
void AppendDateTimeStyleLiteral(WideString& out, int32 style);
void AppendArgumentEnumLiteral(WideString& out, uint8 value);
void AppendBoolLiteral(WideString& out, uint8 value);

// The largest count of currency minor units the form carries for an amount held as a double
// (one made from minor units keeps them and writes any count). Up to 2^50 units the divide by
// the culture's scale and the multiply back stay within a quarter unit, so a written amount
// reads back to the same units every round.
inline constexpr int64 kLargestLiteralCurrencyUnits = int64(1) << 50;

// The shortest fixed digits that read back as the same value, with a '.' always.
void AppendShortestDouble(WideString& out, double value);
void AppendShortestFloat(WideString& out, float value);

}  // namespace keel
