// Zero-terminated UTF-16 text functions.
#include "keel/base/text_functions.h"

namespace keel {

uint64 TextLength(const char16* text) {
  const char16* p = text;
  while (*p != 0) ++p;
  return uint64(p - text);
}

uint64 TextLengthBounded(const char16* text, uint64 maxUnits) {
  uint64 n = 0;
  while (n < maxUnits && text[n] != 0) ++n;
  return n;
}

int32 TextCompare(const char16* a, const char16* b) {
  // Testing one side for zero is enough, since the units are equal here. "ab" against "abc" stops
  // at 0 and 'c' and gives -99.
  while (*a == *b && *a != 0) {
    ++a;
    ++b;
  }
  return int32(*a) - int32(*b);
}

int32 TextCompareN(const char16* a, const char16* b, uint64 n) {
  for (uint64 i = 0; i < n; ++i) {
    if (a[i] != b[i]) return int32(a[i]) - int32(b[i]);
    // Both texts end here; going on would read past their terminators.
    if (a[i] == 0) return 0;
  }
  return 0;
}

char16* TextCopyN(char16* destination, const char16* source, uint64 n) {
  uint64 i = 0;
  for (; i < n && source[i] != 0; ++i) destination[i] = source[i];
  // Goes on from where the copy stopped: "ab" with n = 5 puts zeros at 2 to 4.
  for (; i < n; ++i) destination[i] = 0;
  return destination;
}

const char16* TextFindUnit(const char16* text, char16 unit) {
  for (;; ++text) {
    // The match is tested before the terminator, which is what lets a search for 0 succeed.
    if (*text == unit) return text;
    if (*text == 0) return nullptr;
  }
}

const char16* TextFindLastUnit(const char16* text, char16 unit) {
  const char16* found = nullptr;
  for (;; ++text) {
    if (*text == unit) found = text;
    if (*text == 0) return found;
  }
}

const char16* TextFindAnyOf(const char16* text, const char16* set) {
  for (; *text != 0; ++text) {
    for (const char16* s = set; *s != 0; ++s) {
      if (*s == *text) return text;
    }
  }
  return nullptr;
}

const char16* TextFindText(const char16* text, const char16* pattern) {
  if (*pattern == 0) return text;
  for (; *text != 0; ++text) {
    if (*text != *pattern) continue;
    // The first unit already matched. The terminator of text can't equal a nonzero pattern unit,
    // so the scan stays inside text.
    uint64 i = 1;
    while (pattern[i] != 0 && text[i] == pattern[i]) ++i;
    if (pattern[i] == 0) return text;
  }
  return nullptr;
}

}  // namespace keel
