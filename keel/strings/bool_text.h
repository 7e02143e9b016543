// The library's text form of booleans: the words read as true and false, and the one true and
// one false text it writes, the same for console variables and settings everywhere.
#pragma once

#include "keel/base/types.h"

namespace keel {

// "true", "yes" and "on" are true and "false", "no" and "off" false, in any ASCII case; any
// other text is read as a decimal number (leading white space skipped), true when it is not 0.
// A null or empty text is false.
bool TextToBool(const char16* text);

// "true" or "false".
const char16* BoolToText(bool value);

// "true" for one of the true words, "false" for one of the false words (any ASCII case), else
// text itself (null stays null). Numbers are not words: "1" stays "1".
const char16* CanonicalBoolText(const char16* text);

}  // namespace keel
