/*
 * Feeds literal texts straight to the configuration text readers, with no store or file involved.
 * The inputs sit at the edges: absent fields, unclosed quotes, zero units inside a text, numbers
 * outside a byte. Results pass through Units so that they compare with standard strings.
 */
#include "keel/config/config_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keel/config/config_testing.h"

namespace keel {
namespace {

TEST(ConfigWordsTest, NamedFields) {
  struct Case {
    const char16* text;
    const char16* field;
    bool found;
    float value;
  };
  // In "(MaxX=3,X=4)" the X of MaxX follows a letter, so that match is passed over and the later
  // field gives 4.
  const Case cases[] = {
      {u"(X=1.5,Y=2)", u"X", true, 1.5f},   {u"(X=1.5,Y=2)", u"y", true, 2.0f},
      {u"(MaxX=3,X=4)", u"X", true, 4.0f},  {u"(X = 7)", u"X", true, 7.0f},
      {u"(X=abc)", u"X", true, 0.0f},       {u"(Y=1)", u"X", false, -1.0f},
      {u"", u"X", false, -1.0f},            {u"X=5", u"X", true, 5.0f},
  };
  for (const Case& c : cases) {
    // Starting from -1 tells an absent field, which must leave the value alone, from one found
    // without a number, which reads as 0.
    float value = -1.0f;
    EXPECT_EQ(ParseNamedFloat(c.text, c.field, &value), c.found) << Units(WideString(c.text)).size();
    EXPECT_EQ(value, c.value);
  }
  uint8 byte = 1;
  EXPECT_TRUE(ParseNamedUint8(u"(R=300)", u"R", &byte));
  EXPECT_EQ(byte, 255);
  EXPECT_TRUE(ParseNamedUint8(u"(R=-4)", u"R", &byte));
  EXPECT_EQ(byte, 0);
}

// Lines run to the text's length; CR LF, LF, CR and a zero unit each end one line.
TEST(ConfigWordsTest, LogicalLinesRunToTheTextsLength) {
  using namespace std::string_literals;
  // The s suffix keeps the length, so the zero units stay part of the text; the first zero ends
  // "d" and the second ends an empty line of its own.
  const std::u16string text = u"a\r\nb\nc\rd\0\0e\r\n\0f"s;
  const char16* cursor = text.data();
  const char16* const end = text.data() + text.size();
  std::vector<std::u16string> lines;
  WideString line;
  while (cursor < end) {
    ReadLogicalLine(&cursor, end, line);
    lines.push_back(Units(line));
  }
  EXPECT_EQ(lines, (std::vector<std::u16string>{u"a", u"b", u"c", u"d", u"", u"e", u"", u"f"}));
  EXPECT_EQ(cursor, end);
  ReadLogicalLine(&cursor, end, line);  // nothing is read past the end
  EXPECT_TRUE(line.IsEmpty());
  EXPECT_EQ(cursor, end);
}

TEST(ConfigWordsTest, QuotedTextAndBytes) {
  EXPECT_TRUE(IsQuotedText(WideString(u"\"\"")));
  EXPECT_TRUE(IsQuotedText(WideString(u"\"a b\"")));
  // A lone quote is both first and last unit, so only the length rule refuses it.
  EXPECT_FALSE(IsQuotedText(WideString(u"\"")));
  EXPECT_FALSE(IsQuotedText(WideString(u"\"open")));
  EXPECT_TRUE(FitsInByte(255));
  EXPECT_FALSE(FitsInByte(256));
}

TEST(ConfigWordsTest, CommandLineSplitsIntoTokensAndSwitches) {
  GrowableArray<WideString> tokens;
  GrowableArray<WideString> switches;
  SplitCommandLine(u"  map.ini -log \"two words\"  -Size=3 ", &tokens, &switches);
  ASSERT_EQ(tokens.Count(), 4);
  EXPECT_EQ(Units(tokens[1]), u"log");
  EXPECT_EQ(Units(tokens[2]), u"two words");
  ASSERT_EQ(switches.Count(), 2);
  EXPECT_EQ(Units(switches[1]), u"Size=3");
}

TEST(ConfigWordsTest, QuotedStringsStopAtTheirEnd) {
  WideString out;
  int32 read = 0;
  // Eight units are read: two quotes, a, the two of \t, b and the two of \q, whose backslash stays
  // because the escape is unknown.
  EXPECT_TRUE(ReadQuotedString(u"\"a\\tb\\q\" rest", out, &read));
  EXPECT_EQ(Units(out), u"a\tb\\q");
  EXPECT_EQ(read, 8);
  const char16* text = u"\"abc\"";
  // The given end leaves only the opening quote, a and b to read.
  EXPECT_FALSE(ReadQuotedString(text, out, &read, text + 3));
  EXPECT_EQ(Units(out), u"ab");
  EXPECT_FALSE(ReadQuotedString(u"\"trailing\\", out, &read));
  EXPECT_EQ(Units(out), u"trailing\\");
}

TEST(ConfigWordsTest, ElementIdentity) {
  const WideString id(u"Id");
  EXPECT_EQ(Units(ReadElementIdentity(WideString(u"(ID=sword_1,Damage=3)"), id)), u"sword_1");
  EXPECT_EQ(Units(ReadElementIdentity(WideString(u"(Id=\"big sword\")"), id)), u"big sword");
  EXPECT_EQ(Units(ReadElementIdentity(WideString(u"(Id=\"unclosed"), id)), u"unclosed");
  EXPECT_TRUE(ReadElementIdentity(WideString(u"(Name=x)"), id).IsEmpty());
  EXPECT_TRUE(ReadElementIdentity(WideString(u"(Id=)"), id).IsEmpty());
}

}  // namespace
}  // namespace keel
