// Number text: integers with thousands separators, doubles without trailing zeros, fixed
// number formats, and bytes as decimal triples or hexadecimal pairs and back.
#pragma once

#include "keel/strings/wide_string.h"

namespace keel {

// The unit between list items, and between digit groups of FormatIntWithSeparators.
constexpr char16 kListSeparator = u',';

// Decimal digits grouped by three from the right: 1000 gives "1,000", -999 gives "-999".
WideString FormatIntWithSeparators(int32 value);

// The value with six fraction digits, trailing zeros and a bare point removed, then at least
// minFractionDigits fraction digits: (2.0, 0) gives "2", (2.0, 3) "2.000", (1.5, 0) "1.5".
// Zero (-0.0 too) and NaN read as 0; infinities keep the formatter's text.
WideString FloatToTextTrimZeros(double value, int32 minFractionDigits);

// Decimal text of one value.
WideString NumberToText(int32 value);
WideString NumberToText(uint32 value);
WideString NumberToText(int64 value);

// Three decimal digits per byte ("065066" for 65, 66), or two upper-case hexadecimal digits.
WideString BytesToDecimalText(const uint8* bytes, int32 n);
WideString BytesToHexText(const uint8* bytes, int32 n);

// The bytes of a text made by the functions above. False, with out untouched, when the text
// has a length that is not a whole number of groups, more groups than outSize, or a group that
// is not three decimal digits up to 255 (two hexadecimal digits, either case).
bool DecimalTextToBytes(const WideString& text, uint8* out, int32 outSize);
bool HexTextToBytes(const WideString& text, uint8* out, int32 outSize);

}  // namespace keel
