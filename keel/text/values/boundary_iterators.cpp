// Boundary iterators: the three kinds and their makers.
#include "keel/text/values/boundary_iterators.h"

#include <utility>

#include "keel/base/character_class.h"
#include "keel/base/check.h"
#include "keel/text/values/localized_text.h"

namespace keel {
namespace {

// Walks a text from boundary to boundary, with three rules for what a boundary is. SetText stores
// a copy, lets the kind prepare it and goes back to 0; the searches then move the position. The
// character and space kinds work from the text on each search, while the class kind marks runs in
// ClassifyText, turns the marks into a list in BoundariesOfMarks and searches only that list. A
// failed search returns -1 but still sets the position: the first two kinds clamp it to the text,
// the class kind stores the given start.
int32 Min(int32 a, int32 b) { return a < b ? a : b; }

// Positions only grow while marks are read in text order, so a repeat is the last one; a
// classification out of order is searched.
void AddUnique(GrowableArray<int32>& boundaries, int32 position) {
  const int32 last = boundaries[boundaries.Count() - 1];
  if (position == last || (position < last && boundaries.FindIndex(position) >= 0)) return;
  boundaries.Add(position);
}

bool IsJoiner(char16 c) { return c == 0x00A0 || c == 0x2011 || c == 0x2060; }

bool IsLineBreak(const WideString& text, int32 i) {
  const char16 c = text.Chars()[i];
  // In a CR LF pair only the LF counts, so "a\r\nb" gets one line mark, at 3.
  if (c == u'\r') return i + 1 >= text.Len() || text.Chars()[i + 1] != u'\n';
  return c == u'\n' || c == 0x0085 || c == 0x2028 || c == 0x2029;
}

}  // namespace

int32 BoundaryIterator::SetText(const WideString& text) {
  text_ = text;
  OnTextSet();
  return Rewind();
}

int32 BoundaryIterator::SetTextFromLocalized(const LocalizedText& text) {
  // The iterator keeps a copy: the read is its own, not the caller's.
  const DisplayString::InnerReads inner;
  return SetText(text.ToString());
}

int32 BoundaryIterator::SetTextFromChars(const char16* chars, int32 length) {
  if (chars == nullptr || length <= 0 || chars[0] == 0) return SetText(WideString());
  WideString text;
  text.AppendUnits(chars, length);
  return SetText(text);
}

// --- Every position ------------------------------------------------------------------------

int32 CharacterBoundaryIterator::ClearText() {
  text_ = WideString();
  return Rewind();
}

int32 CharacterBoundaryIterator::NextBoundaryAfter(int32 from) {
  if (from < 0) {  // also from + 1 < 0 without overflow
    position_ = 0;
    return 0;
  }
  // Testing against the length first keeps from + 1 from overflowing. At the end the candidate
  // equals from, which gives -1.
  const int32 candidate = from >= GetLength() ? GetLength() : from + 1;
  position_ = candidate;
  return candidate > from ? candidate : -1;
}

int32 CharacterBoundaryIterator::PreviousBoundaryBefore(int32 from) {
  const int32 candidate = from <= 0 ? 0 : Min(from - 1, GetLength());
  position_ = candidate;
  return candidate < from ? candidate : -1;
}

// --- Where white space meets other units ---------------------------------------------------

int32 SpaceBoundaryIterator::ClearText() {
  text_ = WideString();
  return Rewind();
}

int32 SpaceBoundaryIterator::NextBoundaryAfter(int32 from) {
  const int32 length = GetLength();
  KEEL_CHECKF(length == 0 || from >= 0, "next boundary after %d", from);
  const char16* units = text_.Chars();
  // Starts one past from and moves on while the units on both sides are of the same kind: in "ab",
  // two spaces, "cd", a search from 0 gives 2, from 2 gives 4 and from 4 gives 6.
  int32 at = from < 0 ? 0 : (from >= length ? length : from + 1);
  while (at < length && at > 0 && IsWhiteSpace(units[at - 1]) == IsWhiteSpace(units[at])) ++at;
  position_ = at;
  return at > from ? at : -1;
}

int32 SpaceBoundaryIterator::PreviousBoundaryBefore(int32 from) {
  const int32 length = GetLength();
  KEEL_CHECKF(length == 0 || from <= length, "previous boundary before %d of %d", from, length);
  const char16* units = text_.Chars();
  int32 at = from <= 0 ? 0 : Min(from - 1, length);
  while (at >= 1 && at < length && IsWhiteSpace(units[at - 1]) == IsWhiteSpace(units[at])) --at;
  position_ = at;
  return at < from ? at : -1;
}

// --- Classified boundaries -----------------------------------------------------------------

ClassBoundaryIterator::ClassBoundaryIterator() { boundaries_.Add(0); }

int32 ClassBoundaryIterator::ClearText() {
  text_.Reset();
  // SetText is not run here, so the list is reset by hand to what an empty text gives; otherwise
  // the old boundaries would still be found.
  boundaries_.Clear(1);
  boundaries_.Add(0);
  return Rewind();
}

int32 ClassBoundaryIterator::NextBoundaryAfter(int32 from) {
  position_ = from;
  for (const int32 boundary : boundaries_) {
    if (boundary > from) {
      position_ = boundary;
      return boundary;
    }
  }
  return -1;
}

int32 ClassBoundaryIterator::PreviousBoundaryBefore(int32 from) {
  position_ = from;
  for (int32 i = boundaries_.Count() - 1; i >= 0; --i) {
    if (boundaries_[i] < from) {
      position_ = boundaries_[i];
      return boundaries_[i];
    }
  }
  return -1;
}

void ClassBoundaryIterator::ClassifyText(GrowableArray<BoundaryClassMark>& out) const {
  const int32 length = GetLength();
  const char16* units = text_.Chars();
  int32 runClass = -1;
  for (int32 i = 0; i < length; ++i) {
    const char16 c = units[i];
    // Joiners are tested first, so U+00A0 gets class 2 even if it also counts as white space.
    int32 unitClass = IsJoiner(c) ? 2 : (IsWhiteSpace(c) ? 1 : 0);
    // Other units right after a joiner stay in the joined run.
    if (unitClass == 0 && runClass == 2) unitClass = 2;
    if (unitClass != runClass) {
      out.Add({static_cast<uint8>(unitClass), i});
      runClass = unitClass;
    }
    if (IsLineBreak(text_, i)) {
      out.Add({4, i + 1});
      // The next unit opens a new run even if its class is the same, and a joined run does not
      // reach into the next line.
      runClass = -1;
    }
  }
  out.Add({3, length});
}

void ClassBoundaryIterator::ComputeBoundaries() {
  GrowableArray<BoundaryClassMark> marks;
  ClassifyText(marks);
  BoundariesOfMarks(marks, boundaries_);
}

void ClassBoundaryIterator::BoundariesOfMarks(const GrowableArray<BoundaryClassMark>& marks,
                                              GrowableArray<int32>& out) {
  out.Reset(marks.Count() + 1);
  out.Add(0);
  int32 previous = 4;
  for (int32 i = 0; i < marks.Count(); ++i) {
    const BoundaryClassMark& mark = marks[i];
    const int32 current = mark.boundaryClass;
    if (current == 3) {
      AddUnique(out, mark.position);
      return;
    }
    // With "a", U+00A0, "b c" the changes at 1 and 3 touch the joined run and are skipped, leaving
    // 0, 4 and 5.
    const bool joined = previous <= 2 && ((previous == 2) != (current == 2));
    if (current != previous && !joined) {
      // Where other units meet white space, the start of those units is taken instead, so the
      // break falls after the space: "ab cd" has marks 0 at 0, 1 at 2, 0 at 3 and 3 at 5, which
      // give 0, 3 and 5 but not 2.
      const int32 at = previous == 0 && current == 1 ? i - 1 : i;
      if (at != 0) AddUnique(out, marks[at].position);
    }
    previous = current;
    if (current == 4) AddUnique(out, mark.position);
  }
}

CountedRef<CharacterBoundaryIterator> CreateCharacterBoundaryIterator() {
  return MakeCounted<CharacterBoundaryIterator>();
}

CountedRef<SpaceBoundaryIterator> CreateSpaceBoundaryIterator() { return MakeCounted<SpaceBoundaryIterator>(); }

CountedRef<ClassBoundaryIterator> CreateClassBoundaryIterator() { return MakeCounted<ClassBoundaryIterator>(); }

}  // namespace keel
