// TryParseNumber: text to float or int32 through the C runtime's conversion, with the rule
// that tells a real zero from text that is no number at all (a word, a lone ".").
#pragma once

#include "keel/base/types.h"

namespace keel {

// A non-zero result succeeds, and so does one that is not finite ("inf", "nan"); a zero
// result only when the text is a zero text. For a float a zero text is a run of '+', '-' and
// white space, then a word whose units before its first '0' are all '.', with at least one
// '0' ("0", "-0", ".0", "0e5"). For an int32 it is such a run followed by a '0' ("0", "00",
// "0.5", but not ".0"). *out takes the value on success and is untouched otherwise; a null
// text fails.
bool TryParseNumber(const char16* text, float* out);
bool TryParseNumber(const char16* text, int32* out);

}  // namespace keel
