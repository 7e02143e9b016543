// Character classes and ASCII case mapping of UTF-16 units: the library's own form of the C
// runtime's wide classification, the same on every machine and in every locale.
#pragma once

#include <array>

#include "keel/base/types.h"

namespace keel {

// Letters, digits and hexadecimal digits are ASCII only.
constexpr bool IsAsciiUpper(char16 c) { return c >= u'A' && c <= u'Z'; }
constexpr bool IsAsciiLower(char16 c) { return c >= u'a' && c <= u'z'; }
constexpr bool IsLetter(char16 c) { return IsAsciiUpper(c) || IsAsciiLower(c); }
constexpr bool IsDigit(char16 c) { return c >= u'0' && c <= u'9'; }
constexpr bool IsAlphanumeric(char16 c) { return IsLetter(c) || IsDigit(c); }
constexpr bool IsHexDigit(char16 c) {
  return IsDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// The Unicode White_Space set: U+0009-000D, 0020, 0085, 00A0, 1680, 2000-200A, 2028, 2029,
// 202F, 205F and 3000.
constexpr bool IsWhiteSpace(char16 c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  if (c < 0x1680) return c == 0x85 || c == 0xA0;
  if (c < 0x2000) return c == 0x1680;
  if (c <= 0x200A) return true;
  return c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// ASCII case mapping: only A-Z and a-z change.
constexpr char16 ToLowerAscii(char16 c) { return IsAsciiUpper(c) ? char16(c + 32) : c; }
constexpr char16 ToUpperAscii(char16 c) { return IsAsciiLower(c) ? char16(c - 32) : c; }

// The case-folding table: for each unit below 128 its folded value. The two cases of a letter
// share the lower-case value, every other unit folds to itself; units of 128 and above are
// never folded. Folding to lower case keeps the comparisons, the sorted-list search and the
// wildcard matcher in one order for the six units between 'Z' and 'a'.
inline constexpr std::array<uint8, 128> kCaseFoldTable = [] {
  std::array<uint8, 128> table{};
  for (int32 i = 0; i < 128; ++i) table[i] = uint8(ToLowerAscii(char16(i)));
  return table;
}();

// Folds a unit through kCaseFoldTable (units of 128 and above are returned unchanged).
constexpr uint32 FoldCase(uint32 unit) { return unit < 128 ? kCaseFoldTable[unit] : unit; }

}  // namespace keel
