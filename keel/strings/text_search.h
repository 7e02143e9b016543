// Searches of zero-terminated UTF-16 texts that ignore case, the look-up in a sorted list of
// texts, small tests and a token reader of texts, and the value of a hexadecimal digit.
#pragma once

#include "keel/base/types.h"

namespace keel {

class WideString;

// The first position in text where sub occurs, ASCII letters matching in either case; null
// when either is null or sub is empty (an empty sub is never found).
const char16* TextFindNoCase(const char16* text, const char16* sub);

// The index of key in the count texts of list, which are sorted ignoring case (A-Z taken as
// a-z); -1 when it is not there. Narrows the candidates by binary search on one unit position
// at a time, so each step reads O(log count) units.
int32 SortedTextListFindNoCase(const char16* key, const char16* const* list, int32 count);

// The predicates below fold A-Z to a-z and nothing else; neither text may be null.
// Whether text begins with prefix; an empty prefix begins every text.
bool StartsWithNoCaseAscii(const char16* text, const char16* prefix);
// Whether needle occurs in text. An empty text holds nothing, not even an empty needle; an
// empty needle is in every other text.
bool ContainsNoCaseAscii(const char16* text, const char16* needle);
// Whether the last unit of text is none of tab, line feed, carriage return and space; false for
// an empty text. A null text is a checked error.
bool EndsWithVisibleCharacter(const char16* text);
// Appends to out the units from *cursor up to the next space (U+0020) or the end of the text,
// and moves *cursor past them and past the spaces that follow.
void NextSpaceDelimitedToken(WideString& out, const char16** cursor);

// 0-9 for "0"-"9", 10-15 for "a"-"f" and "A"-"F", 0 for every other unit.
int32 HexDigitValue(char16 c);

}  // namespace keel
