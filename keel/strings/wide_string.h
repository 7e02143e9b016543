// WideString: the library's owning UTF-16 text, a growable array of char16 whose count
// includes the terminating zero. Construction, assignment, appends, inserts, cuts and padding.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <utility>

#include "keel/base/check.h"
#include "keel/base/types.h"
#include "keel/base/wide_format.h"
#include "keel/containers/growable_array.h"
#include "keel/strings/internal/inside_block.h"
#include "keel/strings/line_range.h"
#include "keel/strings/search_modes.h"

namespace keel {

// An empty string has count 0 and may own no block; a string of count 1 (a lone terminator) is
// empty too. Otherwise count = length + 1 and the last unit is 0. Chars() is never null: an
// empty string without a block reads as a shared empty text. Units are not validated (lone
// surrogates pass through); lengths count units. Strings may hold embedded zeros; the
// operations that measure a zero-terminated text stop at the first one.
//
// Positions and counts given to the cuts and the padding are clamped; those given to
// InsertUnits, InsertChar and RemoveAt must lie inside the string (a checked error otherwise).
// The cuts come in three forms: a copy from a const string, a form on a temporary (cut in
// place without shrinking, the block moved into the result) and an in-place form.
class WideString {
 public:
  WideString() = default;
  WideString(const WideString& other) = default;
  // The copy's block has room for extraSlack more units (one more for the terminator when
  // the source is empty and extraSlack is not 0).
  WideString(const WideString& other, int32 extraSlack);
  WideString(WideString&& other) noexcept = default;
  WideString(WideString&& other, int32 extraSlack);
  // c = 0 gives the empty string.
  explicit WideString(char16 c);
  // n copies of c; count is n + 1 even for n = 0 (a lone terminator).
  WideString(int32 n, char16 c);
  // The units up to the first zero; null gives the empty string.
  WideString(const char16* text);
  // n units of chars; empty when chars is null, n <= 0 or chars[0] is 0.
  WideString(const char16* chars, int32 n);
  // 8-bit text up to its first zero; bytes of 0x80 and above become "?".
  explicit WideString(const char8* text);

  // Keeps the block when it is large enough (an empty source too).
  WideString& operator=(const WideString& other) = default;
  // Frees this string's block and takes other's; other is left empty.
  WideString& operator=(WideString&& other) noexcept = default;
  // The block is fitted to the text exactly; null or an empty text frees it. The text may lie
  // inside this string's own block.
  WideString& operator=(const char16* text);
  // Copies other, freeing the block for an empty source, fitting it when it must grow and
  // shrinking by the array policy when the text got shorter.
  void Assign(const WideString& other);
  // Count 0; the capacity becomes slack units (0 frees the block).
  void Clear(int32 slack = 0);
  // Room for numChars units and the terminator; never shrinks the block.
  void Reserve(int32 numChars) {
    if (numChars > 0 && array_.Capacity() < numChars + 1) array_.SetCapacityExact(numChars + 1);
  }
  // Empties the string, keeping its block (grown to numChars units and the terminator when
  // smaller); a kept block reads as the empty text.
  void Reset(int32 numChars = 0) {
    array_.Reset(numChars > 0 ? numChars + 1 : 0);
    if (array_.Data() != nullptr) array_.Data()[0] = 0;
  }
  // Fits the block to the text exactly; an empty string frees it.
  void Shrink() {
    if (array_.Count() != array_.Capacity()) array_.SetCapacityExact(array_.Count());
  }

