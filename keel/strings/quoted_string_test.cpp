/*
 * Tests the reader in two ways: texts are escaped, quoted and read back, then literals check
 * unknown escapes and incomplete input.
 */
#include "keel/strings/quoted_string.h"

#include <gtest/gtest.h>

#include "keel/strings/text_testing.h"

namespace keel {
namespace {

TEST(QuotedStringTest, ReadsWhatTheEscapeTableWrites) {
  for (const char16* text : {u"", u"plain", u"a \"quoted\" word", u"back\\slash\\\\", u"lines\n\r\t", u"it's",
                             u"\\\"", u"\\n"}) {
    const WideString escaped = WideString::ReplaceFromTable(WideString(text));
    WideString quoted(u"\"");
    quoted.AppendUnits(escaped.Chars(), escaped.Len());
    // The units after the closing quote must be neither read into out nor counted.
    quoted.AppendUnits(u"\" tail", 6);
    WideString out;
    int32 consumed = 0;
    ASSERT_TRUE(ParseQuotedString(quoted.Chars(), &out, &consumed)) << Show(text);
    EXPECT_EQ(Text(out), text);
    // The 2 stands for the quotes: "plain" needs no escape, so 5 + 2 = 7 units.
    EXPECT_EQ(consumed, escaped.Len() + 2);
  }
}

TEST(QuotedStringTest, OtherBackslashesStayAndIncompleteStringsFail) {
  WideString out(u"kept");
  int32 consumed = -1;
  EXPECT_TRUE(ParseQuotedString(u"\"a\\qb\"", &out, &consumed));
  EXPECT_EQ(Text(out), u"a\\qb");
  // The quote ending the fourth text is escaped and closes nothing; the last fails because its
  // quote is not at the cursor.
  for (const char16* bad : {u"", u"no quote", u"\"open", u"\"escaped end\\\"", u" \"late\""}) {
    out = WideString(u"kept");
    consumed = -1;
    EXPECT_FALSE(ParseQuotedString(bad, &out, &consumed)) << Show(bad);
    EXPECT_EQ(Text(out), u"kept");
    EXPECT_EQ(consumed, -1);
  }
  EXPECT_FALSE(ParseQuotedString(nullptr, &out, &consumed));
}

}  // namespace
}  // namespace keel
