// WideString trimming, splitting, line ranges and path joining. The parts of a split are built
// in place in the output array, each with a block of exactly its size.
#include <limits>
#include <new>
#include <utility>

#include "keel/base/character_class.h"
#include "keel/base/check.h"
#include "keel/base/text_functions.h"
#include "keel/strings/internal/inside_block.h"
#include "keel/strings/internal/unit_search.h"
#include "keel/strings/text_tables.h"
#include "keel/strings/wide_string.h"

namespace keel {
namespace {

int32 LeadingWhiteSpace(const char16* text, int32 n) {
  int32 i = 0;
  while (i < n && IsWhiteSpace(text[i])) ++i;
  return i;
}

// Counts down to 0 at the latest, so text made up wholly of white space gives n and a caller that
// drops that many units is left with an empty string.
int32 TrailingWhiteSpace(const char16* text, int32 n) {
  int32 i = n;
  while (i > 0 && IsWhiteSpace(text[i - 1])) --i;
  return n - i;
}

// The range takes in line feed, vertical tab, form feed and carriage return; the single values are
// next line, line separator and paragraph separator. A tab, 0x09, falls just below the range.
constexpr bool IsLineBreak(char16 c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Empties out for a split; the string being split must not be one of its elements, which the
// emptying would free.
void StartSplit(GrowableArray<WideString>& out, const WideString* source) {
  // The test covers the whole capacity and runs before Reset: once the elements are destroyed, the
  // source's text would be gone before it could be read.
  KEEL_CHECK_MSG(!IsInsideBlock(source, out.Data(), out.Capacity()),
                 "splitting an element of the output array into it");
  // Drops the old parts but keeps the array's block, so repeated splits into one array can reuse
  // it.
  out.Reset();
}

// Builds one part at the end of out. Both splitting loops hand over empty pieces as well, so this
// is the one place where dropEmpty takes effect.
void AddPart(GrowableArray<WideString>& out, const char16* units, int32 n, bool dropEmpty) {
  if (n == 0 && dropEmpty) return;
  // The new slot is raw memory, so the string has to be constructed there; assigning to it would
  // treat garbage as an existing string.
  const int32 at = out.AppendUnset(1);
  ::new (static_cast<void*>(out.Data() + at)) WideString(units, n);
}

}  // namespace

WideString WideString::TrimStart() const {
  const int32 n = Len();
  const int32 start = LeadingWhiteSpace(Chars(), n);
  // With nothing to trim the whole string is copied; for text of white space alone start equals n
  // and Mid(n, 0) gives an empty string.
  return start == 0 ? *this : Mid(start, n - start);
}

WideString WideString::TrimStartMoved() && {
  TrimStartInPlace();
  return std::move(*this);
}

void WideString::TrimStartInPlace() { DropFirstInPlace(LeadingWhiteSpace(Chars(), Len()), true); }

WideString WideString::TrimEnd() const {
  const int32 trailing = TrailingWhiteSpace(Chars(), Len());
  return trailing == 0 ? *this : Left(Len() - trailing);
}

WideString WideString::TrimEndMoved() && {
  TrimEndInPlace();
  return std::move(*this);
}

void WideString::TrimEndInPlace() { DropLastInPlace(TrailingWhiteSpace(Chars(), Len()), true); }

// Measures the end first and then looks for leading white space only in the n units left, so the
// two counts can't overlap. For "  a b  " n is 5 and start is 2, giving Mid(2, 3), "a b"; for "
// " n is 0 and the result is empty.
WideString WideString::Trim() const {
  const int32 n = Len() - TrailingWhiteSpace(Chars(), Len());
  const int32 start = LeadingWhiteSpace(Chars(), n);
  return (start == 0 && n == Len()) ? *this : Mid(start, n - start);
}

WideString WideString::TrimMoved() && {
  TrimInPlace();
  return std::move(*this);
}

void WideString::TrimInPlace() {
  // Cutting the end first leaves fewer units to move down when the front is cut.
  TrimEndInPlace();
  TrimStartInPlace();
}

WideString WideString::TrimQuotes(bool* outRemoved) const {
  WideString result(*this);
  result.TrimQuotesInPlace(outRemoved);
  return result;
}

WideString WideString::TrimQuotesMoved(bool* outRemoved) && {
  TrimQuotesInPlace(outRemoved);
  return std::move(*this);
}

// Takes at most one quote from each end, whether or not they pair up: ""ab"" with doubled quotes
// keeps its inner pair. The copying and moving forms both end up here.
void WideString::TrimQuotesInPlace(bool* outRemoved) {
  const int32 n = Len();
  const bool leading = n >= 1 && Chars()[0] == u'"';
  // Needs two units, so that a string holding a single quote counts it as leading only and isn't
  // cut twice.
  const bool trailing = n >= 2 && Chars()[n - 1] == u'"';
  // The trailing quote goes first because n - 1 is its position only while the leading one is
  // still there.
  if (trailing) RemoveUnits(n - 1, 1, false);
  if (leading) RemoveUnits(0, 1, false);
  if (outRemoved != nullptr) *outRemoved = leading || trailing;
}

// Cuts the text at its first embedded zero, which then serves as the terminator. For the units a,
// b, 0, c zero is 2 and the count becomes 3. A zero in the first place brings the count to 0, not
// to a lone terminator.
void WideString::TrimToNullTerminator() {
  const int32 n = Len();
  const char16* text = Chars();
  int32 zero = 0;
  while (zero < n && text[zero] != 0) ++zero;
  // Without an embedded zero nothing changes, and the block isn't shrunk either.
  if (zero == n) return;
  TruncateCount(zero == 0 ? 0 : zero + 1);
  array_.ShrinkToFit();
}

bool WideString::StripPrefix(const char16* prefix, CaseMode mode) {
  if (!StartsWith(prefix, mode)) return false;
  // StartsWith turns down a null or empty prefix, so the length is taken only of real text.
  DropFirstInPlace(CheckedTextLength(prefix), true);
  return true;
}

bool WideString::StripPrefix(const WideString& prefix, CaseMode mode) {
  if (!StartsWith(prefix, mode)) return false;
  DropFirstInPlace(prefix.Len(), true);
  return true;
}

bool WideString::StripSuffix(const char16* suffix, CaseMode mode) {
  if (!EndsWith(suffix, mode)) return false;
  DropLastInPlace(CheckedTextLength(suffix), true);
  return true;
}

bool WideString::StripSuffix(const WideString& suffix, CaseMode mode) {
  if (!EndsWith(suffix, mode)) return false;
  DropLastInPlace(suffix.Len(), true);
  return true;
}

// Removes only U+0020, not tabs or other white space, by sliding the kept units down in one pass.
// For " a b " kept ends at 2 and the count at 3.
void WideString::RemoveSpaces() {
  // Leaves early for a string without a block, where the terminator write below would have nowhere
  // to go, and for a lone terminator.
  if (Count() < 2) return;
  char16* data = Data();
  const int32 n = Len();
  int32 kept = 0;
  for (int32 i = 0; i < n; ++i) {
    // kept is never greater than i, so a write can't overwrite a unit that is still to be read.
    if (data[i] != u' ') data[kept++] = data[i];
  }
  data[kept] = 0;
  TruncateCount(kept + 1);
}

// Splits at one match only: the direction decides whether "a=b=c" gives "a" and "b=c" or "a=b" and
// "c". Either output may be null if that side isn't wanted, and both stay untouched when there is
// no match.
bool WideString::SplitAtDelimiter(const WideString& delimiter, WideString* left, WideString* right,
                                  CaseMode mode, ScanDirection direction) const {
  KEEL_CHECK_MSG(left == nullptr || left != right, "splitting into one string twice");
  const int32 at = Find(delimiter.Chars(), mode, direction, -1);
  if (at < 0) return false;
  // Both parts are taken before either output is written, since either may be this string.
  const int32 rest = at + delimiter.Len();
  WideString rightPart = right != nullptr ? Mid(rest, Len() - rest) : WideString();
  WideString leftPart = left != nullptr ? Left(at) : WideString();
  if (right != nullptr) *right = std::move(rightPart);
  if (left != nullptr) *left = std::move(leftPart);
  return true;
}

// Splits at each match of one delimiter and returns the number of parts. With "axxb" and "x", the
// matches at offsets 1 and 0 from start give "a" and an empty part, and the rest gives "b".
int32 WideString::SplitToArrayMulti(GrowableArray<WideString>& out, const char16* delimiter,
                                    bool dropEmpty) const {
  KEEL_CHECK_MSG(delimiter != nullptr, "splitting at a null delimiter");
  StartSplit(out, this);
  const int32 n = Len();
  // An empty delimiter is turned away here because d would be 0 and start might not advance. The
  // result is no parts at all, not the whole string as one.
  if (n == 0 || delimiter[0] == 0) return 0;
  const int32 d = CheckedTextLength(delimiter);
  const char16* text = Chars();
  int32 start = 0;
  for (;;) {
    const int32 at = FindUnits(text + start, n - start, delimiter, d, false);
    if (at < 0) break;
    AddPart(out, text + start, at, dropEmpty);
    // at is relative to start, and the search resumes after the delimiter, so matches don't
    // overlap.
    start += at + d;
  }
  // The text after the last match is a part even when empty: ",a," gives three parts unless
  // dropEmpty is set.
  AddPart(out, text + start, n - start, dropEmpty);
  return out.Count();
}

// Scans once and takes, at each position, the first delimiter in list order that matches. A longer
// delimiter must therefore stand before a shorter one that begins it, as "--" before "-".
int32 WideString::SplitToArray(GrowableArray<WideString>& out, const char16* const* delimiters,
                               int32 count, bool dropEmpty) const {
  KEEL_CHECK_MSG(delimiters != nullptr, "splitting at a null delimiter list");
  StartSplit(out, this);
  // Only a string without a block stops here; one holding just its terminator goes on and yields a
  // single empty part.
  if (Data() == nullptr) return 0;
  const char16* text = Data();
  const int32 n = Len();
  int32 start = 0;
  for (int32 i = 0; i < n;) {
    int32 matched = 0;
    for (int32 k = 0; k < count; ++k) {
      // An empty delimiter would match without advancing: it is skipped.
      const char16* delimiter = delimiters[k];
      if (delimiter == nullptr || delimiter[0] == 0 || delimiter[0] != text[i]) continue;
      const uint64 length = TextLength(delimiter);
      // text[n] is the terminator, so the bounded compare never reads past the string.
      if (TextCompareN(text + i, delimiter, length) == 0) {
        matched = int32(length);
        break;
      }
    }
    if (matched == 0) {
      ++i;
      continue;
    }
    AddPart(out, text + start, i - start, dropEmpty);
    i += matched;
    start = i;
  }
  AddPart(out, text + start, n - start, dropEmpty);
  return out.Count();
}

int32 WideString::SplitToArrayDefaultDelimiters(GrowableArray<WideString>& out, const char16* extra,
                                                bool dropEmpty) const {
  // One slot more than the defaults, for extra. It comes last, so a default that matches at the
  // same position wins, and when extra is null or empty the slot stays unset and isn't counted.
  const char16* delimiters[kDefaultDelimiterCount + 1];
  for (int32 k = 0; k < kDefaultDelimiterCount; ++k) delimiters[k] = kDefaultDelimiters[k];
  const bool withExtra = extra != nullptr && extra[0] != 0;
  if (withExtra) delimiters[kDefaultDelimiterCount] = extra;
  return SplitToArray(out, delimiters, kDefaultDelimiterCount + (withExtra ? 1 : 0), dropEmpty);
}

int32 WideString::SplitToArrayFixedList(GrowableArray<WideString>& out, bool dropEmpty) const {
  return SplitToArray(out, kLineBreakDelimiters, kLineBreakDelimiterCount, dropEmpty);
}

// Appends one half-open range for each line, without its break, and a last one for what follows
// the final break. Empty text thus gives {0, 0}, and "a" with a line feed gives {0, 1} and {2, 2}.
void WideString::LineRanges(GrowableArray<LineRange>& out) const {
  const char16* text = Chars();
  const int32 n = Len();
  int32 begin = 0;
  for (int32 i = 0; i < n; ++i) {
    const char16 c = text[i];
    if (!IsLineBreak(c)) continue;
    out.Add(LineRange{begin, i});
    // A carriage return with a line feed is one break: in "a\r\nb" i moves from 1 to 2, so the
    // next line begins at 3.
    if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
    begin = i + 1;
  }
  out.Add(LineRange{begin, n});
}

// Joins with '/' where a separator is needed. The string may end in either slash, but only a
// leading '/' on the part counts: "a" and "\b" give "a/\b", while "a/" and "/b" keep both slashes.
WideString& WideString::AppendPath(const char16* part, int32 partLength) {
  KEEL_CHECKF(partLength >= 0, "path part of %d units", partLength);
  KEEL_CHECK_MSG(part != nullptr || partLength == 0, "appending a null path part");
  const int32 length = Len();
  const char16 last = length > 0 ? Chars()[length - 1] : char16(0);
  const bool endsInSeparator = last == u'/' || last == u'\\';
  if (partLength == 0) {
    if (length > 0 && !endsInSeparator) AppendChar(u'/');
    return *this;
  }
  const bool separator = length > 0 && !endsInSeparator && part[0] != u'/';
  // Summed in 64 bits so that two long pieces can't wrap before the check. The last 1 is the
  // terminator: "dir" and "file.txt" need 3 + 1 + 8 + 1 = 13.
  const int64 needed = int64(length) + (separator ? 1 : 0) + partLength + 1;
  KEEL_CHECKF(needed <= std::numeric_limits<int32>::max(), "path of %lld units is too long",
              static_cast<long long>(needed));
  if (Capacity() < needed) {
    // One exact resize for the whole append; a part inside this string moves with the block.
    const bool inside = IsInsideBlock(part, Data(), Capacity());
    // The offset is taken before the resize, since part may point into a block that no longer
    // exists afterwards.
    const ptrdiff_t offset = inside ? part - Data() : 0;
    array_.SetCapacityExact(int32(needed));
    if (inside) part = Data() + offset;
  }
  if (separator) AppendChar(u'/');
  // partLength was fixed before the separator went in, so appending "abc" to itself reads just its
  // three old units and gives "abc/abc".
  return AppendUnits(part, partLength);
}

WideString& WideString::AppendPath(const WideString& part) {
  return AppendPath(part.Chars(), part.Len());
}

WideString& WideString::AppendPath(const char16* part) {
  // Null is refused here although the form with a length accepts it together with length 0.
  KEEL_CHECK_MSG(part != nullptr, "appending a null path part");
  return AppendPath(part, CheckedTextLength(part));
}

}  // namespace keel
