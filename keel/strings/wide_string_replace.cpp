// WideString replacement, escaping, ASCII case and tab expansion. Replacements of a different
// length build the result once, by appends into a block reserved for the old length.
#include <algorithm>
#include <utility>

#include "keel/base/character_class.h"
#include "keel/base/check.h"
#include "keel/base/text_functions.h"
#include "keel/strings/internal/unit_search.h"
#include "keel/strings/text_tables.h"
#include "keel/strings/wide_string.h"

namespace keel {
namespace {

// The next occurrence of from at or after position, or -1.
int32 FindFrom(const char16* text, int32 n, int32 position, const char16* from, int32 f,
               bool foldCase) {
  // The search sees only the rest of the text, so its result counts from position and is shifted
  // back; -1 has to be caught first, or the shift would turn it into an index.
  const int32 at = FindUnits(text + position, n - position, from, f, foldCase);
  return at < 0 ? -1 : position + at;
}

// Appends text[0, n) to out with every occurrence of from replaced by to, the first occurrence
// being at first; returns how many were replaced.
int32 AppendReplaced(WideString& out, const char16* text, int32 n, const char16* from, int32 f,
                     const char16* to, int32 t, bool foldCase, int32 first) {
  // done is the end of the last occurrence in the source, so each round copies the gap before the
  // hit and then the replacement. For "aaaa" with "aa" to "aaa" the hits are 0 and 2, and the
  // result is six units.
  int32 count = 0;
  int32 done = 0;
  for (int32 at = first; at >= 0; at = FindFrom(text, n, done, from, f, foldCase)) {
    out.AppendUnits(text + done, at - done);
    out.AppendUnits(to, t);
    // The next search goes on in the source behind the hit, not in out, so a replacement that
    // holds from itself cannot loop: "xx" with "x" to "yx" gives "yxyx".
    done = at + f;
    ++count;
  }
  // The tail also holds what follows an embedded zero, where the search stopped.
  out.AppendUnits(text + done, n - done);
  return count;
}

// Only the first unit of from is looked up in the filter. No filter at all lets every pair take
// part.
bool TakesPart(const EscapePair& pair, const GrowableArray<char16>* filter) {
  return filter == nullptr || filter->FindIndex(pair.from[0]) >= 0;
}

// Count includes the terminator, so below 2 there is no text. A filter that is present but empty
// admits no pair, unlike a null one.
bool IsFilteredOut(const WideString& source, const GrowableArray<char16>* filter) {
  return source.Count() < 2 || (filter != nullptr && filter->Count() == 0);
}

// The escape sequence of the table that starts text[0, n), or null.
const EscapePair* EscapeAt(const char16* text, int32 n, const GrowableArray<char16>* filter) {
  // Reads text[0] at once, so n must be at least 1. The first pair in table order that fits wins.
  for (const EscapePair& pair : kEscapeTable) {
    if (text[0] != pair.to[0] || !TakesPart(pair, filter)) continue;
    // The length is tested before the units are compared, so a lone backslash at the end of the
    // text is not compared past n.
    const int32 length = CheckedTextLength(pair.to);
    if (length <= n && UnitsEqual(text, pair.to, length, false)) return &pair;
  }
  return nullptr;
}

// Undoes the escapes in one left-to-right scan; false, with out untouched, when there are none.
bool Unescape(const WideString& source, const GrowableArray<char16>* filter, WideString& out) {
  // One scan is what makes this the inverse of the escaping. A backslash and an "n" are escaped to
  // two backslashes and "n"; the scan consumes both backslashes as one escape and then meets a
  // plain "n", where undoing pair by pair could take the second backslash and "n" for a line feed.
  if (IsFilteredOut(source, filter)) return false;
  const char16* text = source.Chars();
  const int32 n = source.Len();
  WideString result;
  int32 done = 0;
  // The escapes were made by searches that end at the first zero; the units behind one are
  // kept as they are.
  for (int32 i = 0; i < n && text[i] != 0;) {
    const EscapePair* pair = EscapeAt(text + i, n - i, filter);
    if (pair == nullptr) {
      ++i;
      continue;
    }
    // done stays 0 until the first escape, so a text without escapes costs no allocation.
    if (done == 0) result.CharArray().ReserveAtLeast(n + 1);
    result.AppendUnits(text + done, i - done);
    result.AppendUnits(pair->from, CheckedTextLength(pair->from));
    i += CheckedTextLength(pair->to);
    done = i;
  }
  if (done == 0) return false;
  result.AppendUnits(text + done, n - done);
  out = std::move(result);
  return true;
}

bool ContainsQuote(const WideString& source) {
  return FindUnits(source.Chars(), source.Len(), u"\"", 1, false) >= 0;
}

// A quote gets a backslash unless an unpaired one stands before it. In a\\"b the two backslashes
// pair up, so the quote still needs its own and the result is a\\\"b; in a\"b nothing is added.
WideString QuotesEscaped(const WideString& source) {
  const char16* text = source.Chars();
  const int32 n = source.Len();
  WideString result;
  // Room for the text, the terminator and one added backslash; further ones may make the block
  // grow.
  result.CharArray().ReserveAtLeast(n + 2);
  bool escaped = false;
  for (int32 i = 0; i < n; ++i) {
    const char16 c = text[i];
    if (escaped) {
      escaped = false;
    } else if (c == u'\\') {
      escaped = true;
    } else if (c == u'"') {
      result.AppendChar(u'\\');
    }
    result.AppendUnits(&c, 1);  // AppendChar would drop an embedded zero
  }
  return result;
}

void AppendSpaces(WideString& out, int64 n) {
  static constexpr char16 kSpaces[] = u"                                ";
  // sizeof counts the terminator of the literal, which must not be appended as a space.
  constexpr int32 kChunk = int32(sizeof(kSpaces) / sizeof(char16)) - 1;
  // The last round takes n to zero or below, which ends the loop; an n that starts there appends
  // nothing.
  for (; n > 0; n -= kChunk) out.AppendUnits(kSpaces, int32(n < kChunk ? n : kChunk));
}

// Rewrites the units where they are, embedded zeros included, so the length and the block stay the
// same.
template <char16 (*Convert)(char16)>
void ConvertUnits(WideString& string) {
  char16* data = string.Data();
  const int32 n = string.Len();
  for (int32 i = 0; i < n; ++i) data[i] = Convert(data[i]);
}

}  // namespace

// Returns how many occurrences were replaced; an empty text, a null or empty from, or a null to
// gives 0 and changes nothing.
int32 WideString::ReplaceInPlace(const char16* from, const char16* to, CaseMode mode) {
  const int32 length = Len();
  if (length == 0 || from == nullptr || from[0] == 0 || to == nullptr) return 0;
  const bool foldCase = IgnoresCase(mode);
  // Equal texts would change nothing when case matters. When it is ignored the work goes on,
  // because "A" may have to become "a", and an "a" that was already right is counted too.
  if (!foldCase && TextCompare(from, to) == 0) return 0;
  const int32 f = CheckedTextLength(from);
  const int32 t = CheckedTextLength(to);
  // Searching before anything is reserved lets a string without a hit keep its block untouched.
  int32 at = FindUnits(Chars(), length, from, f, foldCase);
  if (at < 0) return 0;
  if (f == t) {
    int32 count = 0;
    // The search resumes behind the units just written, so they are not matched again, and it is
    // skipped when the hit ended the text.
    for (; at >= 0;
         at = at + f < length ? FindFrom(Chars(), length, at + f, from, f, foldCase) : -1) {
      std::copy(to, to + t, Data() + at);
      ++count;
    }
    return count;
  }
  WideString result;
  result.array_.ReserveAtLeast(length + 1);
  const int32 count = AppendReplaced(result, Chars(), length, from, f, to, t, foldCase, at);
  // A shorter replacement leaves part of the block unused, as it was reserved for the old length.
  if (t < f) result.array_.ShrinkToFit();
  *this = std::move(result);
  return count;
}

// The check on to comes before the early returns, so a null to fails even for an empty string,
// whereas ReplaceInPlace returns 0 for it.
WideString WideString::Replace(const char16* from, const char16* to, CaseMode mode) const {
  KEEL_CHECK_MSG(to != nullptr, "replacing by a null text");
  if (Count() < 2 || from == nullptr || from[0] == 0) return *this;
  const bool foldCase = IgnoresCase(mode);
  const int32 length = Len();
  const int32 f = CheckedTextLength(from);
  const int32 at = FindUnits(Chars(), length, from, f, foldCase);
  if (at < 0) return *this;
  WideString result;
  result.array_.ReserveAtLeast(length + 1);
  AppendReplaced(result, Chars(), length, from, f, to, CheckedTextLength(to), foldCase, at);
  return result;
}

WideString WideString::ReplaceOnTemporary(const char16* from, const char16* to, CaseMode mode) && {
  ReplaceInPlace(from, to, mode);
  return std::move(*this);
}

void WideString::ReplaceCharInPlace(char16 from, char16 to, CaseMode mode) {
  // The terminator is never replaced, so a zero from changes nothing.
  if (from == 0) return;
  // For a letter this is the same letter in the other case, 32 away: from 'x' (120) it is 'X'
  // (88). For other units both comparisons in the loop are the same.
  const char16 other = (IgnoresCase(mode) && IsLetter(from))
                           ? char16(IsAsciiUpper(from) ? from + 32 : from - 32)
                           : from;
  char16* data = Data();
  const int32 n = Len();
  for (int32 i = 0; i < n; ++i) {
    if (data[i] == from || data[i] == other) data[i] = to;
  }
}

WideString WideString::ReplaceFromTable(const WideString& source,
                                        const GrowableArray<char16>* filter) {
  WideString result(source);
  if (IsFilteredOut(source, filter)) return result;
  // Each pair runs over the result of the pairs before it, so table order matters: a backslash
  // pair placed late would double the backslashes that earlier pairs put in.
  for (const EscapePair& pair : kEscapeTable) {
    if (TakesPart(pair, filter)) result.ReplaceInPlace(pair.from, pair.to, CaseMode::Insensitive);
  }
  return result;
}

WideString WideString::UndoReplaceFromTable(const WideString& source,
                                            const GrowableArray<char16>* filter) {
  WideString result;
  if (!Unescape(source, filter, result)) result = source;
  return result;
}

WideString WideString::UndoReplaceFromTable(WideString&& source,
                                            const GrowableArray<char16>* filter) {
  WideString result;
  if (!Unescape(source, filter, result)) result = std::move(source);
  // When escapes were found the source was only read, so it is cleared here to leave it empty on
  // both paths.
  source.Clear();
  return result;
}

WideString WideString::EscapeQuotes(const WideString& source) {
  return ContainsQuote(source) ? QuotesEscaped(source) : source;
}

WideString WideString::EscapeQuotes(WideString&& source) {
  WideString result = ContainsQuote(source) ? QuotesEscaped(source) : std::move(source);
  source.Clear();
  return result;
}

WideString WideString::ReplaceSetUnits(const WideString& source, const char16* replacement) {
  if (source.Count() < 2 || replacement == nullptr) return source;
  // One pass, so that set units inside the replacement are not replaced again.
  const char16* text = source.Chars();
  const int32 n = source.Len();
  const int32 r = CheckedTextLength(replacement);
  WideString result;
  result.array_.ReserveAtLeast(n + 1);
  int32 done = 0;
  for (int32 i = 0; i < n; ++i) {
    // A zero is passed over before the lookup, so embedded zeros stay and the scan goes on behind
    // them.
    if (text[i] == 0 || TextFindUnit(kNameUnsafeUnits, text[i]) == nullptr) continue;
    result.AppendUnits(text + done, i - done);
    result.AppendUnits(replacement, r);
    done = i + 1;
  }
  // done is at least 1 after any replacement, so 0 means that no unit was in the set.
  if (done == 0) return source;
  result.AppendUnits(text + done, n - done);
  return result;
}

void WideString::ConvertTabsToSpacesInPlace(int32 spacesPerTab) {
  KEEL_CHECKF(spacesPerTab >= 1, "%d spaces per tab", spacesPerTab);
  const int32 n = Len();
  const char16* text = Chars();
  // Tabs behind an embedded zero stay, as the zero-terminated search would leave them.
  if (FindUnits(text, n, u"\t", 1, false) < 0) return;
  WideString result;
  // A tab adds at most spacesPerTab - 1 units, so this holds one tab at full width and the
  // terminator.
  result.array_.ReserveAtLeast(n + spacesPerTab);
  int64 column = 0;  // units since the last line feed
  int32 done = 0;
  for (int32 i = 0; i < n && text[i] != 0; ++i) {
    if (text[i] == u'\n') {
      column = 0;
    } else if (text[i] == u'\t') {
      result.AppendUnits(text + done, i - done);
      // Fills up to the next multiple of spacesPerTab: with 4 per tab, column 2 gets 2 spaces, and
      // column 4, already on a stop, gets a full 4.
      const int64 spaces = spacesPerTab - column % spacesPerTab;
      AppendSpaces(result, spaces);
      column += spaces;
      done = i + 1;
    } else {
      ++column;
    }
  }
  // Copies what follows the last tab, including everything behind an embedded zero that ended the
  // loop.
  result.AppendUnits(text + done, n - done);
  *this = std::move(result);
}

WideString WideString::ConvertTabsToSpaces(int32 spacesPerTab) const& {
  WideString result(*this);
  result.ConvertTabsToSpacesInPlace(spacesPerTab);
  return result;
}

// Works on the string's own storage and then moves it out, where the const& form pays for a copy.
WideString WideString::ConvertTabsToSpaces(int32 spacesPerTab) && {
  ConvertTabsToSpacesInPlace(spacesPerTab);
  return std::move(*this);
}

WideString WideString::ToLower() const {
  WideString result(*this);
  result.ToLowerInPlace();
  return result;
}

WideString WideString::ToUpper() const {
  WideString result(*this);
  result.ToUpperInPlace();
  return result;
}

WideString WideString::ToLowerMoved() && {
  ToLowerInPlace();
  return std::move(*this);
}

WideString WideString::ToUpperMoved() && {
  ToUpperInPlace();
  return std::move(*this);
}

void WideString::ToLowerInPlace() { ConvertUnits<ToLowerAscii>(*this); }
void WideString::ToUpperInPlace() { ConvertUnits<ToUpperAscii>(*this); }

}  // namespace keel
