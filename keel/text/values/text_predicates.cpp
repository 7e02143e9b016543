// Character and string tests of the text code.
#include "keel/text/values/text_predicates.h"

#include <string>

#include "keel/base/character_class.h"
#include "keel/base/text_functions.h"
#include "keel/strings/compare_no_case.h"
#include "keel/text/values/text_constants.h"

namespace keel {

// Holds stateless tests on characters and raw strings, most of them thin calls into the base text
// functions. The literal keyword test builds on the exact counted comparison.
bool IsWhitespaceChar(char16 c) { return IsWhiteSpace(c); }

bool IsAllWhitespaceString(const WideString& s) {
  const char16* chars = s.Chars();
  // Runs over the counted length, so a zero unit inside the string is tested like any other.
  for (int32 i = 0; i < s.Len(); ++i) {
    if (!IsWhiteSpace(chars[i])) return false;
  }
  return true;
}

bool IsBidiControlChar(char16 c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

bool CountedEqualsExact(const char16* a, const char16* b, int32 count) {
  // The count must not be negative: the cast to an unsigned type would turn -1 into an enormous
  // limit.
  return TextCompareN(a, b, static_cast<uint64>(count)) == 0;
}

bool CountedEqualsNoCase(const char16* a, const char16* b, int32 count) {
  return StringCompareNoCaseN(a, b, static_cast<uint64>(count)) == 0;
}

bool StartsWithTextLiteralKeyword(const char16* text) {
  if (text == nullptr) return false;
  for (const char16* keyword : kTextLiteralKeywords) {
    // Only the keyword's own length is compared, so whatever follows it in the text does not
    // matter.
    if (CountedEqualsExact(text, keyword, static_cast<int32>(std::char_traits<char16>::length(keyword)))) {
      return true;
    }
  }
  return false;
}

WideString WideStringToLowerCopy(const WideString& s) { return s.ToLower(); }
WideString WideStringToUpperCopy(const WideString& s) { return s.ToUpper(); }

}  // namespace keel
