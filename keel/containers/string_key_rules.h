// Key rules for WideString keys: compared without case (the usual string key, and the
// default for WideString) or exactly, with the CRC-32 string hashes.
#pragma once

#include "keel/containers/key_rules.h"
#include "keel/strings/string_hash.h"
#include "keel/strings/wide_string.h"

namespace keel {

// A string with count 0 (no block) and one holding only the terminator are the same empty
// key in both families.

// StringHashNoCase over the units without the terminator; only ASCII letters fold.
struct WideStringNoCaseRules {
  static uint32 Hash(const WideString& key) { return StringHashNoCase(key.Len(), key.Chars()); }
  static bool Matches(const WideString& a, const WideString& b) { return WideString::Equals(a, b, true); }
};

// StringCrc32 with seed 0; units compared one by one.
struct WideStringExactRules {
  static uint32 Hash(const WideString& key) { return StringCrc32(key.Chars(), 0); }
  static bool Matches(const WideString& a, const WideString& b) { return WideString::Equals(a, b, false); }
};

template <>
struct KeyRules<WideString> : WideStringNoCaseRules {};

}  // namespace keel
