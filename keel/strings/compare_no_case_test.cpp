/*
 * Checks the case-insensitive comparisons with chosen examples and with all pairs of unit values
 * below 256, where an independent fold built on std::tolower supplies the expected difference. The
 * table-based functions must return that exact difference, while AsciiCompareNoCase is held to its
 * sign. Further tests cover mixed unit widths, the id-and-name key, and the truncation and
 * termination of FixedTextBuffer.
 */
#include "keel/strings/compare_no_case.h"

#include <gtest/gtest.h>

#include <cctype>

#include "keel/strings/fixed_text_buffer.h"

namespace keel {
namespace {

// Reduces a result to -1, 0 or 1, for comparing functions that agree on the order but not on the
// size of the difference.
int32 Sign(int32 v) { return (v > 0) - (v < 0); }

TEST(CompareNoCaseTest, LettersFoldAndOtherUnitsCompareAsUnsignedValues) {
  EXPECT_EQ(StringCompareNoCase(u"ABC", u"abc"), 0);
  EXPECT_LT(StringCompareNoCase(u"abc", u"abd"), 0);
  // The terminator takes part as 0, so this returns 0 - 'c' = -99.
  EXPECT_LT(StringCompareNoCase(u"ab", u"abc"), 0);
  EXPECT_GT(StringCompareNoCase(u"abc", u"AB"), 0);
  // These are the Latin-1 capital and small a with diaeresis; being above 127 they stay unfolded
  // and give 196 - 228 = -32.
  EXPECT_EQ(StringCompareNoCase(u"\xC4", u"\xE4"), 0xC4 - 0xE4);
  EXPECT_EQ(StringCompareNoCase(u"\xFFFF", u"a"), 0xFFFF - 'a');
  EXPECT_EQ(StringCompareNoCase(u"", u""), 0);
  EXPECT_EQ(StringCompareNoCaseN(u"abcX", u"ABCY", 3), 0);
  EXPECT_NE(StringCompareNoCaseN(u"abcX", u"ABCY", 4), 0);
  EXPECT_EQ(StringCompareNoCaseN(u"x", u"y", 0), 0);
  EXPECT_EQ(StringCompareNoCaseN(u"ab", u"AB", 100), 0);  // stops at the terminators
  // Letters fold to lower case, so '_' orders before every letter.
  EXPECT_LT(StringCompareNoCase(u"_", u"A"), 0);
  // '_' is 95, between 'A' (65) and 'a' (97), so folding to upper case instead would turn both of
  // these results positive.
  EXPECT_LT(StringCompareNoCase(u"_", u"a"), 0);
}

TEST(CompareNoCaseTest, EveryPairOfUnitsBelow256MatchesAReferenceFold) {
  auto fold = [](uint32 u) { return u < 128 ? uint32(std::tolower(int(u))) : u; };
  for (uint32 x = 0; x < 256; ++x) {
    for (uint32 y = 0; y < 256; ++y) {
      // The 'z' after the tested unit makes the comparison go on when the first units fold alike;
      // it must then match 'z' and the terminators to return 0. For a pair of zeros it must stop
      // before the 'z'.
      const char16 a[] = {char16(x), u'z', 0};
      const char16 b[] = {char16(y), u'z', 0};
      // A unit of 128 or more is compared raw, against the other raw unit.
      const int32 expected = (x >= 128 || y >= 128) ? int32(x) - int32(y)
                                                    : int32(fold(x)) - int32(fold(y));
      ASSERT_EQ(StringCompareNoCase(a, b), expected) << x << " " << y;
      ASSERT_EQ(StringCompareNoCaseN(a, b, 1), expected) << x << " " << y;
      const char8 na[] = {char8(x), 'z', 0};
      const char8 nb[] = {char8(y), 'z', 0};
      ASSERT_EQ(TextCompareNoCase(na, nb), expected);
      ASSERT_EQ(TextCompareNoCase(na, b), expected);
      ASSERT_EQ(TextCompareNoCase(a, nb), expected);
      ASSERT_EQ(TextCompareNoCaseN(na, b, 2), expected);
      // Only signs are compared because the sizes can differ: for 'A' against 0x80 the expected
      // value is -63, but this function returns 97 - 128 = -31.
      ASSERT_EQ(Sign(AsciiCompareNoCase(a, b)), Sign(expected));
      ASSERT_EQ(Sign(AsciiCompareNoCase(na, nb)), Sign(expected));
    }
  }
}

TEST(CompareNoCaseTest, MixedWidthsCompareUnitValues) {
  const char8 narrow[] = {char8(0xE9), 'x', 0};
  // The first units match only if the 8-bit 0xE9 is zero-extended; sign extension would end the
  // comparison there instead of at 'x' against 'y'.
  EXPECT_EQ(TextCompareNoCase(narrow, u"\xE9y"), 'x' - 'y');
  EXPECT_EQ(TextCompareNoCase(u"\xE9Y", narrow), 'y' - 'x');
  EXPECT_EQ(TextCompareNoCase(U"Hello", "hELLO"), 0);
  EXPECT_EQ(TextCompareNoCase("hello", U"HELLO"), 0);
  EXPECT_EQ(TextCompareNoCase(U"a\U0010FFFF", U"A\U0010FFFF"), 0);
  const char32_t big[] = {0xFFFFFFFF, 0};
  EXPECT_GT(TextCompareNoCase(big, U"a"), 0);  // the sign survives a huge difference
  EXPECT_LT(TextCompareNoCase(U"a", big), 0);
  EXPECT_EQ(TextCompareNoCaseN("abcX", "ABCY", 3), 0);
  EXPECT_EQ(TextCompareNoCaseN(u"abcX", "ABCY", 3), 0);
}

TEST(CompareNoCaseTest, IdAndNameKeysNeedTheSameNumberAndTheSameNameInAnyCase) {
  const struct {
    IdAndName a;
    IdAndName b;
    bool equal;
  } cases[] = {
      {{3, u"Door"}, {3, u"dOOR"}, true},
      {{3, u"Door"}, {4, u"Door"}, false},
      {{3, u"Door"}, {3, u"Doors"}, false},
      {{0, u""}, {0, u""}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IdAndNameEquals(c.a, c.b), c.equal);
    // The swapped call checks that equality does not depend on the order of the arguments.
    EXPECT_EQ(IdAndNameEquals(c.b, c.a), c.equal);
  }
}

TEST(FixedTextBufferTest, AssignAlwaysKeepsTheTerminator) {
  std::u16string source(300, u's');
  FixedTextBuffer<char16, 256> wide;
  wide.Assign(source.c_str());
  // Of the 300 source units 255 are kept, since the last of the 256 places holds the terminator.
  EXPECT_EQ(std::u16string(wide.units), std::u16string(255, u's'));
  wide.Assign(u"ab");
  EXPECT_EQ(std::u16string(wide.units), u"ab");
  EXPECT_EQ(wide.units[2], 0);
  EXPECT_EQ(wide.units[255], 0);

  FixedTextBuffer<char8, 64> narrow;
  const std::string longNarrow(100, 'n');
  narrow.Assign(longNarrow.c_str());
  EXPECT_EQ(std::string(narrow.units), std::string(63, 'n'));
  narrow.Assign("");
  EXPECT_EQ(narrow.units[0], 0);
  EXPECT_EQ(narrow.units[63], 0);
}

}  // namespace
}  // namespace keel
