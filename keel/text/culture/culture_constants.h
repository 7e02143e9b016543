// The fixed texts of the culture code: the namespaces, keys and default sources of the
// library's localized patterns and messages, the unit symbols and the join argument name.
#pragma once

#include "keel/base/types.h"

namespace keel {

// The namespace and keys of the localized patterns of memory sizes and time spans, with their
// default source patterns.
inline constexpr const char16* kUnitPatternNamespace = u"Units";
inline constexpr const char16* kMemorySizePatternKey = u"MemorySize";
inline constexpr const char16* kMemorySizePattern = u"{Number} {Unit}";
inline constexpr const char16* kTimeSpanWithHoursKey = u"TimeSpanWithHours";
inline constexpr const char16* kTimeSpanPatternWithHours = u"{Hours}:{Minutes}:{Seconds}";
inline constexpr const char16* kTimeSpanWithoutHoursKey = u"TimeSpanWithoutHours";
inline constexpr const char16* kTimeSpanPatternWithoutHours = u"{Minutes}:{Seconds}";

// Memory-size units: prefix characters of the binary steps (entries 0 to 7) and of the
// decimal steps (8 to 15), and the suffixes.
inline constexpr char16 kMemoryPrefixTable[16] = {u'K', u'M', u'G', u'T', u'P', u'E', u'Z', u'Y',
                                                  u'k', u'M', u'G', u'T', u'P', u'E', u'Z', u'Y'};
inline constexpr const char16* kBinaryUnitSuffix = u"iB";
inline constexpr const char16* kByteUnitSymbol = u"B";

// The compile error of a modifier that follows no argument reference: {0} the modifier as
// written, {1} its position.
inline constexpr const char16* kFormatPatternNamespace = u"FormatPattern";
inline constexpr const char16* kModifierWithoutArgumentKey = u"ModifierWithoutArgument";
inline constexpr const char16* kModifierWithoutArgumentMessage =
    u"The modifier {0} at position {1} does not follow an argument reference.";

// The namespace and key of the invariant culture's label, whose source is its fixed label.
inline constexpr const char16* kCultureLabelNamespace = u"Cultures";
inline constexpr const char16* kInvariantCultureLabelKey = u"InvariantCultureLabel";

// The name of the separator argument of joined texts (9 characters, not a number).
inline constexpr const char16* kJoinSeparatorArgumentName = u"Separator";
inline constexpr int32 kJoinSeparatorArgumentNameLength = 9;

}  // namespace keel
