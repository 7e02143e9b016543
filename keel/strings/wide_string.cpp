// WideString construction, assignment and editing. Every block change goes through the
// GrowableArray capacity members, so strings follow the shared growth and shrink policy.
#include "keel/strings/wide_string.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "keel/base/check.h"
#include "keel/base/text_conversion.h"
#include "keel/base/text_functions.h"
#include "keel/containers/edit_distance.h"
#include "keel/strings/compare_no_case.h"
#include "keel/strings/internal/inside_block.h"

namespace keel {
namespace {

// Builds, assigns, cuts and pads text held as one array of units whose count includes the closing
// zero. Copies from a counted range go through SetFromUnits, in-place cuts come down to
// RemoveUnits, and insertions open a gap with InsertUnset and fill it. Steps that enlarge the
// count leave the new units to be written by the caller, so the closing zero has to be written or
// carried along before the text is read. Any step that can refit the block invalidates earlier
// Data() pointers, which is why they are fetched afterwards.
constexpr int32 kMaxCount = std::numeric_limits<int32>::max();

// Takes int64 so that callers can pass sums such as start + n without overflow. The upper bound is
// applied last and wins if the bounds cross.
int32 Clamp(int64 value, int32 low, int32 high) {
  return int32(std::min<int64>(std::max<int64>(value, low), high));
}

// The units a text occupies with its terminator; a text too long for a string is a checked
// error rather than a wrapped count.
int32 UnitsWithTerminator(uint64 length) {
  KEEL_CHECKF(length < uint64(kMaxCount), "text of %llu units is too long for a string",
              static_cast<unsigned long long>(length));
  // The check above keeps length below the largest int32, so adding one cannot overflow.
  return int32(length) + 1;
}

// Uses memmove because source and destination may overlap when a string is assigned from its own
// block. The guard also lets callers pass null pointers with a zero count.
void CopyUnits(char16* to, const char16* from, int32 n) {
  if (n > 0) std::memmove(to, from, size_t(n) * sizeof(char16));
}

}  // namespace

WideString::WideString(const WideString& other, int32 extraSlack) {
  KEEL_CHECKF(extraSlack >= 0 && extraSlack < kMaxCount, "bad string slack %d", extraSlack);
  // A source of count 0 has no terminator to copy, so its slack gets one more unit: extraSlack 10
  // reserves 11, enough for ten units and the zero.
  const int32 slack = extraSlack + (other.Count() == 0 && extraSlack != 0 ? 1 : 0);
  array_.CopyFrom(other.array_.Data(), other.Count(), slack);
}

WideString::WideString(WideString&& other, int32 extraSlack) : array_(std::move(other.array_)) {
  KEEL_CHECKF(extraSlack >= 0 && extraSlack < kMaxCount, "bad string slack %d", extraSlack);
  if (Count() == 0 && extraSlack != 0) ++extraSlack;
  // Summed in int64 because count plus slack can exceed int32; the check then makes the narrowing
  // below lossless.
  const int64 wanted = int64(Count()) + extraSlack;
  KEEL_CHECKF(wanted <= kMaxCount, "string slack %d beyond the largest count", extraSlack);
  if (Capacity() < wanted) array_.SetCapacityExact(int32(wanted));
}

WideString::WideString(char16 c) {
  if (c == 0) return;
  array_.SetCapacityExact(2);
  array_.AppendUnset(2);
  array_[0] = c;
  array_[1] = 0;
}

WideString::WideString(int32 n, char16 c) {
  KEEL_CHECKF(n >= 0 && n < kMaxCount, "bad repeat count %d", n);
  array_.AppendUnset(n + 1);
  std::fill_n(Data(), n, c);
  array_[n] = 0;
}

WideString::WideString(const char16* text) {
  if (text == nullptr || text[0] == 0) return;
  const int32 units = UnitsWithTerminator(TextLength(text));
  array_.SetCapacityExact(units);
  array_.AppendUnset(units);
  CopyUnits(Data(), text, units);
}

WideString::WideString(const char16* chars, int32 n) { SetFromUnits(chars, n); }

WideString::WideString(const char8* text) {
  if (text == nullptr || text[0] == 0) return;
  const int32 units = UnitsWithTerminator(std::strlen(text));
  array_.SetCapacityExact(units);
  array_.AppendUnset(units);
  NarrowToWideCopy(Data(), units, reinterpret_cast<const uint8*>(text), units, u'?');
}

// Expects a string that is still empty: AppendUnset adds to the count, so on existing text the
// terminator at index n would land in the wrong place. The terminator is written separately
// because the source range usually ends in the middle of a longer text.
void WideString::SetFromUnits(const char16* chars, int32 n) {
  if (chars == nullptr || n <= 0 || chars[0] == 0) return;
  const int32 units = UnitsWithTerminator(uint64(n));
  array_.SetCapacityExact(units);
  array_.AppendUnset(units);
  CopyUnits(Data(), chars, n);
  array_[n] = 0;
}

WideString& WideString::operator=(const char16* text) {
  // The null test matters because a string without a block also has null Data(); a null text must
  // go on to the path that empties the string.
  if (text != nullptr && text == array_.Data()) return *this;
  const int32 units = (text == nullptr || text[0] == 0) ? 0 : UnitsWithTerminator(TextLength(text));
  // Tested against the capacity, not the count, so text left in the unused room is recognised too.
  // With "abcdef" and text at index 4, units is 3: "ef" and its zero move to the front, the count
  // drops from 7 to 3 and the block is then refitted to 3.
  if (units != 0 && IsInsideBlock(text, Data(), Capacity())) {
    // The text lies in this string's block (in its text or in the unused room after it): move
    // it down before the block is refitted, which could move or free the memory it lies in.
    CopyUnits(Data(), text, units);
    if (units < Count()) {
      TruncateCount(units);
    } else {
      array_.AppendUnset(units - Count());
    }
    array_.SetCapacityExact(units);
    return *this;
  }
  // Emptied before the refit, since the old units are not needed and the new capacity may be
  // smaller than the old count.
  array_.Reset(0);
  if (units != Capacity()) array_.SetCapacityExact(units);
  if (units != 0) {
    array_.AppendUnset(units);
    CopyUnits(Data(), text, units);
  }
  return *this;
}

void WideString::Assign(const WideString& other) {
  if (&other == this) return;
  const int32 sourceCount = other.Count();
  if (sourceCount <= 1) {
    array_.Clear(0);
    return;
  }
  const int32 length = sourceCount - 1;
  // Compares counts, not capacities, so a longer source refits the block exactly even when the old
  // one had room. A source that is no longer than this text is copied over it in place.
  if (Count() < sourceCount) {
    array_.Reset(0);
    if (sourceCount != Capacity()) array_.SetCapacityExact(sourceCount);
    array_.AppendUnset(sourceCount);
    CopyUnits(Data(), other.Chars(), length);
    array_[length] = 0;
    return;
  }
  CopyUnits(Data(), other.Chars(), length);
  array_[length] = 0;
  if (sourceCount != Count()) {
    TruncateCount(sourceCount);
    array_.ShrinkToFit();
  }
}

void WideString::Clear(int32 slack) { array_.Clear(slack); }

bool WideString::Equals(const WideString& a, const WideString& b, bool ignoreCase) {
  if (a.Count() != b.Count()) return a.Count() + b.Count() == 1;  // counts 0 and 1: both empty
  if (a.Count() < 2) return true;
  if (ignoreCase) {
    // Every unit, zeros inside the text included, as StringHashNoCase reads them: two keys
    // that match must hash alike.
    const char16* x = a.Chars();
    const char16* y = b.Chars();
    for (int32 i = 0, n = a.Len(); i < n; ++i) {
      // Only differing ASCII units reach the folding compare: "A" and "a" match, while U+00C9 and
      // U+00E9 differ at once.
      if (x[i] != y[i] && (x[i] >= 128 || y[i] >= 128 || StringCompareNoCaseN(x + i, y + i, 1) != 0)) return false;
    }
    return true;
  }
  return std::equal(a.Chars(), a.Chars() + a.Count(), b.Chars());
}

int32 WideString::LevenshteinDistance(const WideString& a, const WideString& b) {
  return keel::LevenshteinDistance(a.Chars(), a.Len(), b.Chars(), b.Len());
}

// The old terminator is cut off with the tail, so the unit at newCount - 1 must already be zero,
// or be set by the caller.
void WideString::TruncateCount(int32 newCount) {
  if (newCount < Count()) array_.RemoveAt(newCount, Count() - newCount, false);
}

void WideString::RemoveUnits(int32 index, int32 n, bool allowShrink) {
  array_.RemoveAt(index, n, allowShrink);
}

// The cast to uint8 comes before the range test because a signed char8 of 0xE9 is negative and
// would otherwise pass as ASCII.
WideString& WideString::AppendChar(char8 c) {
  if (c == 0) return *this;
  // Only ASCII has a meaning as a lone 8-bit unit; the lossy conversions write "?" for the rest.
  return AppendChar(uint8(c) < 0x80 ? char16(c) : u'?');
}

WideString& WideString::AppendNarrow(const char8* chars, int32 n) {
  KEEL_CHECKF(n >= 0, "negative byte count %d", n);
  if (n == 0) return *this;
  const int32 at = AppendRoom(n);  // before Data(): growing may move the block
  char16* destination = Data() + at;
  NarrowToWideCopy(destination, n, reinterpret_cast<const uint8*>(chars), n, u'?');
  array_[Count() - 1] = 0;
  return *this;
}

WideString& WideString::AppendInt(int32 value) {
  // Remainders of a negative value lie in -9..-1, so one table indexed by r + 9 serves both
  // signs and the most negative value needs no special case.
  static constexpr char16 kDigits[] = u"9876543210123456789";
  // Filled from the back, since digits come out lowest first. For -42 the remainders -2 and -4
  // pick table entries 7 and 5, "2" and "4", and the sign goes in front. The longest result, for
  // the most negative value, takes 11 units.
  char16 buffer[16];
  int32 position = 16;
  int32 rest = value;
  do {
    const int32 r = rest % 10;
    rest /= 10;
    buffer[--position] = kDigits[r + 9];
  } while (rest != 0);
  if (value < 0) buffer[--position] = u'-';
  return AppendUnits(buffer + position, 16 - position);
}

int32 WideString::CopyOut(char16* destination, int32 maxUnits, int32 start) const {
  KEEL_CHECKF(start >= 0 && maxUnits >= 0, "copying %d units from %d", maxUnits, start);
  // Count() includes the terminator: from "abc" with start 2 and room for 10, two units are
  // copied, "c" and the zero. A smaller maxUnits can leave the destination without a terminator.
  const int32 n = std::min(maxUnits, std::max(Count() - start, 0));
  if (n > 0) std::memcpy(destination, Data() + start, size_t(n) * sizeof(char16));
  return n;
}

int32 WideString::InsertUnits(const char16* chars, int32 n, int32 index) {
  KEEL_CHECK_MSG(chars != nullptr, "inserting from a null text");
  KEEL_CHECKF(n >= 0 && index >= 0 && index <= Len(), "insert of %d units at %d into %d units",
              n, index, Len());
  if (n == 0) return index;
  if (IsInsideBlock(chars, Data(), Capacity())) {
    // Opening the gap would move or overwrite the source: insert a copy.
    const GrowableArray<char16> copy(chars, chars + n);
    return InsertUnits(copy.Data(), n, index);
  }
  // With count 0 there is no terminator for the gap to push along, so the append path supplies
  // one; index can only be 0 here.
  if (Count() == 0) {
    AppendUnits(chars, n);
    return index;
  }
  array_.InsertUnset(index, n);
  CopyUnits(Data() + index, chars, n);
  return index;
}

// Inserting a string into itself works through the copy made in InsertUnits: "ab" at index 1 gives
// "aabb".
void WideString::InsertString(int32 index, const WideString& source) {
  if (source.Count() <= 1) return;
  InsertUnits(source.Chars(), source.Len(), index);
}

void WideString::InsertChar(int32 index, char16 c) {
  if (c == 0) return;
  InsertUnits(&c, 1, index);
}

void WideString::RemoveAt(int32 index, int32 n, bool allowShrink) {
  // Written as n <= Len() - index because index + n could overflow.
  KEEL_CHECKF(index >= 0 && n >= 0 && index <= Len() && n <= Len() - index,
              "removing %d units at %d from %d units", n, index, Len());
  if (n == 0) return;
  RemoveUnits(index, n, allowShrink);
}

void WideString::RemoveAtClamped(int32 index, int32 n, bool allowShrink) {
  KEEL_CHECKF(index >= 0 && index <= Len(), "remove position %d outside [0, %d]", index, Len());
  RemoveAt(index, Clamp(n, 0, Len() - index), allowShrink);
}

WideString WideString::Left(int32 n) const& {
  WideString result;
  result.SetFromUnits(Chars(), Clamp(n, 0, Len()));
  return result;
}

// Cuts the temporary without shrinking, which would be wasted work, then hands its block to the
// result.
WideString WideString::Left(int32 n) && {
  LeftInPlace(n, false);
  return std::move(*this);
}

// Cutting everything leaves the terminator, so the count becomes 1 and not 0.
void WideString::LeftInPlace(int32 n, bool allowShrink) {
  const int32 keep = Clamp(n, 0, Len());
  if (keep < Len()) RemoveUnits(keep, Len() - keep, allowShrink);
}

WideString WideString::DropLast(int32 n) const& {
  WideString result;
  // The int64 subtraction keeps a very negative n from overflowing; such an n clamps to the full
  // length.
  result.SetFromUnits(Chars(), Clamp(int64(Len()) - n, 0, Len()));
  return result;
}

WideString WideString::DropLast(int32 n) && {
  DropLastInPlace(n, false);
  return std::move(*this);
}

void WideString::DropLastInPlace(int32 n, bool allowShrink) {
  if (n <= 0) return;
  const int32 start = Clamp(int64(Len()) - n, 0, Len());
  const int32 removed = std::min(n, Len() - start);
  if (removed > 0) RemoveUnits(start, removed, allowShrink);
}

WideString WideString::Right(int32 n) const& {
  // A tail already ends in this string's terminator, so the zero-terminated constructor can read
  // it: Right(3) of "hello" starts at offset 2 and gives "llo".
  return WideString(Chars() + (Len() - Clamp(n, 0, Len())));
}

WideString WideString::Right(int32 n) && {
  RightInPlace(n, false);
  return std::move(*this);
}

void WideString::RightInPlace(int32 n, bool allowShrink) {
  const int32 removed = Len() - Clamp(n, 0, Len());
  if (removed > 0) RemoveUnits(0, removed, allowShrink);
}

WideString WideString::DropFirst(int32 n) const& {
  return WideString(Chars() + (Len() - Clamp(int64(Len()) - n, 0, Len())));
}

WideString WideString::DropFirst(int32 n) && {
  DropFirstInPlace(n, false);
  return std::move(*this);
}

void WideString::DropFirstInPlace(int32 n, bool allowShrink) {
  if (n <= 0) return;
  const int32 removed = std::min(n, Len());
  if (removed > 0) RemoveUnits(0, removed, allowShrink);
}

WideString WideString::Mid(int32 start, int32 n) const& {
  WideString result;
  if (n < 0) return result;
  const int32 first = Clamp(start, 0, Len());
  // The end comes from the unclamped start, so units before the text use up n: Mid(-2, 5) of
  // "hello" gives "hel". The lower bound first keeps the length from going negative.
  const int32 end = Clamp(int64(start) + n, first, Len());
  result.SetFromUnits(Chars() + first, end - first);
  return result;
}

WideString WideString::Mid(int32 start, int32 n) && {
  MidInPlace(start, n, false);
  return std::move(*this);
}

void WideString::MidInPlace(int32 start, int32 n, bool allowShrink) {
  const int32 end = Clamp(int64(start) + n, 0, Len());
  // The tail goes first, while end still refers to the original positions. For "abcdef" with start
  // 2 and n 3, end is 5, leaving "abcde", and removing two units in front gives "cde".
  if (end < Len()) RemoveUnits(end, Len() - end, false);
  if (start < 0) return;
  const int32 removed = std::min(start, Len());
  if (removed > 0) RemoveUnits(0, removed, allowShrink);
}

WideString WideString::PadLeft(int32 total) const {
  const int64 spaces = int64(total) - Len();
  if (spaces < 1) return *this;
  // The slack of Len() units makes room for the text behind the spaces, so the append needs no
  // second growth.
  WideString result(WideString(int32(spaces), u' '), Len());
  result.AppendUnits(Chars(), Len());
  return result;
}

WideString WideString::PadRight(int32 total) const {
  const int64 spaces = int64(total) - Len();
  if (spaces < 1) return *this;
  WideString result;
  result.array_.SetCapacityExact(UnitsWithTerminator(uint64(total)));
  result.AppendUnits(Chars(), Len());
  // The first space replaces the old terminator. For "ab" padded to 5, at is 2, spaces fill
  // indices 2 to 4 and the zero goes to index 5.
  const int32 at = result.AppendRoom(int32(spaces));
  std::fill_n(result.Data() + at, spaces, u' ');
  result.array_[total] = 0;
  return result;
}

void WideString::Reverse() {
  if (Count() <= 1) return;
  // The range stops before the terminator, which must stay last. Single units are swapped, so the
  // halves of a surrogate pair change order.
  std::reverse(Data(), Data() + Count() - 1);
}

WideString WideString::Reversed() const& {
  WideString result(*this);
  result.Reverse();
  return result;
}

WideString WideString::Reversed() && {
  Reverse();
  return std::move(*this);
}

}  // namespace keel
