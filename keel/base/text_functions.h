// The C runtime's wide text functions for zero-terminated UTF-16 text: length, comparison,
// bounded copy and search. Units compare as unsigned 16-bit values; nothing depends on a locale.
#pragma once

#include "keel/base/types.h"

namespace keel {

// Units before the first zero.
uint64 TextLength(const char16* text);
// Units before the first zero, at most maxUnits (only that many are read).
uint64 TextLengthBounded(const char16* text, uint64 maxUnits);

// Difference of the first differing units (a's minus b's), 0 when both end together.
int32 TextCompare(const char16* a, const char16* b);
// As TextCompare over at most n units; n = 0 gives 0.
int32 TextCompareN(const char16* a, const char16* b, uint64 n);

// Copies at most n units of source into destination and fills the rest of the n units with
// zeros. When source has n units or more, destination is not terminated. Returns destination.
char16* TextCopyN(char16* destination, const char16* source, uint64 n);

// First (last) position of unit in text, or null. Searching for 0 finds the terminator.
const char16* TextFindUnit(const char16* text, char16 unit);
const char16* TextFindLastUnit(const char16* text, char16 unit);
// First position of any unit of set in text, or null.
const char16* TextFindAnyOf(const char16* text, const char16* set);
// First position where pattern starts in text, or null; an empty pattern is found at text.
const char16* TextFindText(const char16* text, const char16* pattern);

}  // namespace keel
