// Conversions between the library's UTF-16 text and 8-bit text or UTF-8: the four converters
// over raw buffers, their counting twins and the single-code-point operations. Malformed input
// never fails a conversion: it becomes "?" by fixed rules and the walk goes on.
#pragma once

#include "keel/base/types.h"

namespace keel {

// Lossy 8-bit conversions: only ASCII survives; every other byte or unit becomes replacement.
// Both copy min(srcLength, dstCount) units and return the position after the last one written,
// or null when dstCount < srcLength (the shortened copy is made all the same).
char16* NarrowToWideCopy(char16* dst, int32 dstCount, const uint8* src, int32 srcLength,
                         char16 replacement);
char8* WideToNarrowCopy(char8* dst, int32 dstCount, const char16* src, int32 srcLength,
                        char8 replacement);
// Whether every one of count units (count >= 0) is below 0x80.
bool UnitsAreAscii(const char16* units, int32 count);

// UTF-16 to UTF-8 through a cursor that advances over the bytes written. Surrogate pairs join;
// an unpaired surrogate, U+FFFE and U+FFFF become one "?". A zero unit is converted like any
// other. When a code point's bytes do not fit in the remaining budget the walk stops and the
// result is -1; what was written stays. Otherwise the result is the number of bytes written.
int32 Utf16ToUtf8(char8** cursor, int32 byteBudget, const char16* src, int32 count);
// The counting twin: the same walk writing nothing; adds the bytes Utf16ToUtf8 would write
// (up to the stop, when it stops) to *counter and returns what Utf16ToUtf8 would return.
int32 Utf16ToUtf8Length(int32* counter, int32 byteBudget, const char16* src, int32 count);

// One code point to UTF-8 (a surrogate or a value beyond U+10FFFF becomes "?"): false, with
// nothing written, when the budget is 0 or the bytes do not fit; else cursor and budget move.
bool EncodeCodePointUtf8(uint32 codePoint, char8** cursor, uint32* budget);
// Its counting twin: adds the bytes to *counter and lowers *budget.
bool CodePointUtf8Length(uint32 codePoint, int32* counter, uint32* budget);

// UTF-8 to UTF-16 through a cursor, while input remains and unitBudget allows. Malformed
// sequences, overlong forms, encoded surrogates, U+FFFE, U+FFFF and values beyond U+10FFFF
// become "?"; a code point that needs a surrogate pair when only one unit is left becomes "?".
// The caller measures the output by the cursor's movement.
void Utf8ToUtf16(char16** cursor, int32 unitBudget, const uint8* src, int32 length);
// The counting twin: adds the units Utf8ToUtf16 would write to *counter.
void Utf8ToUtf16Length(int32* counter, int32 unitBudget, const uint8* src, int32 length);

}  // namespace keel