  const char16* Chars() const { return array_.Count() != 0 ? array_.Data() : kEmptyText; }
  // The block itself; null when there is none.
  char16* Data() { return array_.Data(); }
  const char16* Data() const { return array_.Data(); }
  int32 Count() const { return array_.Count(); }
  int32 Capacity() const { return array_.Capacity(); }
  int32 Len() const { return array_.Count() != 0 ? array_.Count() - 1 : 0; }
  bool IsEmpty() const { return array_.Count() <= 1; }
  // A unit of the text: 0 <= index < Len(), so the terminator is no element (a checked error
  // otherwise).
  char16& operator[](int32 index) {
    KEEL_CHECKF(index >= 0 && index < array_.Count() - 1, "unit %d of a text of %d units", index,
                Len());
    return array_.Data()[index];
  }
  const char16& operator[](int32 index) const {
    KEEL_CHECKF(index >= 0 && index < array_.Count() - 1, "unit %d of a text of %d units", index,
                Len());
    return array_.Data()[index];
  }
  // Copies min(maxUnits, Count() - start) units from index start to destination (the
  // terminator is a unit when the range reaches it) and answers how many; none when start is
  // at or past the count. A negative start or maxUnits is a checked error.
  int32 CopyOut(char16* destination, int32 maxUnits, int32 start) const;
  GrowableArray<char16>& CharArray() { return array_; }
  const GrowableArray<char16>& CharArray() const { return array_; }

  // Equal counts and equal units; counts 0 and 1 are both empty and equal. ignoreCase folds
  // ASCII letters as StringCompareNoCase does, but compares every unit, past a zero inside the
  // text too (so that it agrees with StringHashNoCase).
  static bool Equals(const WideString& a, const WideString& b, bool ignoreCase);
  // The edit distance between the texts (terminators excluded), unit by unit, exact case.
  static int32 LevenshteinDistance(const WideString& a, const WideString& b);

  // Appends. A zero unit appends nothing. An 8-bit unit of 0x80 or more appends "?".
  WideString& AppendChar(char8 c);
  WideString& AppendChar(char16 c) {
    if (c == 0) return *this;
    const int32 at = AppendRoom(1);
    char16* data = array_.Data();  // AppendRoom made [at, at + 1] elements
    data[at] = c;
    data[at + 1] = 0;
    return *this;
  }
  // n < 0 is a checked error; chars may lie inside this string.
  WideString& AppendUnits(const char16* chars, int32 n) {
    KEEL_CHECKF(n >= 0, "negative unit count %d", n);
    if (n == 0) return *this;
    // Appending part of this string: the growth may move the block, so keep the offset.
    const bool inside = IsInsideBlock(chars, array_.Data(), array_.Capacity());
    const ptrdiff_t offset = inside ? chars - array_.Data() : 0;
    const int32 at = AppendRoom(n);
    char16* data = array_.Data();
    std::memmove(data + at, inside ? data + offset : chars, size_t(n) * sizeof(char16));
    data[at + n] = 0;
    return *this;
  }
  // n bytes widened, "?" for bytes of 0x80 and above.
  WideString& AppendNarrow(const char8* chars, int32 n);
  WideString& AppendInt(int32 value);
  // Two upper-case hexadecimal digits per byte, high nibble first.
  static WideString FromBytesAsHex(const uint8* bytes, int32 n);
  // printf-style text (the conventions of keel/base/wide_format.h) up to its first zero;
  // each argument is checked against its conversion. A bad format appends "<format error>"
  // and is reported as a non-fatal check. Texts of up to 511 units need no heap memory but
  // the string's own block; longer ones are formatted into a block of their own, which a new
  // string keeps. Arguments may point into this string.
  template <class... Args>
  WideString& AppendFormatted(const char16* format, const Args&... args);
  WideString& AppendFormattedV(const char16* format, va_list args);
  WideString& AppendFormattedArgs(const char16* format, const FormatArg* args, int32 argCount);

  // Inserts n units at index (0 <= index <= Len()) and returns index; chars may lie inside
  // this string (they are copied first).
  int32 InsertUnits(const char16* chars, int32 n, int32 index);
  void InsertString(int32 index, const WideString& source);
  void InsertChar(int32 index, char16 c);
  // Removes n units at index; index and n must stay inside the string.
  void RemoveAt(int32 index, int32 n, bool allowShrink = true);
  // n clamped to [0, Len() - index]; index must lie in [0, Len()].
  void RemoveAtClamped(int32 index, int32 n, bool allowShrink = true);

