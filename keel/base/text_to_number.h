// The C runtime's wide text-to-number conversions for UTF-16 text: ASCII digits, C locale,
// and results that saturate where the value would overflow the caller's type.
#pragma once

#include "keel/base/types.h"

namespace keel {

// The integer readers skip leading white space, take an optional '+' or '-', then the digits of
// base: 2 to 36, or 0 for automatic ("0x" hexadecimal, a leading "0" octal, else decimal);
// base 16 also accepts a "0x" prefix. A value beyond the type saturates ("99999999999" read as
// int32 gives 2147483647). The unsigned readers negate a value after '-' as the C runtime does
// ("-1" gives the type's maximum). When end is given it receives the position after the last
// unit read, or text when no number was read (the result is then 0); a base outside 0 and
// 2-36 reads nothing.
int32 TextToInt32(const char16* text, const char16** end = nullptr, int32 base = 10);
uint32 TextToUInt32(const char16* text, const char16** end = nullptr, int32 base = 10);
int64 TextToInt64(const char16* text, const char16** end = nullptr, int32 base = 10);
uint64 TextToUInt64(const char16* text, const char16** end = nullptr, int32 base = 10);

// Floating-point readers: leading white space, then the C locale's syntax (decimal with '.',
// hexadecimal "0x1.8p3", "inf", "infinity", "nan"). A value beyond the type gives infinity
// with its sign, as the C runtime does. end as above.
double TextToDouble(const char16* text, const char16** end = nullptr);
float TextToFloat(const char16* text, const char16** end = nullptr);

}  // namespace keel
