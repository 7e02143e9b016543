/*
 * Checks how WideString builds, cuts, copies, assigns, grows, edits and compares text, and above
 * all what happens to its block. Two states of emptiness run through the tests: no block with
 * count 0, and a block holding only a terminator with count 1; both read as empty text, but many
 * operations end in one particular state. Block rounding is off, so capacities are exact and
 * include the terminator. Addresses are compared to tell a reused block from a new one, and
 * ScopedCheckThrows turns failed checks into exceptions for the rest of its scope.
 */
#include "keel/strings/wide_string.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "keel/base/check_testing.h"
#include "keel/containers/internal/block_rounding.h"

namespace keel {
namespace {

// Takes the length from Len instead of stopping at a zero, so that a stray or embedded zero shows
// up in a comparison.
std::u16string Text(const WideString& s) { return std::u16string(s.Chars(), size_t(s.Len())); }

// Exact capacities: the allocator's rounding is switched off for these tests.
class WideStringTest : public ::testing::Test {
 protected:
  internal::ScopedBlockRounding rounding_{&internal::RoundNothing};
};

// Fixes which constructors give no block at all and which give a lone terminator: a fill of 0
// units has count 1, while null, "", a zero unit and a length of 0 or less have count 0.
TEST_F(WideStringTest, CountIncludesTheTerminatorAndEmptyStringsNeedNoBlock) {
  WideString s;
  EXPECT_EQ(s.Count(), 0);
  EXPECT_EQ(s.Data(), nullptr);
  // Chars gives readable, terminated text even without a block, whereas Data is null then.
  ASSERT_NE(s.Chars(), nullptr);
  EXPECT_EQ(s.Chars()[0], 0);
  // Appending nothing must not allocate just to hold a terminator.
  s.AppendUnits(u"xyz", 0);
  EXPECT_EQ(s.Count(), 0);
  EXPECT_EQ(s.Data(), nullptr);
  s.AppendUnits(u"abc", 3);
  EXPECT_EQ(s.Count(), 4);
  EXPECT_EQ(s.Len(), 3);
  EXPECT_EQ(s.Chars()[3], 0);

  const WideString lone(0, u'x');
  EXPECT_EQ(lone.Count(), 1);
  EXPECT_TRUE(lone.IsEmpty());
  EXPECT_EQ(lone.Len(), 0);
  EXPECT_TRUE(WideString::Equals(lone, WideString(), false));
  EXPECT_TRUE(WideString::Equals(WideString(), lone, true));
  EXPECT_EQ(Text(WideString(3, u'x')), u"xxx");
  EXPECT_EQ(WideString(3, u'x').Count(), 4);
  EXPECT_EQ(WideString(u'\0').Count(), 0);
  EXPECT_EQ(WideString(u'q').Count(), 2);
  EXPECT_EQ(WideString(u'q').Capacity(), 2);
  EXPECT_EQ(WideString(static_cast<const char16*>(nullptr)).Count(), 0);
  EXPECT_EQ(WideString(u"").Count(), 0);
  EXPECT_EQ(WideString(u"abc", 0).Count(), 0);
  EXPECT_EQ(WideString(u"abc", -2).Count(), 0);
  // Two units and the terminator: the block is sized by the given length, not by the whole
  // literal.
  EXPECT_EQ(WideString(u"abcdef", 2).Capacity(), 3);
}

// The terminator counts as a unit that can be copied. Ten units from position 1 of "abc" give b, c
// and the zero, so 3; one unit from position 3 gives just the zero; starting at 4 or later gives
// none.
TEST_F(WideStringTest, CopyOutTakesTheTerminatorWhenTheRangeReachesIt) {
  const WideString text(u"abc");
  struct Case {
    int32 maxUnits;
    int32 start;
    std::u16string copied;
  };
  for (const Case& c : {Case{2, 0, u"ab"}, Case{10, 1, std::u16string(u"bc\0", 3)},
                        Case{1, 3, std::u16string(1, u'\0')}, Case{5, 4, u""}, Case{0, 0, u""},
                        Case{3, 9, u""}}) {
    // Filled with x, so that the check of out[n] shows a write beyond the returned count.
    char16 out[8] = {u'x', u'x', u'x', u'x', u'x', u'x', u'x', u'x'};
    const int32 n = text.CopyOut(out, c.maxUnits, c.start);
    EXPECT_EQ(std::u16string(out, size_t(n)), c.copied) << c.maxUnits << " from " << c.start;
    EXPECT_EQ(out[n], u'x');
  }
  char16 none[1] = {u'x'};
  // Without a block there is no terminator to copy, so the count is 0 and not 1.
  EXPECT_EQ(WideString().CopyOut(none, 1, 0), 0);
  ScopedCheckThrows throws;
  EXPECT_THROW(text.CopyOut(none, 1, -1), CheckFailedError);
}

TEST_F(WideStringTest, ElementAccessStopsBeforeTheTerminator) {
  WideString text(u"abc");
  text[1] = u'X';
  const WideString& view = text;
  EXPECT_EQ(view[0], u'a');
  EXPECT_EQ(view[1], u'X');
  EXPECT_EQ(view[2], u'c');
  ScopedCheckThrows throws;
  // For "abc" index 3 is the terminator and 4 lies past it; both are refused, as is -1.
  for (int32 index : {-1, 3, 4}) {
    EXPECT_THROW(text[index], CheckFailedError) << index;
    EXPECT_THROW(view[index], CheckFailedError) << index;
  }
  EXPECT_THROW(WideString()[0], CheckFailedError);
  EXPECT_THROW(WideString(0, u'x')[0], CheckFailedError);  // a lone terminator
}

// Each narrow byte above the ASCII range turns into one question mark, whether it comes from a
// constructor, a single append or a run of bytes.
TEST_F(WideStringTest, NarrowTextBecomesQuestionMarksOutsideAscii) {
  EXPECT_EQ(Text(WideString("caf\xE9!")), u"caf?!");
  EXPECT_EQ(WideString(static_cast<const char8*>(nullptr)).Count(), 0);
  WideString s;
  // The two zeros, narrow and wide, add nothing, so no terminator ends up in the middle of the
  // text.
  s.AppendChar(char8(0xE9)).AppendChar('a').AppendChar(char8(0)).AppendChar(u'\0');
  s.AppendChar(u'\x20AC');
  EXPECT_EQ(Text(s), u"?a\x20AC");
  s.AppendNarrow("x\xFFy", 3);
  EXPECT_EQ(Text(s), u"?a\x20ACx?y");
}

// Includes INT_MIN, whose magnitude doesn't fit an int32, so digits can't be had by simply
// negating the value.
TEST_F(WideStringTest, AppendIntWritesDecimalText) {
  const std::pair<int32, std::u16string> cases[] = {
      {0, u"0"}, {7, u"7"}, {-7, u"-7"}, {1234567890, u"1234567890"},
      {INT_MAX, u"2147483647"}, {INT_MIN, u"-2147483648"}, {-10, u"-10"}};
  for (const auto& [value, text] : cases) {
    // Starts from "=", so that the number is shown to be appended and not to replace the text.
    WideString s(u"=");
    s.AppendInt(value);
    EXPECT_EQ(Text(s), u"=" + text);
  }
}

// Shared by the tests of the single-count cuts, which read only a, and of Mid, which uses a as the
// start and b as the count and leaves name empty.
struct CutCase {
  const char* name;
  int32 a;
  int32 b;
  std::u16string expected;
};

// Every cut in its three forms: a copy, a temporary and in place, with the same result.
TEST_F(WideStringTest, CutsAreClampedAndTheirThreeFormsAgree) {
  using Copy = WideString (WideString::*)(int32) const&;
  using Temp = WideString (WideString::*)(int32)&&;
  using Place = void (WideString::*)(int32, bool);
  // The copying and moving forms share one name; the ref-qualified pointer types above choose the
  // overload for each member.
  struct Op {
    const char* name;
    Copy copy;
    Temp temp;
    Place place;
  };
  const Op ops[] = {
      {"Left", &WideString::Left, &WideString::Left, &WideString::LeftInPlace},
      {"DropLast", &WideString::DropLast, &WideString::DropLast, &WideString::DropLastInPlace},
      {"Right", &WideString::Right, &WideString::Right, &WideString::RightInPlace},
      {"DropFirst", &WideString::DropFirst, &WideString::DropFirst, &WideString::DropFirstInPlace},
  };
  // Negative counts act as 0: Left gives nothing, DropLast the whole text. INT_MIN is there
  // because 10 - INT_MIN doesn't fit an int32, so clamping can't come after a plain subtraction.
  const CutCase cases[] = {
      {"Left", 4, 0, u"abcd"},     {"Left", 10, 0, u"abcdefghij"}, {"Left", 20, 0, u"abcdefghij"},
      {"Left", 0, 0, u""},         {"Left", -1, 0, u""},           {"Left", INT_MIN, 0, u""},
      {"DropLast", 4, 0, u"abcdef"}, {"DropLast", 10, 0, u""},     {"DropLast", 20, 0, u""},
      {"DropLast", 0, 0, u"abcdefghij"}, {"DropLast", -5, 0, u"abcdefghij"},
      {"DropLast", INT_MIN, 0, u"abcdefghij"},
      {"Right", 4, 0, u"ghij"},    {"Right", 20, 0, u"abcdefghij"}, {"Right", 0, 0, u""},
      {"Right", -3, 0, u""},       {"DropFirst", 4, 0, u"efghij"}, {"DropFirst", 10, 0, u""},
      {"DropFirst", 20, 0, u""},   {"DropFirst", -1, 0, u"abcdefghij"},
      {"DropFirst", INT_MIN, 0, u"abcdefghij"},
  };
  const WideString base(u"abcdefghij");
  for (const CutCase& c : cases) {
    for (const Op& op : ops) {
      // Each case names its operation, and only the entry of that name runs it.
      if (std::string(op.name) != c.name) continue;
      EXPECT_EQ(Text((base.*op.copy)(c.a)), c.expected) << c.name << " " << c.a;
      WideString temporary(base);
      const char16* block = temporary.Data();
      // The base has to be an rvalue for the moving overload to be chosen.
      const WideString moved = (std::move(temporary).*op.temp)(c.a);
      EXPECT_EQ(Text(moved), c.expected) << c.name << " " << c.a;
      EXPECT_EQ(moved.Data(), block);  // the temporary's block is reused, never shrunk
      // The source gave up its block and reads as count 0, even where the cut kept all the text.
      EXPECT_EQ(temporary.Count(), 0);
      WideString place(base);
      (place.*op.place)(c.a, true);
      EXPECT_EQ(Text(place), c.expected) << c.name << " " << c.a;
    }
  }
}

// A negative start uses up part of the count: -3 with 5 covers the positions -3 to 1, of which
// only 0 and 1 exist, giving "ab". A start of 1 with INT_MAX would overflow if the two were just
// added.
TEST_F(WideStringTest, MidClampsWithoutOverflow) {
  const CutCase cases[] = {{"", 1, INT_MAX, u"bcdef"}, {"", 2, -1, u""},   {"", -3, 5, u"ab"},
                           {"", 2, 2, u"cd"},          {"", 6, 3, u""},    {"", 9, 3, u""},
                           {"", INT_MAX, INT_MAX, u""}, {"", INT_MIN, INT_MAX, u""},
                           {"", 0, 0, u""},            {"", 0, 6, u"abcdef"}};
  const WideString base(u"abcdef");
  for (const CutCase& c : cases) {
    EXPECT_EQ(Text(base.Mid(c.a, c.b)), c.expected) << c.a << " " << c.b;
    EXPECT_EQ(Text(WideString(base).Mid(c.a, c.b)), c.expected) << c.a << " " << c.b;
    WideString place(base);
    place.MidInPlace(c.a, c.b, true);
    EXPECT_EQ(Text(place), c.expected) << c.a << " " << c.b;
  }
}

// Shows when an in-place cut leaves the capacity alone, and that cutting everything leaves a
// terminator where there was a block but doesn't create one where there was none.
TEST_F(WideStringTest, InPlaceCutsFollowTheirBlockRules) {
  WideString s(u"abcdef");
  const int32 capacity = s.Capacity();
  s.MidInPlace(0, 2, true);
  EXPECT_EQ(Text(s), u"ab");
  EXPECT_EQ(s.Capacity(), capacity);  // starting at 0: no shrink at all

  WideString t(u"abc");
  t.DropLastInPlace(-5);
  EXPECT_EQ(Text(t), u"abc");
  t.DropFirstInPlace(10);
  // Dropping more than there is removes the three units but keeps the terminator.
  EXPECT_EQ(t.Count(), 1);
  EXPECT_TRUE(t.IsEmpty());

  WideString empty;
  empty.LeftInPlace(3);
  empty.MidInPlace(1, 2);
  empty.DropFirstInPlace(1);
  EXPECT_EQ(empty.Count(), 0);

  // A copy stops at an embedded zero; the units a, 0, b, c.
  const char16 units[] = {u'a', 0, u'b', u'c'};
  WideString embedded;
  embedded.AppendUnits(units, 4);
  EXPECT_EQ(embedded.Count(), 5);
  // The last two units lie after the zero and are copied whole; on the next line the range starts
  // at the zero itself, so the copy is empty.
  EXPECT_EQ(Text(embedded.Right(2)), u"bc");
  EXPECT_EQ(embedded.Right(3).Count(), 0);
}

TEST_F(WideStringTest, AssignmentFromTextFitsTheBlockAndMayAliasIt) {
  WideString s(u"abcdef");
  // The source lies inside the block that is being replaced, so its text has to be copied before
  // that block is freed or overwritten.
  s = s.Chars() + 2;  // a tail of the string's own block
  EXPECT_EQ(Text(s), u"cdef");
  EXPECT_EQ(s.Count(), 5);
  // Four units and the terminator: assigning from text refits the block, here down from 7.
  EXPECT_EQ(s.Capacity(), 5);
  s = s.Chars();
  EXPECT_EQ(Text(s), u"cdef");
  s = u"a much longer text than before";
  EXPECT_EQ(Text(s), u"a much longer text than before");
  EXPECT_EQ(s.Capacity(), s.Count());
  s = static_cast<const char16*>(nullptr);
  EXPECT_EQ(s.Count(), 0);
  EXPECT_EQ(s.Data(), nullptr);
  s = u"x";
  s = u"";
  // Assigning empty text frees the block, just as null does.
  EXPECT_EQ(s.Data(), nullptr);
}

// Text left in the unused room of the block after a cut is still this string's memory: the
// assignment must not refit the block before it copies the text.
TEST_F(WideStringTest, AssignmentFromTheUnusedRoomOfTheBlock) {
  for (const int32 keep : {0, 2, 6}) {
    WideString s(u"abcdefgh-ijklmnopqrstuvwxyz");
    const int32 capacity = s.Capacity();
    // The first 8 letters and the dash make 9 units, so room points at the i. The cuts below keep
    // 6 units at most and write their terminator before that point, which leaves this text intact.
    const char16* room = s.Chars() + 9;  // "ijkl...z", beyond the count once cut
    s.LeftInPlace(keep, false);
    // The cut was asked not to shrink; if the block had been refitted, room would point to freed
    // memory and the assignment would be meaningless.
    ASSERT_EQ(s.Capacity(), capacity);
    s = room;
    EXPECT_EQ(Text(s), u"ijklmnopqrstuvwxyz") << keep;
    EXPECT_EQ(s.Capacity(), s.Count());
  }
}

// Copy assignment copies into the existing block when the text fits, even if the source is empty,
// while move assignment replaces the block with that of the source.
TEST_F(WideStringTest, CopyAssignKeepsALargeEnoughBlockAndMoveTakesIt) {
  WideString big(u"0123456789");
  const char16* block = big.Data();
  big = WideString(u"ab");  // move: the old block goes
  EXPECT_EQ(Text(big), u"ab");
  WideString target(u"0123456789");
  block = target.Data();
  const WideString small(u"xy");
  target = small;
  EXPECT_EQ(Text(target), u"xy");
  // "xy" needs 3 of the 11 units, so the old block serves.
  EXPECT_EQ(target.Data(), block);
  target = WideString();
  EXPECT_EQ(target.Count(), 0);
  WideString keep(u"0123456789");
  block = keep.Data();
  const WideString empty;
  keep = empty;  // an empty source keeps the block
  EXPECT_EQ(keep.Count(), 0);
  EXPECT_EQ(keep.Data(), block);
  // With a count of 0 the kept block must still begin with a zero, since Chars may now point into
  // it.
  EXPECT_EQ(keep.Chars()[0], 0);
  WideString& alias = keep;
  // Assigns the string to itself through a reference; its emptied state must survive.
  keep = alias;
  EXPECT_EQ(keep.Count(), 0);
}

TEST_F(WideStringTest, AssignFreesGrowsExactlyAndShrinksByThePolicy) {
  WideString s(u"abc");
  // A source with only a terminator counts as empty, and Assign frees the block then, unlike the
  // copy assignment above.
  s.Assign(WideString(0, u'x'));
  EXPECT_EQ(s.Count(), 0);
  EXPECT_EQ(s.Data(), nullptr);
  s.Assign(WideString(u"hello"));
  EXPECT_EQ(Text(s), u"hello");
  // Grown from nothing to exactly five units and the terminator.
  EXPECT_EQ(s.Capacity(), 6);
  s.Assign(WideString(u"hi"));
  EXPECT_EQ(Text(s), u"hi");
  EXPECT_EQ(s.Count(), 3);
  s.Assign(s);
  EXPECT_EQ(Text(s), u"hi");
}

// The extra room is added to the text and its terminator: 3 + 10 + 1 = 14 for "abc", and 0 + 10 +
// 1 = 11 for an empty source. With no text and no extra room no block is made.
TEST_F(WideStringTest, ConstructionWithSlackReservesRoom) {
  const WideString source(u"abc");
  EXPECT_EQ(WideString(source, 10).Capacity(), 14);
  EXPECT_EQ(WideString(WideString(), 10).Capacity(), 11);  // one more for the terminator
  EXPECT_EQ(WideString(WideString(), 0).Capacity(), 0);
  WideString moving(u"abc");
  const char16* block = moving.Data();
  // Moving with no extra room hands over the block unchanged, so the address stays the same.
  const WideString moved(std::move(moving), 0);
  EXPECT_EQ(moved.Data(), block);
  EXPECT_EQ(moving.Count(), 0);
  EXPECT_EQ(WideString(WideString(u"abc"), 6).Capacity(), 10);
  EXPECT_EQ(WideString(WideString(), 6).Capacity(), 7);
  EXPECT_EQ(Text(WideString(source, 3)), u"abc");
}

// Sizes are given in units of text and the terminator is added on top, so Reserve(5) gives 6; a
// request for 0 allocates nothing.
TEST_F(WideStringTest, ReserveResetAndShrinkSizeTheBlockForTheTerminatorToo) {
  WideString s;
  s.Reserve(0);
  EXPECT_EQ(s.Data(), nullptr);
  s.Reserve(5);
  EXPECT_EQ(s.Capacity(), 6);
  s.Reserve(2);  // never shrinks
  EXPECT_EQ(s.Capacity(), 6);
  s = u"abcdefghij";
  const char16* block = s.Data();
  s.Reset(3);  // large enough already: the block stays and reads empty
  EXPECT_EQ(s.Data(), block);
  // The count is 0, not 1, although the block is still there; the zero in its first unit keeps
  // Data readable as text.
  EXPECT_EQ(s.Count(), 0);
  EXPECT_EQ(s.Data()[0], 0);
  EXPECT_EQ(Text(s), u"");
  // 20 units don't fit the block of 11, so it is replaced by one of 21.
  s.Reset(20);
  EXPECT_EQ(s.Capacity(), 21);
  WideString none;
  none.Reset(0);
  EXPECT_EQ(none.Data(), nullptr);

  WideString t(u"abc");
  t.Reserve(10);
  t.Shrink();
  EXPECT_EQ(t.Capacity(), 4);
  EXPECT_EQ(Text(t), u"abc");
  t.Reset();
  t.Shrink();
  // With a count of 0 there is not even a terminator to hold, so shrinking frees the whole block.
  EXPECT_EQ(t.Data(), nullptr);
}

TEST_F(WideStringTest, AppendsAndInsertsMayReadFromTheStringItself) {
  WideString s(u"abc");
  for (int32 i = 0; i < 6; ++i) s.AppendUnits(s.Chars(), s.Len());  // growth moves the block
  // Each of the six rounds doubles the text: 3 units become 192.
  EXPECT_EQ(s.Len(), 3 * 64);
  EXPECT_EQ(Text(s.Left(7)), u"abcabca");

  WideString t(u"abcdef");
  // Inserts "bcd" at position 2, inside the very range it is read from. Opening the gap moves c
  // and d but not b, so the source has to be followed in two pieces: "ab", "bcd", "cdef".
  t.InsertUnits(t.Chars() + 1, 3, 2);
  EXPECT_EQ(Text(t), u"abbcdcdef");
  WideString u(u"xy");
  // Inserting a string into itself: x, then the old "xy", then y.
  u.InsertString(1, u);
  EXPECT_EQ(Text(u), u"xxyy");
  u.InsertString(4, WideString(u"!"));
  u.InsertString(0, WideString());
  EXPECT_EQ(Text(u), u"xxyy!");
  u.InsertChar(0, u'<');
  // Position 6 equals the length by now, which is allowed and appends.
  u.InsertChar(6, u'>');
  // A zero unit isn't inserted, so the text stays whole.
  u.InsertChar(3, u'\0');
  EXPECT_EQ(Text(u), u"<xxyy!>");

  WideString empty;
  empty.InsertChar(0, u'c');
  // The first insertion into a string without a block has to add the terminator as well.
  EXPECT_EQ(empty.Count(), 2);
  WideString empty2;
  EXPECT_EQ(empty2.InsertUnits(u"ab", 2, 0), 0);
  EXPECT_EQ(Text(empty2), u"ab");
  EXPECT_EQ(empty2.Count(), 3);
}

TEST_F(WideStringTest, RemoveAtKeepsTheTerminatorAndShrinksOnRequest) {
  WideString s(u"abcdefgh");
  // Takes out c, d and e. The false keeps the capacity, and the text after the gap moves down
  // together with its terminator.
  s.RemoveAt(2, 3, false);
  EXPECT_EQ(Text(s), u"abfgh");
  s.RemoveAt(3, 2, false);
  EXPECT_EQ(Text(s), u"abf");
  EXPECT_EQ(s.Chars()[3], 0);
  s.RemoveAt(0, 0, true);
  // The 100 is cut to the two units that follow position 1.
  s.RemoveAtClamped(1, 100, true);
  EXPECT_EQ(Text(s), u"a");
  // A negative count removes nothing here, where RemoveAt treats it as an error.
  s.RemoveAtClamped(0, -4, true);
  EXPECT_EQ(Text(s), u"a");
  s.RemoveAt(0, 1, true);
  // Removing the last unit leaves the terminator in place.
  EXPECT_EQ(s.Count(), 1);
}

// Valid insert positions run from 0 to the length, and a removed range must lie wholly within the
// text. The terminator is not part of that range, so removing at 3 from "abc" fails.
TEST_F(WideStringTest, BadPositionsAndCountsAreCheckedErrors) {
  ScopedCheckThrows checks;
  WideString s(u"abc");
  EXPECT_THROW(s.InsertUnits(u"x", 1, 4), CheckFailedError);
  EXPECT_THROW(s.InsertUnits(u"x", 1, -1), CheckFailedError);
  EXPECT_THROW(s.InsertUnits(u"x", -1, 0), CheckFailedError);
  EXPECT_THROW(s.InsertUnits(nullptr, 1, 0), CheckFailedError);
  EXPECT_THROW(s.InsertChar(5, u'x'), CheckFailedError);
  EXPECT_THROW(s.RemoveAt(0, 4, true), CheckFailedError);
  EXPECT_THROW(s.RemoveAt(3, 1, true), CheckFailedError);
  EXPECT_THROW(s.RemoveAt(-1, 1, true), CheckFailedError);
  EXPECT_THROW(s.RemoveAt(1, -1, true), CheckFailedError);
  // 1 + INT_MAX overflows an int32, so this fails only if the range is checked without adding the
  // two.
  EXPECT_THROW(s.RemoveAt(1, INT_MAX, true), CheckFailedError);
  // Clamping applies to the count alone; a start beyond the length is still an error.
  EXPECT_THROW(s.RemoveAtClamped(4, 1, true), CheckFailedError);
  EXPECT_THROW(s.AppendUnits(u"x", -1), CheckFailedError);
  EXPECT_THROW(s.AppendNarrow("x", -1), CheckFailedError);
  EXPECT_THROW(WideString(-1, u'x'), CheckFailedError);
  // The checks come before any change, so the failed calls leave the text as it was.
  EXPECT_EQ(Text(s), u"abc");
  WideString empty;
  EXPECT_THROW(empty.RemoveAt(0, 1, true), CheckFailedError);
  // Position 1 lies past the end of a string without text, where only 0 is valid.
  EXPECT_THROW(empty.InsertUnits(u"x", 1, 1), CheckFailedError);
}

// The argument is the total width, not the number of spaces: "ab" padded to 5 gets three. A width
// not above the length, INT_MIN included, changes nothing.
TEST_F(WideStringTest, PaddingAndReversal) {
  EXPECT_EQ(Text(WideString(u"ab").PadLeft(5)), u"   ab");
  EXPECT_EQ(Text(WideString(u"ab").PadRight(1)), u"ab");
  EXPECT_EQ(Text(WideString(u"ab").PadLeft(INT_MIN)), u"ab");
  const WideString right = WideString(u"ab").PadRight(4);
  EXPECT_EQ(Text(right), u"ab  ");
  // Four units and the terminator, so the padding was allowed for in a single exact size.
  EXPECT_EQ(right.Capacity(), 5);
  EXPECT_EQ(Text(WideString().PadRight(2)), u"  ");
  EXPECT_EQ(Text(WideString().PadLeft(2)), u"  ");
  EXPECT_EQ(Text(WideString(u"abc").Reversed()), u"cba");
  WideString r(u"abcd");
  r.Reverse();
  EXPECT_EQ(Text(r), u"dcba");
  // The rvalue form; r holds "dcba" at this point, so reversing again gives back the first text.
  EXPECT_EQ(Text(std::move(r).Reversed()), u"abcd");
  WideString lone(0, u'x');
  lone.Reverse();
  // The terminator must not be swapped or lost when there is no text.
  EXPECT_EQ(lone.Count(), 1);
}

// The flag makes the comparison ignore case. Strings of different length differ whatever its
// value, even where one begins with the other.
TEST_F(WideStringTest, EqualsComparesCountsThenUnits) {
  EXPECT_TRUE(WideString::Equals(WideString(u"abc"), WideString(u"ABC"), true));
  EXPECT_FALSE(WideString::Equals(WideString(u"abc"), WideString(u"ABC"), false));
  EXPECT_TRUE(WideString::Equals(WideString(u"abc"), WideString(u"abc"), false));
  EXPECT_FALSE(WideString::Equals(WideString(u"abc"), WideString(u"abcd"), true));
  EXPECT_FALSE(WideString::Equals(WideString(u"a"), WideString(), true));
}

// Counts single-unit insertions, removals and replacements. "kitten" to "sitting" takes 3: k to s,
// e to i, and a g added. Case counts as a difference, and each accented letter here is one unit,
// so replacing two of them costs 2.
TEST_F(WideStringTest, LevenshteinDistanceCountsUnitEdits) {
  const struct {
    const char16* a;
    const char16* b;
    int32 distance;
  } cases[] = {
      {u"kitten", u"sitting", 3}, {u"flaw", u"lawn", 2},  {u"text", u"text", 0},
      {u"", u"abc", 3},           {u"abc", u"", 3},       {u"", u"", 0},
      {u"Case", u"case", 1},      {u"\u00e9t\u00e9", u"ete", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WideString::LevenshteinDistance(WideString(c.a), WideString(c.b)), c.distance);
    // The distance must not depend on the order of the arguments, which also puts the empty text
    // on either side.
    EXPECT_EQ(WideString::LevenshteinDistance(WideString(c.b), WideString(c.a)), c.distance);
  }
  // A lone terminator (count 1) is empty like a string without a block.
  EXPECT_EQ(WideString::LevenshteinDistance(WideString(0, u'x'), WideString(u"ab")), 2);
}

}  // namespace
}  // namespace keel
