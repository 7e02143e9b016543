// Key rules for WideString keys: compared without case (the usual string key, and the
// default for WideString) or exactly, with the CRC-32 string hashes; and strings with a hash
// their owner stored.
#pragma once

#include "keel/containers/key_rules.h"
#include "keel/strings/string_hash.h"
#include "keel/strings/wide_string.h"

namespace keel {

// A string with count 0 (no block) and one holding only the terminator are the same empty
// key in both families.

// StringHashNoCase over the units without the terminator; only ASCII letters fold.
struct WideStringNoCaseRules {
  static constexpr bool kMatchingKeysHashAlike = true;  // Equals folds exactly what the hash folds
  static uint32 Hash(const WideString& key) { return StringHashNoCase(key.Len(), key.Chars()); }
  static bool Matches(const WideString& a, const WideString& b) { return WideString::Equals(a, b, true); }
};

// StringCrc32 with seed 0; units compared one by one.
struct WideStringExactRules {
  static constexpr bool kMatchingKeysHashAlike = true;
  static uint32 Hash(const WideString& key) { return StringCrc32(key.Chars(), 0); }
  static bool Matches(const WideString& a, const WideString& b) { return WideString::Equals(a, b, false); }
};

template <>
struct KeyRules<WideString> : WideStringNoCaseRules {};

// A string key with the hash its owner computed when it built the key (whatever function of the
// text the owner chose, used for every key of its set). The stored hash buckets the key and
// is compared before the units, which are compared exactly.
struct WideStringWithHash {
  WideString text;
  uint32 hash = 0;

  uint32 Hash() const { return hash; }
  friend bool operator==(const WideStringWithHash& a, const WideStringWithHash& b) {
    return a.hash == b.hash && WideString::Equals(a.text, b.text, false);
  }
};

}  // namespace keel
