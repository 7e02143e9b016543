// The bracketed suffix of a name ("Menu [Demo]"): namespaces of texts made in a tracked
// context carry one, and their base namespace is the name without it.
#pragma once

#include "keel/strings/wide_string.h"

namespace keel {

// Removes a final "[...]" and the white space before it; a text that does not end in ']' or
// has no '[' stays as it is.
void StringRemoveBracketedSuffix(WideString& text);
WideString StringCopyWithoutBracketedSuffix(const WideString& text);
// The text with the part between its last '[' and the final ']' replaced by content. A text
// without such a suffix gives itself followed by " [content]" with appendWhenMissing ("[content]"
// for an empty text), else a copy of itself. Returns out.
WideString* StringReplaceBracketedSuffix(WideString* out, const WideString& text,
                                         const WideString& content, bool appendWhenMissing);

}  // namespace keel
