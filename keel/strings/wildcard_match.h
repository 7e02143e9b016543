// Wildcard matching of UTF-16 text against patterns from the console, configuration and the
// command line: "*" matches any run of units, "?" one unit or none.
#pragma once

#include "keel/base/types.h"

namespace keel {

// Longer patterns match nothing: the matcher keeps one flag per pattern unit on the stack.
inline constexpr int32 kMaxWildcardPatternLength = 1024;

// Whether the whole of text (textLength units) matches the whole of pattern (patternLength
// units). Every pattern unit other than "*" and "?" matches itself; WildcardMatchUnits folds
// ASCII letters (A-Z with a-z), WildcardMatchUnitsExact compares units by value. A negative
// length, or a pattern longer than kMaxWildcardPatternLength, matches nothing; a null text or
// pattern with a positive length is a checked error. Time is O(textLength x patternLength) at
// worst, with the literal head and tail of the pattern compared directly; nothing is allocated.
bool WildcardMatchUnits(const char16* text, int32 textLength, const char16* pattern,
                        int32 patternLength);
bool WildcardMatchUnitsExact(const char16* text, int32 textLength, const char16* pattern,
                             int32 patternLength);

}  // namespace keel
