// Reading a quoted string: a double quote, characters with the escapes of the escape table
// (WideString::ReplaceFromTable), a closing double quote.
#pragma once

#include "keel/base/types.h"
#include "keel/strings/wide_string.h"

namespace keel {

// Reads the quoted string at the cursor (zero-terminated) in one left-to-right scan that
// undoes exactly the table's escapes (any other backslash stays as it is). On success out
// holds the unescaped characters and consumed the units read, both quotes included; false,
// with both untouched, when the cursor starts no complete quoted string.
bool ParseQuotedString(const char16* cursor, WideString* out, int32* consumed);
// The same within [cursor, end): the string must close before end (or a zero unit).
bool ParseQuotedString(const char16* cursor, const char16* end, WideString* out, int32* consumed);

}  // namespace keel
