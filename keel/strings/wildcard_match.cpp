// The matcher strips the pattern's literal head and tail against the text's ends, then runs the
// dynamic programme over the rest: after i text units, row[j] tells whether the first j pattern
// units can match them. One row serves every step, so the work is bounded by the product of the
// lengths however many "*" the pattern holds, and a "*" run costs no deeper stack.
#include "keel/strings/wildcard_match.h"

#include "keel/base/character_class.h"
#include "keel/base/check.h"

namespace keel {
namespace {

constexpr bool IsWildcard(char16 c) { return c == u'*' || c == u'?'; }

template <bool kFold>
bool Same(char16 a, char16 b) {
  if constexpr (kFold) return a == b || ToLowerAscii(a) == ToLowerAscii(b);
  return a == b;
}

template <bool kFold>
bool Match(const char16* text, int32 n, const char16* pattern, int32 m) {
  if (n < 0 || m < 0 || m > kMaxWildcardPatternLength) return false;
  KEEL_CHECK_MSG(text != nullptr || n == 0, "wildcard match of a null text");
  KEEL_CHECK_MSG(pattern != nullptr || m == 0, "wildcard match with a null pattern");

  // A literal needs a unit of its own at its end of the text.
  while (m > 0 && !IsWildcard(pattern[0])) {
    if (n == 0 || !Same<kFold>(pattern[0], text[0])) return false;
    ++pattern, ++text, --m, --n;
  }
  if (m == 0) return n == 0;
  while (!IsWildcard(pattern[m - 1])) {  // stops at the leading wildcard at the latest
    if (n == 0 || !Same<kFold>(pattern[m - 1], text[n - 1])) return false;
    --m, --n;
  }

  bool row[kMaxWildcardPatternLength + 1];
  row[0] = true;
  for (int32 j = 0; j < m; ++j) row[j + 1] = row[j] && IsWildcard(pattern[j]);
  for (int32 i = 0; i < n; ++i) {
    const char16 c = text[i];
    bool before = row[0];  // row[j] of the step before, while row[j] already holds this step's
    row[0] = false;
    bool any = false;
    for (int32 j = 0; j < m; ++j) {
      const char16 p = pattern[j];
      const bool previous = row[j + 1];
      bool now;
      if (p == u'*') {
        now = row[j] || previous;  // the run is empty, or it takes this unit too
      } else if (p == u'?') {
        now = row[j] || before;  // no unit, or this one
      } else {
        now = before && Same<kFold>(p, c);
      }
      row[j + 1] = now;
      any |= now;
      before = previous;
    }
    if (!any) return false;
  }
  return row[m];
}

}  // namespace

bool WildcardMatchUnits(const char16* text, int32 textLength, const char16* pattern,
                        int32 patternLength) {
  return Match<true>(text, textLength, pattern, patternLength);
}

bool WildcardMatchUnitsExact(const char16* text, int32 textLength, const char16* pattern,
                             int32 patternLength) {
  return Match<false>(text, textLength, pattern, patternLength);
}

}  // namespace keel
