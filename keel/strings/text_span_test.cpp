/*
 * Checks how spans are built, sliced and shortened. One table drives the clamped slices, each in
 * its copying and its in-place form; the unchecked calls get only counts that fit, since they do
 * no clamping.
 */
#include "keel/strings/text_span.h"
#include "keel/strings/text_testing.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace keel {
namespace {

TEST(TextSpanTest, SlicesAreClampedToTheSpan) {
  const TextSpan span(u"abcdef");
  EXPECT_EQ(span.length, 6);
  struct Case {
    int32 n;
    const char16* left;
    const char16* dropLast;
    const char16* right;
    const char16* dropFirst;
  };
  // For n = 9, DropLast clamps 6 - 9 = -3 to 0; for n = -1 it clamps 7 to 6. INT_MIN needs the
  // 64-bit subtraction, because 6 + 2147483648 does not fit in an int32.
  const Case cases[] = {{2, u"ab", u"abcd", u"ef", u"cdef"},
                        {0, u"", u"abcdef", u"", u"abcdef"},
                        {-1, u"", u"abcdef", u"", u"abcdef"},
                        {9, u"abcdef", u"", u"abcdef", u""},
                        {INT_MIN, u"", u"abcdef", u"", u"abcdef"},
                        {INT_MAX, u"abcdef", u"", u"abcdef", u""}};
  for (const Case& c : cases) {
    EXPECT_EQ(Text(span.Left(c.n)), c.left) << c.n;
    EXPECT_EQ(Text(span.DropLast(c.n)), c.dropLast) << c.n;
    EXPECT_EQ(Text(span.Right(c.n)), c.right) << c.n;
    EXPECT_EQ(Text(span.DropFirst(c.n)), c.dropFirst) << c.n;
    // An in-place call changes the span itself, so inPlace is set back to the whole span before
    // the next one.
    TextSpan inPlace = span;
    inPlace.DropFirstInPlace(c.n);
    EXPECT_EQ(Text(inPlace), c.dropFirst);
    inPlace = span;
    inPlace.RightInPlace(c.n);
    EXPECT_EQ(Text(inPlace), c.right);
    inPlace = span;
    inPlace.LeftInPlace(c.n);
    EXPECT_EQ(Text(inPlace), c.left);
    inPlace = span;
    inPlace.DropLastInPlace(c.n);
    EXPECT_EQ(Text(inPlace), c.dropLast);
  }
  EXPECT_EQ(span.Right(2).data, span.data + 4);
}

TEST(TextSpanTest, UncheckedSkipsAnswerTheBytesPassedOver) {
  TextSpan wide(u"abcdef");
  EXPECT_EQ(wide.SkipUnchecked(2), 4);
  wide.ShortenUnchecked(1);
  EXPECT_EQ(std::u16string(wide.data, size_t(wide.length)), u"cde");
  NarrowTextSpan narrow("abcdef");
  EXPECT_EQ(narrow.SkipUnchecked(3), 3);
  narrow.ShortenUnchecked(3);
  EXPECT_EQ(narrow.length, 0);
  // The span is empty, but data still points into the literal, so this unit can be read.
  EXPECT_EQ(*narrow.data, 'd');
}

TEST(TextSpanTest, NarrowSpansAndNullTexts) {
  const NarrowTextSpan narrow("hello");
  EXPECT_EQ(narrow.length, 5);
  EXPECT_EQ(Text(narrow.DropFirst(1).Left(3)), "ell");
  const TextSpan none(static_cast<const char16*>(nullptr));
  EXPECT_EQ(none.data, nullptr);
  EXPECT_EQ(none.length, 0);
  const TextSpan defaulted;
  EXPECT_EQ(defaulted.data, nullptr);
  // The count is clamped to 0, so the null data is moved by 0 units.
  EXPECT_EQ(defaulted.Right(3).length, 0);
}

}  // namespace
}  // namespace keel
