// The fixed texts of the localization service: file and folder names, CSV columns, the
// command-line switch and the text shown for a missing string-table entry.
#pragma once

#include "keel/base/types.h"

namespace keel {

// The table file of a culture folder: the folder's base name followed by this suffix.
inline constexpr const char16* kTableFileSuffix = u".ktexts";
// Overlay data kept beside the culture folders; its first component is never a culture.
inline constexpr const char16* kAlternateCultureRoot = u"linux/overlay";
inline constexpr const char16* kAlternateCultureRootFirstComponent = u"linux";

// Content that brings its own translations keeps them below
// <content base>/<this>/<application localization path>/<content id>/.
inline constexpr const char16* kContentLocalizationSubdirectory = u"localization";
// The subdirectory of the base directory that holds content.
inline constexpr const char16* kContentBaseSubdirectory = u"content";

// The two columns of string-table CSV files (found ignoring case); other columns are metadata.
inline constexpr const char16* kStringTableKeyColumnName = u"Key";
inline constexpr const char16* kStringTableSourceColumnName = u"OriginalText";

// -pseudoloc: pseudo-localize every registered display string.
inline constexpr const char16* kPseudoLocalizationSwitch = u"pseudoloc";

// Shown for a string-table reference whose entry cannot be found: 28 characters.
inline constexpr const char16* kMissingTableEntryText = u"<missing string table entry>";
inline constexpr int32 kMissingTableEntryTextLength = 28;

}  // namespace keel
