// Queries on a text's strings: its shared display string, and its source string or else its
// display string (the namespace and key of its registration are in keyed_text_lookup.h).
#pragma once

#include <optional>

#include "keel/containers/counted_ref.h"
#include "keel/strings/wide_string.h"
#include "keel/text/localization/display_string.h"
#include "keel/text/values/keyed_text_lookup.h"
#include "keel/text/values/localized_text.h"

namespace keel {

// The text brought up to date, then its shared display string; a text without one (a text
// made from a plain string or generated) is a checked error.
CountedRef<DisplayString> GetSharedDisplayString(const LocalizedText& text);

// The source string of the text's record when it has one, else the display string.
const WideString& GetSourceStringOrDisplayString(const LocalizedText& text);

}  // namespace keel
