// The fixed texts of the string operations: the escape pairs of quoted strings, the split
// delimiters and the units that are unsafe in names.
#pragma once

#include "keel/base/types.h"

namespace keel {

// One (character, escape sequence) pair of the escape table.
struct EscapePair {
  const char16* from;
  const char16* to;
};

// The escapes of quoted strings in configuration files and in the literal text form. The escape
// character comes first, so that the backslashes the later pairs add are not escaped again, and
// every escape sequence starts with it, which makes the table reversible by one left-to-right
// scan.
inline constexpr EscapePair kEscapeTable[] = {
    {u"\\", u"\\\\"}, {u"\"", u"\\\""}, {u"\n", u"\\n"},
    {u"\r", u"\\r"},  {u"\t", u"\\t"},  {u"'", u"\\'"},
};

// The delimiters of the splits: white space and line breaks.
inline constexpr const char16* kSpaceDelimiter = u" ";
inline constexpr const char16* kTabDelimiter = u"\t";
inline constexpr const char16* kCarriageReturnDelimiter = u"\r";
inline constexpr const char16* kLineFeedDelimiter = u"\n";
inline constexpr const char16* kCrLfDelimiter = u"\r\n";

// WideString::SplitToArrayDefaultDelimiters: the words of a line (console arguments).
inline constexpr const char16* kDefaultDelimiters[] = {
    kSpaceDelimiter, kTabDelimiter, kCarriageReturnDelimiter, kLineFeedDelimiter};
inline constexpr int32 kDefaultDelimiterCount =
    int32(sizeof(kDefaultDelimiters) / sizeof(kDefaultDelimiters[0]));

// WideString::SplitToArrayFixedList: the lines of a text, whatever its line breaks (CR LF is
// tried first so that it stays one break).
inline constexpr const char16* kLineBreakDelimiters[] = {kCrLfDelimiter, kLineFeedDelimiter,
                                                         kCarriageReturnDelimiter};
inline constexpr int32 kLineBreakDelimiterCount =
    int32(sizeof(kLineBreakDelimiters) / sizeof(kLineBreakDelimiters[0]));

// The 28 units that WideString::ReplaceSetUnits replaces and that names must be free of: white
// space and line breaks, quotes, path separators and the punctuation of paths, wildcards,
// command lines and markup.
inline constexpr char16 kNameUnsafeUnits[] = u" \t\n\r\"',/\\:;|&!@#%*()[]{}<>?=";
inline constexpr int32 kNameUnsafeUnitCount = int32(sizeof(kNameUnsafeUnits) / sizeof(char16)) - 1;
static_assert(kNameUnsafeUnitCount == 28);

}  // namespace keel
