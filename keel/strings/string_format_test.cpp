#include "keel/strings/string_format.h"

#include <gtest/gtest.h>

#include <string>

#include "keel/base/check_testing.h"

namespace keel {
namespace {

std::u16string Text(const WideString& s) { return std::u16string(s.Chars(), s.Len()); }

// The capacity a block sized exactly for n units gets.
int32 ExactCapacity(int32 n) {
  WideString probe;
  probe.Clear(n);
  return probe.Capacity();
}

TEST(StringFormatTest, FormatsTypedArgumentsWithWideStringsForPercentS) {
  const WideString name(u"keel");
  EXPECT_EQ(Text(StringFormat(u"%d %s %s %hs %5.1f", 5, name, u"lit", "narrow", 2.25)),
            u"5 keel lit narrow   2.2");
  EXPECT_EQ(Text(StringFormat(u"[%-6s]", WideString())), u"[      ]");
  EXPECT_TRUE(StringFormat(u"").IsEmpty());
  WideString text(u"count: ");
  text.AppendFormatted(u"%d of %d", 3, 4).AppendFormatted(u"!");
  EXPECT_EQ(Text(text), u"count: 3 of 4!");
}

TEST(StringFormatTest, SizesTheBlockFromTheReportedLength) {
  // 511 units fit the stack buffer; 512 go straight into the string's block. Either way the
  // block is sized exactly once, with no retry loop.
  for (int32 length : {1, 511, 512, 513, 5000, 100000}) {
    const WideString text = StringFormat(u"%*d", length, 7);
    ASSERT_EQ(text.Len(), length);
    EXPECT_EQ(text.Chars()[length - 1], u'7');
    EXPECT_EQ(text.Chars()[0], length == 1 ? u'7' : u' ');
    EXPECT_EQ(text.Chars()[length], 0);
    EXPECT_EQ(text.Capacity(), ExactCapacity(length + 1)) << length;
  }
}

TEST(StringFormatTest, AReservedBlockIsKept) {
  WideString text;
  text.Clear(2000);
  const int32 reserved = text.Capacity();
  text.AppendFormatted(u"%d", 5);
  text.AppendFormatted(u"%900d", 6);
  EXPECT_EQ(text.Len(), 901);
  EXPECT_EQ(text.Capacity(), reserved);
}

TEST(StringFormatTest, LongAppendsKeepWhatWasThere) {
  WideString text(u"head:");
  text.AppendFormatted(u"%s|%600d|%s", u"a", 1, u"tail");
  ASSERT_EQ(text.Len(), 5 + 2 + 600 + 5);
  EXPECT_EQ(Text(text).substr(0, 7), u"head:a|");
  EXPECT_EQ(Text(text).substr(text.Len() - 6), u"1|tail");
}

// A %s argument may be this string's own text: the long form must read it from a block that
// is still alive and unchanged, whether the string grows or has room reserved.
TEST(StringFormatTest, LongAppendsMayReadTheStringItself) {
  for (const int32 units : {600, 5000, 100000}) {
    for (const bool reserved : {false, true}) {
      WideString text;
      if (reserved) text.Clear(3 * units + 16);
      for (int32 i = 0; i < units; ++i) text.AppendChar(char16(u'a' + i % 26));
      const std::u16string before = Text(text);
      text.AppendFormatted(u"[%s]", text.Chars());
      // Compared as one truth value: the texts are too long to be worth printing.
      EXPECT_TRUE(Text(text) == before + u"[" + before + u"]")
          << units << (reserved ? " units, reserved" : " units");
    }
  }
  WideString empty;
  empty.Clear(1000);
  empty.AppendFormatted(u"%600d", 7);
  EXPECT_EQ(empty.Len(), 600);
}

TEST(StringFormatTest, AnEmbeddedZeroEndsTheText) {
  EXPECT_EQ(Text(StringFormat(u"ab%ccd", 0)), u"ab");
  const WideString longText = StringFormat(u"%600d%cafter", 1, 0);
  EXPECT_EQ(longText.Len(), 600);
  WideString appended(u"x");
  appended.AppendFormatted(u"%c%700d", 0, 1);
  EXPECT_EQ(Text(appended), u"x");
}

TEST(StringFormatTest, FormatErrorsAppendAFixedTextAndAreReported) {
  ScopedCheckThrows checks;
  EXPECT_EQ(Text(StringFormat(u"%n", 1)), u"<format error>");
  WideString text(u"x");
  text.AppendFormatted(u"%d %d", 1);  // an argument missing
  EXPECT_EQ(Text(text), u"x<format error>");
  EXPECT_EQ(ScopedCheckThrows::Ensures(), 2);
  // A mismatch is reported once and still formatted in full.
  EXPECT_EQ(Text(StringFormat(u"%d", int64{12345678901})), u"12345678901");
  EXPECT_EQ(ScopedCheckThrows::Ensures(), 3);
  // So is an argument that no conversion takes.
  EXPECT_EQ(Text(StringFormat(u"%d of", 1, 2)), u"1 of");
  WideString more(u"x");
  more.AppendFormatted(u"-", u"left over");
  EXPECT_EQ(Text(more), u"x-");
  EXPECT_EQ(ScopedCheckThrows::Ensures(), 5);
}

WideString FormatTwiceV(const char16* format, ...) {
  va_list args;
  va_start(args, format);
  WideString first = StringFormatV(format, args);
  WideString both = first;
  both.AppendFormattedV(format, args);  // the same list again
  va_end(args);
  return both;
}

TEST(StringFormatTest, VaListFormsRereadTheirArguments) {
  EXPECT_EQ(Text(FormatTwiceV(u"%d-%s;", 42, u"x")), u"42-x;42-x;");
  const WideString longText = FormatTwiceV(u"%700d", 9);  // two attempts each
  ASSERT_EQ(longText.Len(), 1400);
  EXPECT_EQ(longText.Chars()[699], u'9');
  EXPECT_EQ(longText.Chars()[1399], u'9');
}

}  // namespace
}  // namespace keel
