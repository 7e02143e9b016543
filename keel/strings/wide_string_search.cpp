// WideString searches and comparisons, on the counted search engine of the strings.
#include <algorithm>

#include "keel/base/character_class.h"
#include "keel/base/check.h"
#include "keel/base/text_functions.h"
#include "keel/strings/compare_no_case.h"
#include "keel/strings/internal/unit_search.h"
#include "keel/strings/string_hash.h"
#include "keel/strings/wide_string.h"
#include "keel/strings/wildcard_match.h"

namespace keel {

// Returns the index of the hit or -1. A forward start is the first index tried, while a backward
// start is the end that a hit may not pass; -1 stands for the whole string in both directions.
int32 WideString::Find(const char16* sub, CaseMode mode, ScanDirection direction,
                       int32 start) const {
  if (sub == nullptr) return -1;
  const int32 length = Len();
  const int32 subLength = CheckedTextLength(sub);
  const bool foldCase = IgnoresCase(mode);
  if (direction == ScanDirection::Forward) {
    // Starts outside the text are pulled in, not refused: in "abcde" 100 becomes 4 and -7 becomes
    // 0. The empty string is handled apart because its upper bound would be -1, below the lower
    // one.
    const int32 from = (start == -1 || length == 0) ? 0 : std::clamp(start, 0, length - 1);
    if (subLength == 0) return foldCase ? -1 : from;
    const int32 at = FindUnits(Chars() + from, length - from, sub, subLength, foldCase);
    return at < 0 ? -1 : from + at;
  }
  // A start past the text means its end. Negative starts other than -1 leave nothing to search.
  const int32 end = (start == -1 || start >= length) ? length : start;
  if (end < 0) return -1;
  // The second argument is the last index where a hit may begin. For "ab" in "abab" with start 3
  // it is 3 - 2 = 1, so the hit at 0 is found and the one at 2 is not. An empty sub counts as one
  // unit and lands one before the end.
  return FindUnitsBackward(Chars(), end - std::max(subLength, 1), sub, subLength, foldCase);
}

int32 WideString::Find(const WideString& sub, CaseMode mode, ScanDirection direction,
                       int32 start) const {
  return Find(sub.Chars(), mode, direction, start);
}

bool WideString::Contains(const char16* sub, CaseMode mode, ScanDirection direction) const {
  return Find(sub, mode, direction, -1) != -1;
}

bool WideString::Contains(const WideString& sub, CaseMode mode, ScanDirection direction) const {
  return Find(sub.Chars(), mode, direction, -1) != -1;
}

// Skips to the first '(' at or after start, then counts depth until it falls to 0. In "f(a(b)c)d"
// from 0 the depth is 1 at index 1, 2 at 3, 1 at 5 and 0 at 7, the result.
int32 WideString::FindMatchingParen(int32 start) const {
  const int32 length = Len();
  KEEL_CHECKF(start >= 0 && start <= length, "parenthesis search from %d outside [0, %d]", start,
              length);
  const char16* text = Chars();
  int32 i = start;
  while (i < length && text[i] != u'(') ++i;
  int32 depth = 1;
  // Steps past the opening parenthesis. If there was none, i is already at the end and the loop
  // does not run, which gives -1.
  for (++i; i < length; ++i) {
    if (text[i] == u'(') {
      ++depth;
    } else if (text[i] == u')' && --depth == 0) {
      return i;
    }
  }
  return -1;
}

bool WideString::IsDecimalNumber() const {
  const int32 length = Len();
  const char16* text = Chars();
  // At most one sign is skipped, so in "+-1" the second one reaches the loop and fails.
  int32 i = (length > 0 && (text[0] == u'+' || text[0] == u'-')) ? 1 : 0;
  bool point = false;
  bool digit = false;
  for (; i < length; ++i) {
    if (IsDigit(text[i])) {
      digit = true;
    } else if (text[i] == u'.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // A lone sign or point is no number, though a reader would take it as 0.
  return digit;
}

// Ignores case, so strings that differ only in ASCII case get the same hash.
uint32 WideString::Hash() const { return StringHashNoCase(Len(), Chars()); }

bool WideString::StartsWith(const char16* prefix, CaseMode mode) const {
  if (prefix == nullptr || prefix[0] == 0) return false;
  // A shorter string differs at its terminator, so the length needs no check.
  const uint64 n = TextLength(prefix);
  return IgnoresCase(mode) ? StringCompareNoCaseN(Chars(), prefix, n) == 0
                           : TextCompareN(Chars(), prefix, n) == 0;
}

bool WideString::StartsWith(const WideString& prefix, CaseMode mode) const {
  const int32 n = prefix.Len();
  // Goes by the counted lengths, unlike the overload for a zero-terminated prefix.
  return n > 0 && n <= Len() && UnitsEqual(Chars(), prefix.Chars(), n, IgnoresCase(mode));
}

bool WideString::EndsWith(const char16* suffix, CaseMode mode) const {
  if (suffix == nullptr || suffix[0] == 0) return false;
  const uint64 n = TextLength(suffix);
  // Must come before tail is formed, which would otherwise point in front of the text.
  if (uint64(Len()) < n) return false;
  const char16* tail = Chars() + (uint64(Len()) - n);
  return IgnoresCase(mode) ? StringCompareNoCase(tail, suffix) == 0
                           : TextCompare(tail, suffix) == 0;
}

bool WideString::EndsWith(const WideString& suffix, CaseMode mode) const {
  const int32 n = suffix.Len();
  return n > 0 && n <= Len() &&
         UnitsEqual(Chars() + (Len() - n), suffix.Chars(), n, IgnoresCase(mode));
}

int32 WideString::CompareTo(const WideString& a, const WideString& b, bool ignoreCase) {
  if (ignoreCase) return StringCompareNoCase(a.Chars(), b.Chars());
  const int32 d = TextCompare(a.Chars(), b.Chars());
  // Reduces the difference to -1, 0 or 1.
  return (d > 0) - (d < 0);
}

bool WideString::MatchWildcard(const char16* pattern, bool ignoreCase) const {
  // A null pattern is matched as an empty one.
  const int32 m = pattern == nullptr ? 0 : CheckedTextLength(pattern);
  return ignoreCase ? WildcardMatchUnits(Chars(), Len(), pattern, m)
                    : WildcardMatchUnitsExact(Chars(), Len(), pattern, m);
}

bool WideString::MatchWildcard(const WideString& pattern, bool ignoreCase) const {
  return MatchWildcard(pattern.Chars(), ignoreCase);
}

}  // namespace keel
