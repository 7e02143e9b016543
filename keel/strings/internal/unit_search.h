// Counted searches of UTF-16 units, with or without ASCII case: the one search engine behind
// WideString::Find, the replacements, the splits and TextFindNoCase.
#pragma once

#include "keel/base/types.h"

namespace keel {

// The units before the first zero of a text given as an argument; one too long for a string is
// a checked error.
int32 CheckedTextLength(const char16* text);

// The first index at which the m units of needle occur in text[0, n), or -1. The scan ends at
// the first zero unit of text, as the zero-terminated searches of the C runtime do, so a hit
// never lies behind a zero. needle holds m >= 1 units and no zero. With foldCase the ASCII
// letters match in either case. Sixteen bytes are compared at a time; only text[0, n) is read.
int32 FindUnits(const char16* text, int32 n, const char16* needle, int32 m, bool foldCase);

// The largest i <= last at which the m units of needle (m >= 0) occur in text, or -1. Zero
// units are compared like any other, so the scan covers text[0, last + m).
int32 FindUnitsBackward(const char16* text, int32 last, const char16* needle, int32 m,
                        bool foldCase);

// Whether the n units at a and b are equal, with ASCII case folded when foldCase is set.
bool UnitsEqual(const char16* a, const char16* b, int32 n, bool foldCase);

}  // namespace keel
