// Pseudo-localization: display strings bracketed by double daggers with look-alike signs for
// many Latin letters, so untranslated and hard-coded texts stand out while format arguments
// keep working.
#pragma once

#include "keel/strings/wide_string.h"

namespace keel {

// In place; returns text. An empty text, and one already bracketed by U+2021 at both ends,
// stay as they are. Arguments {...} are copied unmapped between U+00AB and U+00BB; a grave
// accent keeps the next brace from opening one.
WideString& PseudoLocalizeString(WideString& text);

}  // namespace keel