  // The first clamp(n, 0, length) units.
  WideString Left(int32 n) const&;
  WideString Left(int32 n) &&;
  void LeftInPlace(int32 n, bool allowShrink = true);
  // All but the last n units.
  WideString DropLast(int32 n) const&;
  WideString DropLast(int32 n) &&;
  void DropLastInPlace(int32 n, bool allowShrink = true);
  // The last clamp(n, 0, length) units (the copy stops at an embedded zero).
  WideString Right(int32 n) const&;
  WideString Right(int32 n) &&;
  void RightInPlace(int32 n, bool allowShrink = true);
  // All but the first n units (the copy stops at an embedded zero).
  WideString DropFirst(int32 n) const&;
  WideString DropFirst(int32 n) &&;
  void DropFirstInPlace(int32 n, bool allowShrink = true);
  // n units from start, both clamped to the string.
  WideString Mid(int32 start, int32 n) const&;
  WideString Mid(int32 start, int32 n) &&;
  void MidInPlace(int32 start, int32 n, bool allowShrink = true);

  // Spaces before (after) the text up to total units; a copy when it is already as long.
  WideString PadLeft(int32 total) const;
  WideString PadRight(int32 total) const;
  void Reverse();
  WideString Reversed() const&;
  WideString Reversed() &&;

  // Search and comparison (wide_string_search.cpp). Starts are unit indices, -1 for none;
  // results are indices from the start of the string, -1 when nothing is found. Forward
  // searches read the text up to its first zero, backward ones the whole length.
  //
  // Forward: from start clamped to [0, Len() - 1] (the beginning for -1 or an empty string).
  // An empty sub is found at the start when case matters, never when it is ignored.
  // Backward: the last hit that ends at or before start (Len() for -1 or a start beyond the
  // text; another negative start finds nothing); an empty sub is found at start - 1.
  // A null sub gives -1.
  int32 Find(const char16* sub, CaseMode mode, ScanDirection direction = ScanDirection::Forward,
             int32 start = -1) const;
  int32 Find(const WideString& sub, CaseMode mode,
             ScanDirection direction = ScanDirection::Forward, int32 start = -1) const;
  bool Contains(const char16* sub, CaseMode mode,
                ScanDirection direction = ScanDirection::Forward) const;
  bool Contains(const WideString& sub, CaseMode mode,
                ScanDirection direction = ScanDirection::Forward) const;
  // The index of the ")" that closes the first "(" at or after start, or -1 when there is no
  // "(" or it is not closed. start must lie in [0, Len()] (a checked error otherwise).
  int32 FindMatchingParen(int32 start) const;
  bool IsValidIndex(int32 i) const { return i >= 0 && i < Len(); }
  // An optional "+" or "-", then digits with at most one "." among them, and at least one digit.
  bool IsDecimalNumber() const;
  // StringHashNoCase of the text: the hash of the case-insensitive string keys.
  uint32 Hash() const;
  // False for a null or empty prefix or suffix. The text forms compare up to the first zero of
  // prefix or suffix, the string forms their whole length.
  bool StartsWith(const char16* prefix, CaseMode mode) const;
  bool StartsWith(const WideString& prefix, CaseMode mode) const;
  bool EndsWith(const char16* suffix, CaseMode mode) const;
  bool EndsWith(const WideString& suffix, CaseMode mode) const;
  // ignoreCase: StringCompareNoCase of the texts; otherwise -1, 0 or 1 by the first differing
  // unit, taken as unsigned.
  static int32 CompareTo(const WideString& a, const WideString& b, bool ignoreCase);
  // WildcardMatchUnits (ignoreCase) or WildcardMatchUnitsExact of the text against the
  // pattern up to its first zero; a null pattern is empty.
  bool MatchWildcard(const char16* pattern, bool ignoreCase) const;
  bool MatchWildcard(const WideString& pattern, bool ignoreCase) const;

