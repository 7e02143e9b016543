// Checks that a name holds none of a set of units, with a reason for the caller to show when
// it does: against any set, and against the two fixed sets the library's names must avoid.
#pragma once

#include "keel/base/name_value.h"

namespace keel {

class WideString;

// Whether the name's text (ToString, its number included) holds none of the units of set, a
// zero-terminated text. When it holds one, *reason (when given) names the name and the first
// such unit.
bool IsNameFreeOfUnits(const NameValue& name, const char16* set, WideString* reason);

// The 20 units a name that becomes part of a path or an object path must avoid: quotes, white
// space and line breaks, separators ('.', '/', '\', ':', ',', ';', '|'), wildcards and the
// markup of settings ('<', '>', '&', '=', '%').
inline constexpr char16 kCharacterSetA[] = u"\"' ,./\\:;|*?<>\t\n\r&=%";
// Against kCharacterSetA.
bool IsFreeOfCharacterSetA(const NameValue& name, WideString* reason);
// Against kNameUnsafeUnits, the 28 units WideString::ReplaceSetUnits replaces.
bool IsFreeOfCharacterSetB(const NameValue& name, WideString* reason);

}  // namespace keel
