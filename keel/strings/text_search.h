// Searches of zero-terminated UTF-16 texts that ignore case, the look-up in a sorted list of
// texts, and the value of a hexadecimal digit.
#pragma once

#include "keel/base/types.h"

namespace keel {

// The first position in text where sub occurs, ASCII letters matching in either case; null
// when either is null or sub is empty (an empty sub is never found).
const char16* TextFindNoCase(const char16* text, const char16* sub);

// The index of key in the count texts of list, which are sorted ignoring case (A-Z taken as
// a-z); -1 when it is not there. Narrows the candidates by binary search on one unit position
// at a time, so each step reads O(log count) units.
int32 SortedTextListFindNoCase(const char16* key, const char16* const* list, int32 count);

// 0-9 for "0"-"9", 10-15 for "a"-"f" and "A"-"F", 0 for every other unit.
int32 HexDigitValue(char16 c);

}  // namespace keel