  // Replacement, escaping, case and tabs (wide_string_replace.cpp). Occurrences are found left
  // to right without overlap, by the forward search.
  //
  // Replaces every occurrence of from by to and returns how many there were. Nothing changes,
  // and 0 is returned, for an empty string, a null or empty from, a null to, or (case-sensitive)
  // from equal to to. Equal lengths are overwritten in place; others rebuild the string.
  int32 ReplaceInPlace(const char16* from, const char16* to, CaseMode mode);
  // A copy with every occurrence replaced; a null to is a checked error, an empty from copies.
  WideString Replace(const char16* from, const char16* to, CaseMode mode) const;
  WideString ReplaceOnTemporary(const char16* from, const char16* to, CaseMode mode) &&;
  // Every unit equal to from becomes to; ignoring case, the other case of a letter too.
  void ReplaceCharInPlace(char16 from, char16 to, CaseMode mode);
  // The escapes of kEscapeTable applied in table order. With a filter only the pairs whose
  // character is an element of it take part (an empty filter changes nothing).
  static WideString ReplaceFromTable(const WideString& source,
                                     const GrowableArray<char16>* filter = nullptr);
  // The inverse of ReplaceFromTable with the same filter: one case-sensitive left-to-right
  // scan in which each escape sequence of the table gives back its character.
  static WideString UndoReplaceFromTable(const WideString& source,
                                         const GrowableArray<char16>* filter = nullptr);
  static WideString UndoReplaceFromTable(WideString&& source,
                                         const GrowableArray<char16>* filter = nullptr);
  // A backslash before every double quote that is not already escaped by an unpaired
  // backslash; the string unchanged when it holds no double quote.
  static WideString EscapeQuotes(const WideString& source);
  static WideString EscapeQuotes(WideString&& source);
  // A copy in which every unit of kNameUnsafeUnits is replaced by the replacement text.
  static WideString ReplaceSetUnits(const WideString& source, const char16* replacement);
  // Each tab becomes the 1 to spacesPerTab spaces that reach the next tab stop; columns count
  // from the unit after the last line feed. spacesPerTab < 1 is a checked error.
  void ConvertTabsToSpacesInPlace(int32 spacesPerTab);
  WideString ConvertTabsToSpaces(int32 spacesPerTab) const&;
  WideString ConvertTabsToSpaces(int32 spacesPerTab) &&;
  // A-Z to a-z, resp. a-z to A-Z; every other unit unchanged.
  WideString ToLower() const;
  WideString ToUpper() const;
  WideString ToLowerMoved() &&;
  WideString ToUpperMoved() &&;
  void ToLowerInPlace();
  void ToUpperInPlace();

  // Trimming, splitting, line ranges and paths (wide_string_split.cpp). White space is the
  // library's set (IsWhiteSpace). The in-place trims shrink the block when they removed units.
  WideString TrimStart() const;
  WideString TrimStartMoved() &&;
  void TrimStartInPlace();
  WideString TrimEnd() const;
  WideString TrimEndMoved() &&;
  void TrimEndInPlace();
  WideString Trim() const;
  WideString TrimMoved() &&;
  void TrimInPlace();
  // One leading double quote, and one trailing when the text has at least two units;
  // *outRemoved (when given) tells whether either went. The block is kept.
  WideString TrimQuotes(bool* outRemoved = nullptr) const;
  WideString TrimQuotesMoved(bool* outRemoved = nullptr) &&;
  void TrimQuotesInPlace(bool* outRemoved = nullptr);
  // Cuts the string at its first embedded zero.
  void TrimToNullTerminator();
  // Remove a prefix or suffix that StartsWith or EndsWith finds; false, with nothing changed,
  // otherwise.
  bool StripPrefix(const char16* prefix, CaseMode mode);
  bool StripPrefix(const WideString& prefix, CaseMode mode);
  bool StripSuffix(const char16* suffix, CaseMode mode);
  bool StripSuffix(const WideString& suffix, CaseMode mode);
  // Removes every U+0020 (other white space stays).
  void RemoveSpaces();

