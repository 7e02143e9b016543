// The library's text form of booleans: the words read as true and false, and the one true and
// one false text it writes, the same for console variables and settings everywhere.
#pragma once

#include "keel/platform/types.h"

namespace keel {

// "true", "yes" and "on" are true and "false", "no" and "off" false, in any ASCII case; any
// other text is read as a decimal number (leading white space skipped), true when it is not 0.
// A null or empty text is false.
bool TextToBool(const char16* text);

// "true" or "false".
const char16* BoolToText(bool value);

}  // namespace keel
