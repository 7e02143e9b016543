/*
 * Checks how spans cut out a middle part, find characters, match prefixes and suffixes, order and
 * trim, for UTF-16 and 8-bit units. The spans point into string literals; results are read as
 * copied units through Text, or as data and length where the position matters.
 */
#include <gtest/gtest.h>

#include <string>

#include "keel/strings/text_span.h"
#include "keel/strings/text_testing.h"

namespace keel {
namespace {

TEST(TextSpanSearchTest, MidComparesAsUnsigned) {
  const TextSpan span(u"abcde");
  EXPECT_EQ(Text(span.Mid(1, 3)), u"bcd");
  EXPECT_EQ(Text(span.Mid(3, 99)), u"de");
  // A count of -1 becomes 4294967295, so min(4294967295, 5 - 1) leaves the 4 units after the
  // start.
  EXPECT_EQ(Text(span.Mid(1, uint32(-1))), u"bcde");
  // The start is cut to 5 and no units remain; data then points at the literal's terminator and is
  // not null.
  const TextSpan end = span.Mid(uint32(-1), 3);
  EXPECT_EQ(end.length, 0);
  EXPECT_EQ(end.data, span.data + 5);
  EXPECT_EQ(Text(NarrowTextSpan("abc").Mid(2, 5)), "c");
}

TEST(TextSpanSearchTest, CharactersAndAffixes) {
  const TextSpan span(u"a/b/c");
  int32 at = 99;
  EXPECT_TRUE(span.FindChar(u'/', &at));
  EXPECT_EQ(at, 1);
  EXPECT_TRUE(span.FindLastChar(u'/', &at));
  EXPECT_EQ(at, 3);
  EXPECT_FALSE(span.FindChar(u'x', &at));
  EXPECT_EQ(at, -1);
  EXPECT_FALSE(span.FindLastChar(u'x', &at));
  EXPECT_EQ(at, -1);
  EXPECT_TRUE(span.StartsWithChar(u'a'));
  EXPECT_TRUE(span.EndsWithChar(u'c'));
  // A default span has null data, so the length must be tested before data[0] is read.
  EXPECT_FALSE(TextSpan().StartsWithChar(0));
  EXPECT_FALSE(TextSpan().EndsWithChar(0));

  EXPECT_TRUE(span.StartsWith(TextSpan(u"A/"), true));
  EXPECT_FALSE(span.StartsWith(TextSpan(u"A/"), false));
  EXPECT_TRUE(span.StartsWith(TextSpan(), false));
  EXPECT_FALSE(span.StartsWith(TextSpan(u"a/b/c/"), false));
  // Without the test for a negative length this would match, as CompareN takes any n <= 0 as
  // equal.
  EXPECT_FALSE(span.StartsWith(TextSpan(u"a", -1), false));
  EXPECT_TRUE(span.EndsWith(TextSpan(u"B/C"), true));
  EXPECT_FALSE(span.EndsWith(TextSpan(u"B/C"), false));
  // Six units against five: the length test must come first, or the comparison would start at data
  // - 1.
  EXPECT_FALSE(span.EndsWith(TextSpan(u"xa/b/c"), true));
  // Spans of a longer text compare only their own units.
  EXPECT_TRUE(TextSpan(u"abcdef", 3).Equals(TextSpan(u"ABCxyz", 3), true));
  EXPECT_FALSE(TextSpan(u"abc", 3).Equals(TextSpan(u"abc", 2), false));

  const NarrowTextSpan narrow("Key=Value");
  EXPECT_TRUE(narrow.StartsWith(NarrowTextSpan("KEY"), true));
  EXPECT_FALSE(narrow.StartsWith(NarrowTextSpan("KEY"), false));
  EXPECT_TRUE(narrow.EndsWith(NarrowTextSpan("value"), true));
  EXPECT_TRUE(narrow.FindChar('=', &at));
  EXPECT_EQ(at, 3);
}

TEST(TextSpanSearchTest, CompareOrdersPrefixesFirst) {
  // The two shared units are equal, so the lengths decide and the result is exactly -1; where
  // units differ, only the sign is tested.
  EXPECT_EQ(TextSpan(u"ab").Compare(TextSpan(u"abc"), false), -1);
  EXPECT_EQ(TextSpan(u"abc").Compare(TextSpan(u"ab"), false), 1);
  EXPECT_EQ(TextSpan(u"abc").Compare(TextSpan(u"ABC"), true), 0);
  EXPECT_GT(TextSpan(u"abc").Compare(TextSpan(u"ABC"), false), 0);
  EXPECT_LT(TextSpan(u"abc").Compare(TextSpan(u"abd"), false), 0);
  EXPECT_EQ(TextSpan().Compare(TextSpan(), false), 0);
  EXPECT_EQ(NarrowTextSpan("ab").Compare(NarrowTextSpan("abc"), true), -1);
  EXPECT_LT(NarrowTextSpan("abc").Compare(NarrowTextSpan("ABD"), true), 0);
  // Units order as unsigned values in both widths.
  EXPECT_GT(NarrowTextSpan("\xe9").Compare(NarrowTextSpan("a"), false), 0);
  EXPECT_GT(TextSpan(u"\u00e9").Compare(TextSpan(u"a"), false), 0);
}

TEST(TextSpanSearchTest, Trims) {
  const TextSpan wide(u"\u3000\t x y\u00a0\n");
  EXPECT_EQ(Text(wide.TrimStart()), u"x y\u00a0\n");
  EXPECT_EQ(Text(wide.TrimEnd()), u"\u3000\t x y");
  EXPECT_EQ(Text(wide.Trim()), u"x y");
  TextSpan inPlace = wide;
  inPlace.TrimInPlace();
  EXPECT_EQ(inPlace.data, wide.data + 3);
  inPlace = wide;
  inPlace.TrimStartInPlace();
  EXPECT_EQ(Text(inPlace), u"x y\u00a0\n");
  inPlace = wide;
  inPlace.TrimEndInPlace();
  EXPECT_EQ(Text(inPlace), u"\u3000\t x y");
  // TrimStart uses up all three units, so TrimEnd gets length 0 and reads nothing.
  EXPECT_EQ(TextSpan(u"   ").Trim().length, 0);
  // 8-bit spans use the C locale's set: 0xA0 is no white space there.
  EXPECT_EQ(Text(NarrowTextSpan("\v\f\r x \xa0").Trim()), "x \xa0");
  EXPECT_EQ(NarrowTextSpan().Trim().length, 0);
}

}  // namespace
}  // namespace keel
