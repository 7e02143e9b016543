// Boundary iterators: walks over the positions of a UTF-16 text at which a caret may stop or a
// line may break. One interface and three kinds: every position, where white space meets
// other units, and boundaries computed once from a classification of the text.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/counted_ref.h"
#include "keel/containers/growable_array.h"
#include "keel/strings/wide_string.h"

namespace keel {

class LocalizedText;

// Positions are unit indices from 0 to the text's length. An iterator copies the text it walks
// and belongs to one thread at a time. The searches return the boundary found, which becomes
// the position, or -1 when there is none.
class BoundaryIterator {
 public:
  virtual ~BoundaryIterator() = default;
  BoundaryIterator(const BoundaryIterator&) = delete;
  BoundaryIterator& operator=(const BoundaryIterator&) = delete;

  // Each setter copies the text, lets the kind prepare it, then rewinds.
  int32 SetText(const WideString& text);
  // The text's display string, brought up to date first.
  int32 SetTextFromLocalized(const LocalizedText& text);
  // The first length units as they are; null, a length of 0 or less, or a first unit of 0 give
  // the empty text.
  int32 SetTextFromChars(const char16* chars, int32 length);
  // Forgets the text, then rewinds.
  virtual int32 ClearText() = 0;
  // Only the text changes: the position and anything computed from the old text stay.
  void ReplaceText(const WideString& text) { text_ = text; }

  const WideString& GetText() const { return text_; }
  int32 GetLength() const { return text_.Len(); }
  int32 GetPosition() const { return position_; }
  // Position 0 (also met as ResetToStart), and the text's length.
  int32 Rewind() {
    position_ = 0;
    return 0;
  }
  int32 ResetToEnd() {
    position_ = GetLength();
    return position_;
  }

  virtual int32 NextBoundaryAfter(int32 from) = 0;
  virtual int32 PreviousBoundaryBefore(int32 from) = 0;
  int32 StepForward() { return NextBoundaryAfter(position_); }
  int32 StepBack() { return PreviousBoundaryBefore(position_); }

 protected:
  BoundaryIterator() = default;
  // What a kind computes from a newly set text.
  virtual void OnTextSet() {}

  WideString text_;
  int32 position_ = 0;
};

// Every position is a boundary.
class CharacterBoundaryIterator final : public BoundaryIterator {
 public:
  CharacterBoundaryIterator() = default;
  // Releases the text's block.
  int32 ClearText() override;
  // From a negative position: 0.
  int32 NextBoundaryAfter(int32 from) override;
  int32 PreviousBoundaryBefore(int32 from) override;
};

// A boundary wherever white space and other units meet, and at both ends. On a non-empty
// text, a next search from below 0 and a previous search from past the length are checked
// errors.
class SpaceBoundaryIterator final : public BoundaryIterator {
 public:
  SpaceBoundaryIterator() = default;
  int32 ClearText() override;
  int32 NextBoundaryAfter(int32 from) override;
  int32 PreviousBoundaryBefore(int32 from) override;
};

// A classified position: class 0 starts a run of other units, 1 a run of white space, 2 a run
// joined by a no-break unit, 3 the end (the scan stops there), 4 the start of a line.
struct BoundaryClassMark {
  uint8 boundaryClass;
  int32 position;
};

// Boundaries computed from the marks of ClassifyText when a text is set: by default the
// places a line may break.
class ClassBoundaryIterator : public BoundaryIterator {
 public:
  ClassBoundaryIterator();
  // Keeps the text's block for the next text; the boundaries become [0].
  int32 ClearText() override;
  int32 NextBoundaryAfter(int32 from) override;
  int32 PreviousBoundaryBefore(int32 from) override;

  // The marks of the text, in text order: one per run of other units (0), of white space (1)
  // or of units joined by U+00A0, U+2011 or U+2060 (2, which also takes in the run of other
  // units right after it); 4 after a line break, 3 at the end.
  virtual void ClassifyText(GrowableArray<BoundaryClassMark>& out) const;
  // Classifies the current text and computes the boundaries from its marks.
  void ComputeBoundaries();
  // The boundaries of a list of marks: a change of class is a boundary, except between a
  // joined run and its neighbours; the end of other units before white space counts at the
  // start of those units; a mark at index 0 adds nothing but the 0 that is always first.
  static void BoundariesOfMarks(const GrowableArray<BoundaryClassMark>& marks, GrowableArray<int32>& out);

  const GrowableArray<int32>& GetBoundaries() const { return boundaries_; }

 protected:
  void OnTextSet() override { ComputeBoundaries(); }

 private:
  GrowableArray<int32> boundaries_;
};

// Each gives a new iterator of its kind with an empty text at position 0.
CountedRef<CharacterBoundaryIterator> CreateCharacterBoundaryIterator();
CountedRef<SpaceBoundaryIterator> CreateSpaceBoundaryIterator();
CountedRef<ClassBoundaryIterator> CreateClassBoundaryIterator();

}  // namespace keel
