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

}  // namespace keel
