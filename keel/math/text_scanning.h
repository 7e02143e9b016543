// Small scans of a text used by the number reader: taking the next character past the
// separator, and the value of the decimal digits at the start of a text.
#pragma once

#include "keel/strings/wide_string.h"

namespace keel {

// The separator these scans skip: one space.
inline constexpr char16 kTextScanSeparator = u' ';

// The first character of source that is not the separator (as a one-character string, empty
// at the end); source loses it and every separator before it.
WideString TakeNextNonSeparator(WideString& source);
// The value of the decimal digits at the start of text, separators skipped; 0 for none.
float LeadingDigitsValue(const WideString& text);
// The text between the last "[" and a final "]"; empty when text does not end in "]" or has
// no "[".
WideString BracketedSuffix(const WideString& text);
// When flags has bit 0x10000000 (the export flag), appends the value and the context to out
// and answers true; otherwise leaves out alone.
bool AppendFormattedOnExportFlag(WideString& out, const uint32* value, const void* context,
                                 int32 flags);

}  // namespace keel
