// The bracketed suffix of a name ("Menu [Demo]"): namespaces of texts made in a tracked
// context carry one, and their base namespace is the name without it.
#pragma once

#include "keel/strings/wide_string.h"

namespace keel {

// Removes a final "[...]" and the white space before it; a text that does not end in ']' or
// has no '[' stays as it is.
void StringRemoveBracketedSuffix(WideString& text);
WideString StringCopyWithoutBracketedSuffix(const WideString& text);

}  // namespace keel
