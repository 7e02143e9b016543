/*
 * Checks the zero-terminated UTF-16 functions with small literals whose answers can be read off by
 * eye. Comparisons are mostly reduced to their sign, and searches are checked as offsets from the
 * start of the text, so a right unit at the wrong place fails.
 */
#include "keel/base/text_functions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace keel {
namespace {

// Gives -1, 0 or 1, so the table needn't spell out unit differences.
int32 Sign(int32 v) { return (v > 0) - (v < 0); }

TEST(TextFunctionsTest, LengthStopsAtTheFirstZeroOrTheBound) {
  EXPECT_EQ(TextLength(u""), 0u);
  EXPECT_EQ(TextLength(u"abc"), 3u);
  const char16 embedded[] = {u'a', 0, u'b', 0};
  EXPECT_EQ(TextLength(embedded), 1u);
  // The bounded form reads no further than its bound: this array has no terminator.
  const char16 unterminated[3] = {u'x', u'y', u'z'};
  EXPECT_EQ(TextLengthBounded(unterminated, 3), 3u);
  EXPECT_EQ(TextLengthBounded(u"abc", 10), 3u);
  EXPECT_EQ(TextLengthBounded(u"abc", 0), 0u);
}

TEST(TextFunctionsTest, CompareOrdersUnitsAsUnsignedValues) {
  // Whole and limited are the expected signs without and with the bound n.
  struct Case {
    const char16* a;
    const char16* b;
    uint64 n;
    int32 whole;
    int32 limited;
  };
  const Case cases[] = {
      {u"abc", u"abc", 3, 0, 0},        {u"abc", u"abd", 3, -1, -1},
      {u"ab", u"abc", 3, -1, -1},       {u"abcX", u"abcY", 3, -1, 0},
      {u"\xFFFF", u"a", 1, 1, 1},       {u"", u"", 0, 0, 0},
      {u"a", u"b", 0, -1, 0},           {u"ABC", u"abc", 5, -1, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sign(TextCompare(c.a, c.b)), c.whole);
    EXPECT_EQ(Sign(TextCompareN(c.a, c.b, c.n)), c.limited);
  }
  // The exact difference, 65438, is positive only if units are widened as unsigned values.
  EXPECT_EQ(TextCompare(u"\xFFFF", u"a"), 0xFFFF - 'a');
}

TEST(TextFunctionsTest, BoundedCopyPadsWithZerosAndNeverWritesPastN) {
  char16 buffer[8];
  for (char16& c : buffer) c = u'#';
  TextCopyN(buffer, u"ab", 5);
  // The explicit length of 8 keeps the zeros and the untouched '#' units in the comparison.
  EXPECT_EQ(std::u16string(buffer, 8), std::u16string(u"ab\0\0\0###", 8));
  for (char16& c : buffer) c = u'#';
  TextCopyN(buffer, u"abcdefgh", 4);
  EXPECT_EQ(std::u16string(buffer, 8), u"abcd####");  // not terminated when the source is long
}

TEST(TextFunctionsTest, SearchFindsUnitsSetsAndTexts) {
  const char16* text = u"a/b/c";
  EXPECT_EQ(TextFindUnit(text, u'/'), text + 1);
  EXPECT_EQ(TextFindLastUnit(text, u'/'), text + 3);
  EXPECT_EQ(TextFindUnit(text, u'x'), nullptr);
  EXPECT_EQ(TextFindLastUnit(text, u'x'), nullptr);
  EXPECT_EQ(TextFindUnit(text, 0), text + 5);
  EXPECT_EQ(TextFindAnyOf(text, u"cb"), text + 2);
  EXPECT_EQ(TextFindAnyOf(text, u"xyz"), nullptr);
  EXPECT_EQ(TextFindAnyOf(text, u""), nullptr);
  EXPECT_EQ(TextFindText(text, u"b/c"), text + 2);
  EXPECT_EQ(TextFindText(text, u""), text);
  EXPECT_EQ(TextFindText(text, u"c/"), nullptr);
  const char16* aab = u"aaab";
  // The try at 0 fails on its third unit, and the search must resume at 1, not after the units
  // already matched.
  EXPECT_EQ(TextFindText(aab, u"aab"), aab + 1);
}

}  // namespace
}  // namespace keel