  // At the first (or, backward, last) occurrence of delimiter: left gets the units before it,
  // right those after it; either may be null or this string itself, not both the same string
  // (a checked error). False, with both untouched, when the delimiter does not occur.
  bool SplitAtDelimiter(const WideString& delimiter, WideString* left, WideString* right,
                        CaseMode mode, ScanDirection direction = ScanDirection::Forward) const;
  // The splits empty out (keeping its block) and fill it with the parts; they return its
  // count. dropEmpty leaves out the empty parts.
  //
  // At every occurrence of delimiter (null is a checked error); an empty string or an empty
  // delimiter gives no part at all.
  int32 SplitToArrayMulti(GrowableArray<WideString>& out, const char16* delimiter,
                          bool dropEmpty) const;
  // At every place where one of the count delimiters starts, tried in list order (a null list
  // is a checked error; empty delimiters are skipped). A string with a block gives at least
  // one part unless dropEmpty is set.
  int32 SplitToArray(GrowableArray<WideString>& out, const char16* const* delimiters,
                     int32 count, bool dropEmpty) const;
  // At kDefaultDelimiters and, when neither null nor empty, extra.
  int32 SplitToArrayDefaultDelimiters(GrowableArray<WideString>& out, const char16* extra,
                                      bool dropEmpty) const;
  // At kLineBreakDelimiters.
  int32 SplitToArrayFixedList(GrowableArray<WideString>& out, bool dropEmpty) const;
  // Appends one range per line to out (which is not emptied first). CR LF is one break, and so
  // is each of LF, VT, FF, CR, U+0085, U+2028 and U+2029; a text that ends in a break ends in
  // an empty line, and an empty text is one empty line.
  void LineRanges(GrowableArray<LineRange>& out) const;
  // Appends a path part after a "/" unless the string is empty, already ends in "/" or "", or
  // the part starts with "/"; an empty part only adds the "/". A null part with a positive
  // length is a checked error.
  WideString& AppendPath(const char16* part, int32 partLength);
  WideString& AppendPath(const WideString& part);
  WideString& AppendPath(const char16* part);

 private:
  static constexpr char16 kEmptyText[1] = {0};

  // Builds from the counted units (the substrings' copy forms).
  void SetFromUnits(const char16* chars, int32 n);
  // Lowers the count (terminator included) to newCount, keeping the block.
  void TruncateCount(int32 newCount);
  // Removes units without the range check of RemoveAt.
  void RemoveUnits(int32 index, int32 n, bool allowShrink);
  // Count grows by n text units (by n + 1 for an empty string); returns the position of the
  // first new unit.
  int32 AppendRoom(int32 n) {
    const int32 old = array_.Count();
    array_.AppendUnset(old == 0 ? n + 1 : n);
    return old == 0 ? 0 : old - 1;
  }
  // The formatted appends over any formatter (char16* buffer, int32 capacity) -> length.
  template <class Formatter>
  WideString& AppendFormattedWith(const Formatter& format);

  GrowableArray<char16> array_;
};

// A WideString is a %s argument of its own.
inline FormatArg MakeFormatArg(const WideString& text) { return MakeFormatArg(text.Chars()); }
constexpr FormatArg::Kind FormatArgKindFor(const WideString*) { return FormatArg::Kind::kWideText; }

template <class... Args>
WideString& WideString::AppendFormatted(const char16* format, const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return AppendFormattedArgs(format, nullptr, 0);
  } else {
    const FormatArg packed[] = {MakeFormatArg(args)...};
    return AppendFormattedArgs(format, packed, static_cast<int32>(sizeof...(Args)));
  }
}

}  // namespace keel
