// Small tests on characters and raw strings used around texts: white space, bidirectional
// controls, the literal-form prefix, counted comparisons and the ASCII case copies.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/counted_ref.h"
#include "keel/strings/wide_string.h"

namespace keel {

bool IsWhitespaceChar(char16 c);
// True for the empty string too.
bool IsAllWhitespaceString(const WideString& s);
// U+061C, U+200E, U+200F, U+202A to U+202E and U+2066 to U+2069.
bool IsBidiControlChar(char16 c);
// Whether the zero-terminated text starts with a keyword of the literal form (exact case).
bool StartsWithTextLiteralKeyword(const char16* text);
// Interchangeable comparisons of the first count units of two texts (a shorter text differs at
// its terminator): exactly, and ignoring the case of ASCII letters.
bool CountedEqualsExact(const char16* a, const char16* b, int32 count);
bool CountedEqualsNoCase(const char16* a, const char16* b, int32 count);
WideString WideStringToLowerCopy(const WideString& s);
WideString WideStringToUpperCopy(const WideString& s);

// Whether the reference is set and its object still has a strong owner.
template <typename T, RefMode Mode>
bool WeakRefIsAlive(const CountedRef<T, Mode>& ref) {
  return !ref.IsEmpty() && ref.GetController() != nullptr && ref.GetController()->SharedCount() > 0;
}

}  // namespace keel
