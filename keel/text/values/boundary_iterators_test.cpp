/*
 * Drives three boundary iterators over short UTF-16 strings and compares what they report with
 * offsets counted by hand. The character and space kinds replay tables of steps on one iterator,
 * so the position one step leaves is there when the next begins. The class kind is checked in two
 * stages: given marks are turned into offsets first, then whole texts are set and their boundaries
 * read. The last test runs the operations shared through BoundaryIterator on all three kinds.
 */
#include "keel/text/values/boundary_iterators.h"

#include <gtest/gtest.h>

#include <vector>

#include "keel/base/check_testing.h"
#include "keel/memory/memory_front_end.h"
#include "keel/text/values/localized_text.h"

namespace keel {
namespace {

std::vector<int32> ToVector(const GrowableArray<int32>& array) {
  return std::vector<int32>(array.Data(), array.Data() + array.Count());
}

// One step and its outcome. A result of -1 means there is no boundary that way; position is listed
// apart because the iterator then rests on an end of the text, as in {true, 3, -1, 3} on "abc".
struct Move {
  bool next;
  int32 from;
  int32 result;
  int32 position;
};

// Sets the text once and does not rewind between moves, so a row's position is also the state the
// next row starts in.
void RunMoves(BoundaryIterator& it, const char16* text, const std::vector<Move>& moves) {
  it.SetText(WideString(text));
  for (const Move& m : moves) {
    const int32 got = m.next ? it.NextBoundaryAfter(m.from) : it.PreviousBoundaryBefore(m.from);
    EXPECT_EQ(got, m.result) << (m.next ? "next after " : "previous before ") << m.from;
    EXPECT_EQ(it.GetPosition(), m.position) << (m.next ? "next after " : "previous before ") << m.from;
  }
}

TEST(BoundaryIteratorTest, CharacterKindMoves) {
  CharacterBoundaryIterator it;
  // This kind takes offsets outside the text: next after -5 gives 0, previous before 10 gives 3,
  // and the largest int32 gives -1 instead of wrapping.
  RunMoves(it, u"abc",
           {{true, 2, 3, 3}, {true, 3, -1, 3}, {true, -5, 0, 0}, {true, 0x7FFFFFFF, -1, 3},
            {false, 0, -1, 0}, {false, 10, 3, 3}, {false, 2, 1, 1}, {false, -3, -1, 0}});
  // An empty text still has the boundary 0, reachable only from before it, hence next after -1
  // succeeds and next after 0 does not.
  RunMoves(it, u"", {{true, 0, -1, 0}, {false, 0, -1, 0}, {true, -1, 0, 0}});
}

TEST(BoundaryIteratorTest, SpaceKindMovesBetweenWordsAndSpaces) {
  SpaceBoundaryIterator it;
  RunMoves(it, u"ww ww",
           {{true, 0, 2, 2}, {true, 2, 3, 3}, {true, 3, 5, 5}, {true, 5, -1, 5},
            {false, 5, 3, 3}, {false, 3, 2, 2}, {false, 2, 0, 0}, {false, 0, -1, 0}});
  // A run of white space counts as one stretch and tabs belong to it: the boundaries are 0, 2, 3,
  // 5, 6 and 7. Previous before 1 starts inside the first run and falls back to 0.
  RunMoves(it, u"  a\t\tb ", {{true, 0, 2, 2}, {true, 2, 3, 3}, {true, 3, 5, 5}, {true, 5, 6, 6},
                              {true, 6, 7, 7}, {false, 7, 6, 6}, {false, 1, 0, 0}});
  RunMoves(it, u"", {{true, 0, -1, 0}, {false, 0, -1, 0}});
  // Positions outside the text are the caller's fault.
  it.SetText(WideString(u"ww ww"));
  ScopedCheckThrows checks;
  // Unlike the character kind, this one rejects -1, and also 6, one past the length of 5.
  EXPECT_THROW(it.NextBoundaryAfter(-1), CheckFailedError);
  EXPECT_THROW(it.PreviousBoundaryBefore(6), CheckFailedError);
  // The steps go from the position.
  it.Rewind();
  EXPECT_EQ(it.StepForward(), 2);
  EXPECT_EQ(it.StepForward(), 3);
  EXPECT_EQ(it.StepBack(), 2);
  EXPECT_EQ(it.ResetToEnd(), 5);
}

TEST(BoundaryIteratorTest, BoundariesOfMarks) {
  // A mark is a class and the offset where it applies. In the first case the white space at 4
  // yields a boundary at 2, the mark before it, and the end mark yields 6. The output starts with
  // 0 even without marks, and an end mark at 0 does not repeat it.
  const struct {
    std::vector<BoundaryClassMark> marks;
    std::vector<int32> boundaries;
  } cases[] = {
      // Other units then white space: the boundary goes to the previous mark.
      {{{0, 0}, {0, 2}, {1, 4}, {3, 6}}, {0, 2, 6}},
      // A joined run joins its neighbours.
      {{{0, 0}, {2, 2}, {0, 3}, {3, 6}}, {0, 6}},
      // The boundary due at the white space would fall on mark 0.
      {{{0, 0}, {1, 3}, {3, 5}}, {0, 5}},
      // A line start always counts; nothing after the end mark does.
      {{{0, 0}, {1, 2}, {4, 3}, {0, 3}, {3, 5}, {0, 9}}, {0, 3, 5}},
      {{{3, 0}}, {0}},
      {{}, {0}},
  };
  for (const auto& c : cases) {
    GrowableArray<BoundaryClassMark> marks;
    for (const BoundaryClassMark& m : c.marks) marks.Add(m);
    GrowableArray<int32> out;
    ClassBoundaryIterator::BoundariesOfMarks(marks, out);
    EXPECT_EQ(ToVector(out), c.boundaries);
  }
}

TEST(BoundaryIteratorTest, ClassKindBreaksLinesAtWordStartsAndLineStarts) {
  // A boundary falls where a word starts after white space, not where the white space starts:
  // "trail  " has none at 5, only the end at 7. In "\n\n" the last line start coincides with the
  // end and is listed once.
  const struct {
    const char16* text;
    std::vector<int32> boundaries;
  } cases[] = {
      {u"", {0}},
      {u"word", {0, 4}},
      {u"Hello world", {0, 6, 11}},
      {u"a b c", {0, 2, 4, 5}},
      {u"  lead", {0, 2, 6}},
      {u"trail  ", {0, 7}},
      {u"Hello\u00A0world again", {0, 12, 17}},   // no break inside the joined words
      {u"a b\u2011c d", {0, 2, 6, 7}},
      {u"x\u2060y z", {0, 4, 5}},
      {u"ab\ncd ef", {0, 3, 6, 8}},               // a line start after the break
      {u"a\r\nb", {0, 3, 4}},                      // CR LF is one break
      {u"a\rb", {0, 2, 3}},
      {u"a\n  b", {0, 2, 4, 5}},
      {u"\n\n", {0, 1, 2}},
  };
  // One iterator serves every case, so boundaries left over from the previous text would show up
  // as a mismatch.
  ClassBoundaryIterator it;
  for (const auto& c : cases) {
    it.SetText(WideString(c.text));
    const GrowableArray<int32>& b = it.GetBoundaries();
    EXPECT_EQ(ToVector(b), c.boundaries) << testing::PrintToString(std::u16string(c.text));
  }
  it.SetText(WideString(u"Hello world"));
  EXPECT_EQ(it.NextBoundaryAfter(0), 6);
  EXPECT_EQ(it.NextBoundaryAfter(6), 11);
  EXPECT_EQ(it.NextBoundaryAfter(11), -1);
  EXPECT_EQ(it.GetPosition(), 11);
  EXPECT_EQ(it.PreviousBoundaryBefore(11), 6);
  EXPECT_EQ(it.PreviousBoundaryBefore(0), -1);
  EXPECT_EQ(it.GetPosition(), 0);
  // Replacing the text keeps the boundaries of the old one.
  it.ReplaceText(WideString(u"ab"));
  // The three are 0, 6 and 11 of "Hello world", although "ab" has two units; after ReplaceText the
  // boundaries do not describe the current text.
  EXPECT_EQ(it.GetBoundaries().Count(), 3);
}

TEST(BoundaryIteratorTest, SettersClearingAndMakers) {
  const CountedRef<CharacterBoundaryIterator> character = CreateCharacterBoundaryIterator();
  const CountedRef<SpaceBoundaryIterator> space = CreateSpaceBoundaryIterator();
  const CountedRef<ClassBoundaryIterator> table = CreateClassBoundaryIterator();
  EXPECT_EQ(table->GetBoundaries().Count(), 1);
  // Borrowed pointers: the three references above keep the iterators alive during the loop.
  BoundaryIterator* all[] = {character.Get(), space.Get(), table.Get()};
  for (BoundaryIterator* it : all) {
    EXPECT_EQ(it->GetLength(), 0);
    EXPECT_EQ(it->GetPosition(), 0);
    EXPECT_EQ(it->SetTextFromChars(u"abc def", 3), 0);
    EXPECT_EQ(it->GetLength(), 3);
    // Moves off 0, so the 0 expected from the next call shows that setting a text rewinds.
    it->NextBoundaryAfter(1);
    EXPECT_EQ(it->SetTextFromChars(nullptr, 3), 0);
    EXPECT_EQ(it->GetLength(), 0);
    // A zero unit at the front makes the text empty whatever count is passed, just as a null
    // pointer or a count of 0 does.
    EXPECT_EQ(it->SetTextFromChars(u"\0abc", 4), 0);
    EXPECT_EQ(it->GetLength(), 0);
    EXPECT_EQ(it->SetTextFromChars(u"abc", 0), 0);
    EXPECT_EQ(it->GetLength(), 0);
    it->SetTextFromLocalized(LocalizedText::AsCultureInvariant(WideString(u"two words")));
    EXPECT_EQ(it->GetLength(), 9);
    EXPECT_EQ(it->ResetToEnd(), 9);
    EXPECT_EQ(it->ClearText(), 0);
    EXPECT_EQ(it->GetPosition(), 0);
    EXPECT_EQ(it->GetLength(), 0);
    EXPECT_EQ(it->ResetToEnd(), 0);
    EXPECT_EQ(it->ClearText(), 0);  // clearing twice is harmless
  }
  // The class kind keeps its text block and goes back to the single boundary 0.
  table->SetText(WideString(u"a b c d e f g h i j k l m n o p q r s t u v w x y z"));
  // The letters start at 0, 2 and so on to 50, and the end is 51, which makes 27 boundaries; the
  // array has to have grown for the capacity check below to show that clearing shrinks it.
  EXPECT_GT(table->GetBoundaries().Count(), 20);
  table->ClearText();
  EXPECT_EQ(table->GetBoundaries().Count(), 1);
  // One boundary's room, as the allocator rounds it.
  EXPECT_EQ(table->GetBoundaries().Capacity(),
            static_cast<int32>(MemoryRoundedBlockSize(sizeof(table->GetBoundaries()[0])) / sizeof(table->GetBoundaries()[0])));
  EXPECT_EQ(table->GetBoundaries()[0], 0);
  EXPECT_GT(table->GetText().Capacity(), 0);
}

}  // namespace
}  // namespace keel
