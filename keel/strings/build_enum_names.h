// The names of the two build-information enumerations, written into build logs and crash
// reports, and their parsing back into values.
#pragma once

#include "keel/base/types.h"

namespace keel {

class WideString;

// The build configuration: 0 Unknown, 1 Debug, 2 Checked, 3 Development, 4 Profile, 5 Release.
// Names parse without ASCII case.
struct BuildEnumA {
  // The name of a value; "Unknown" for any value outside 1-5.
  static const char16* ToText(uint8 value);
  // Whether text is one of the names; *out = its value, 0 when it is none.
  static bool FromText(uint8* out, const char16* text);
};

// The kind of build target: 0 Unknown, 1 Application, 2 Client, 3 Server, 4 Editor, 5 Tool.
// Names parse exactly (case counts).
struct BuildEnumB {
  static const char16* ToText(uint8 value);
  static bool FromText(uint8* out, const char16* text);
};

// The value of a name, 0 for a text that is none.
uint8 BuildEnumAFromString(const WideString& text);
uint8 BuildEnumBFromString(const WideString& text);

}  // namespace keel
