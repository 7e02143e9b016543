/*
 * Checks replacement, escaping, tab expansion and ASCII case of WideString, mostly through tables
 * of inputs and expected texts. Where an operation has a copying, an in-place and a temporary
 * form, the same row is run through them, and the moved-from string is expected to be empty. The
 * escape table is also tested with random strings that must survive a round trip. Failed
 * preconditions are observed as exceptions, which needs a ScopedCheckThrows alive in the scope.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "keel/base/check_testing.h"
#include "keel/strings/text_tables.h"
#include "keel/strings/text_testing.h"
#include "keel/strings/wide_string.h"

namespace keel {
namespace {

// Each row gives the count as well as the text, since the two can part: "a" to "a" counts 0 when
// case matters but 1 when it is ignored. "aaa" with "aa" shows that hits do not overlap: the first
// takes units 0 and 1, and the single "a" left over stays.
TEST(WideStringReplaceTest, ReplaceInPlaceCountsAndRewrites) {
  struct Case {
    const char16* text;
    const char16* from;
    const char16* to;
    CaseMode mode;
    int32 count;
    const char16* expected;
  };
  const Case cases[] = {
      {u"aaa", u"aa", u"b", kSensitive, 1, u"ba"},
      {u"a", u"a", u"A", kInsensitive, 1, u"A"},
      {u"a", u"a", u"a", kSensitive, 0, u"a"},
      {u"a", u"a", u"a", kInsensitive, 1, u"a"},
      {u"abcabc", u"b", u"xyz", kSensitive, 2, u"axyzcaxyzc"},
      {u"abcabc", u"bc", u"", kSensitive, 2, u"aa"},
      {u"aBcAbC", u"bc", u"__", kInsensitive, 2, u"a__A__"},
      {u"aBcAbC", u"bc", u"__", kSensitive, 0, u"aBcAbC"},
      {u"aaaa", u"aa", u"aaa", kSensitive, 2, u"aaaaaa"},
      {u"xx", u"x", u"yx", kSensitive, 2, u"yxyx"},  // no re-scan of what was put in
      {u"abc", u"", u"x", kSensitive, 0, u"abc"},
      {u"abc", u"abcd", u"x", kSensitive, 0, u"abc"},
      {u"", u"a", u"b", kSensitive, 0, u""},
  };
  for (const Case& c : cases) {
    WideString s(c.text);
    EXPECT_EQ(s.ReplaceInPlace(c.from, c.to, c.mode), c.count)
        << Show(c.text) << ": " << Show(c.from) << " -> " << Show(c.to);
    EXPECT_EQ(Text(s), c.expected);
    // The copy gives the same text and leaves the source alone.
    const WideString source(c.text);
    // A count of 0 means that the copy must equal the source.
    EXPECT_EQ(Text(source.Replace(c.from, c.to, c.mode)), c.count == 0 ? c.text : c.expected);
    EXPECT_EQ(Text(source), c.text);
    WideString temporary(c.text);
    EXPECT_EQ(Text(std::move(temporary).ReplaceOnTemporary(c.from, c.to, c.mode)), c.expected);
    // Count includes the terminator, so 0 means that the temporary gave its whole content away.
    EXPECT_EQ(temporary.Count(), 0);
  }
  WideString s(u"abc");
  // Null arguments are tolerated in place and count as nothing replaced; the copying form further
  // down fails its check for a null to.
  EXPECT_EQ(s.ReplaceInPlace(nullptr, u"x", kSensitive), 0);
  EXPECT_EQ(s.ReplaceInPlace(u"a", nullptr, kSensitive), 0);
  EXPECT_EQ(Text(s), u"abc");
  // The copy differs from the in-place form for from equal to to: it is not special there.
  EXPECT_EQ(Text(s.Replace(u"a", u"a", kSensitive)), u"abc");
  // Declared only here, so that the checks above still run with their usual handling.
  ScopedCheckThrows checks;
  EXPECT_THROW(s.Replace(u"a", nullptr, kSensitive), CheckFailedError);
}

TEST(WideStringReplaceTest, EqualLengthsKeepTheBlock) {
  WideString s(u"one two one");
  // Replacing by a text of the same length must write into this block, so the pointer taken before
  // has to hold afterwards.
  const char16* block = s.Data();
  EXPECT_EQ(s.ReplaceInPlace(u"one", u"ONE", kSensitive), 2);
  EXPECT_EQ(s.Data(), block);
  EXPECT_EQ(Text(s), u"ONE two ONE");
}

TEST(WideStringReplaceTest, ReplaceCharInPlace) {
  struct Case {
    const char16* text;
    char16 from;
    char16 to;
    CaseMode mode;
    const char16* expected;
  };
  // The rows take from in either case, and '[' with '{' next to it: these lie 32 apart like a
  // letter pair, but must not be taken for one.
  const Case cases[] = {
      {u"XxX", u'x', u'y', kInsensitive, u"yyy"}, {u"XxX", u'X', u'y', kInsensitive, u"yyy"},
      {u"XxX", u'x', u'y', kSensitive, u"XyX"},   {u"a-b-c", u'-', u'/', kInsensitive, u"a/b/c"},
      {u"[{", u'[', u'(', kInsensitive, u"({"},   {u"x", u'x', u'X', kInsensitive, u"X"},
  };
  for (const Case& c : cases) {
    WideString s(c.text);
    s.ReplaceCharInPlace(c.from, c.to, c.mode);
    EXPECT_EQ(Text(s), c.expected) << Show(c.text);
  }
  WideString s(u"ab");
  s.ReplaceCharInPlace(0, u'x', kSensitive);
  // Two units and the terminator: a from of zero must not overwrite the unit that ends the string.
  EXPECT_EQ(s.Count(), 3);
  EXPECT_EQ(Text(s), u"ab");
  WideString empty;
  empty.ReplaceCharInPlace(u'a', u'b', kSensitive);
  // A string that holds nothing, not even a terminator, must stay that way.
  EXPECT_EQ(empty.Count(), 0);
}

TEST(WideStringReplaceTest, EscapeQuotes) {
  struct Case {
    const char16* text;
    const char16* expected;
  };
  // The rows differ in the backslashes before the quote: none gets one added, one is enough
  // already, and two pair up so that a third is needed. A trailing backslash without a quote stays
  // alone.
  const Case cases[] = {
      {u"a\"b", u"a\\\"b"},   {u"a\\\"b", u"a\\\"b"}, {u"a\\\\\"b", u"a\\\\\\\"b"},
      {u"\"\"", u"\\\"\\\""}, {u"plain", u"plain"},   {u"", u""},
      {u"x\\", u"x\\"},
  };
  for (const Case& c : cases) {
    const WideString source(c.text);
    EXPECT_EQ(Text(WideString::EscapeQuotes(source)), c.expected) << Show(c.text);
    WideString temporary(c.text);
    EXPECT_EQ(Text(WideString::EscapeQuotes(std::move(temporary))), c.expected);
    EXPECT_EQ(temporary.Count(), 0);
  }
}

TEST(WideStringReplaceTest, EscapeTable) {
  const WideString source(u"C:\\dir \"name\"\n\tit's\r");
  const WideString escaped = WideString::ReplaceFromTable(source);
  // Each special unit becomes two. The backslashes brought in by the later escapes are not
  // doubled, which shows that the backslash itself is escaped first.
  EXPECT_EQ(Text(escaped), u"C:\\\\dir \\\"name\\\"\\n\\tit\\'s\\r");
  EXPECT_EQ(Text(WideString::UndoReplaceFromTable(escaped)), Text(source));

  // A backslash before a letter of an escape comes back as itself.
  const WideString tricky(u"\\n\\\\t\\");
  // The text holds a backslash before "n", two before "t" and one at the end, which a scan that
  // pairs them wrongly would turn into a line feed or a tab.
  EXPECT_EQ(Text(WideString::UndoReplaceFromTable(WideString::ReplaceFromTable(tricky))),
            Text(tricky));
  // Escapes are case-sensitive: "\N" is no line feed.
  EXPECT_EQ(Text(WideString::UndoReplaceFromTable(WideString(u"\\N\\n"))), u"\\N\n");
  // Incomplete and unknown escapes stay as they are.
  EXPECT_EQ(Text(WideString::UndoReplaceFromTable(WideString(u"a\\x\\"))), u"a\\x\\");

  // A filter lets only the pairs of its characters take part; an empty filter none.
  GrowableArray<char16> filter;
  // An empty filter is not the same as none: here nothing may change, while the null default lets
  // the whole table take part.
  EXPECT_EQ(Text(WideString::ReplaceFromTable(source, &filter)), Text(source));
  EXPECT_EQ(Text(WideString::UndoReplaceFromTable(escaped, &filter)), Text(escaped));
  filter.Add(u'"');
  // Only the quotes are escaped; the backslash and the line feed in between stay as they are.
  EXPECT_EQ(Text(WideString::ReplaceFromTable(WideString(u"\"a\\b\n\""), &filter)),
            u"\\\"a\\b\n\\\"");
  // With the same filter the escaped quote is undone, but the backslash and "n" stay two units.
  EXPECT_EQ(Text(WideString::UndoReplaceFromTable(WideString(u"\\\"a\\n"), &filter)), u"\"a\\n");

  WideString temporary(escaped);
  EXPECT_EQ(Text(WideString::UndoReplaceFromTable(std::move(temporary))), Text(source));
  EXPECT_EQ(temporary.Count(), 0);
  EXPECT_EQ(WideString::ReplaceFromTable(WideString()).Count(), 0);
}

// undo(do(s)) = s for every s, the escape letters, backslashes and embedded zeros included.
TEST(WideStringReplaceTest, EscapeRoundTripProperty) {
  // The fixed seed gives the same strings on every run, so the round number in a failure is enough
  // to find the case again.
  std::mt19937 random(3);
  // Few units, nearly all of them special or an escape letter, make backslash runs and false
  // escapes frequent even in strings of at most 11 units.
  const char16 units[] = {u'\\', u'"', u'\n', u'\r', u'\t', u'\'', u'n',
                          u'r',  u't', u'N',  u'a',  0};
  for (int round = 0; round < 5000; ++round) {
    WideString s;
    for (size_t i = random() % 12; i > 0; --i) s.AppendUnits(&units[random() % 12], 1);
    const WideString escaped = WideString::ReplaceFromTable(s);
    ASSERT_EQ(Text(WideString::UndoReplaceFromTable(escaped)), Text(s)) << "round " << round;
    // The temporary takes the overload that moves, which must agree with the copying one.
    ASSERT_EQ(Text(WideString::UndoReplaceFromTable(WideString(escaped))), Text(s));
  }
}

TEST(WideStringReplaceTest, ReplaceSetUnits) {
  EXPECT_EQ(Text(WideString::ReplaceSetUnits(WideString(u"a b/c:d*e"), u"_")), u"a_b_c_d_e");
  EXPECT_EQ(Text(WideString::ReplaceSetUnits(WideString(u"safe-name.txt"), u"_")),
            u"safe-name.txt");
  // Set units inside the replacement are not replaced again.
  EXPECT_EQ(Text(WideString::ReplaceSetUnits(WideString(u"a b"), u"(x)")), u"a(x)b");
  // An empty replacement removes the unit.
  EXPECT_EQ(Text(WideString::ReplaceSetUnits(WideString(u"a b"), u"")), u"ab");
  // Walks the whole set, so that each member is shown to be replaced by itself, at the start and
  // the end of a text at once.
  for (int32 i = 0; i < kNameUnsafeUnitCount; ++i) {
    const WideString unit(kNameUnsafeUnits[i]);
    EXPECT_EQ(Text(WideString::ReplaceSetUnits(unit, u"#!")), u"#!") << i;
  }
}

TEST(WideStringReplaceTest, TabsBecomeSpacesToTheNextStop) {
  struct Case {
    const char16* text;
    int32 perTab;
    const char16* expected;
  };
  // The width of a tab depends on its column. In "a\t\tb" with 4 per tab the first fills columns 1
  // to 3 and the second 4 to 7, seven spaces in all.
  const Case cases[] = {
      {u"ab\tc", 4, u"ab  c"},
      {u"x\nab\tc", 4, u"x\nab  c"},  // columns count from after the line feed
      {u"\t", 4, u"    "},
      {u"abcd\te", 4, u"abcd    e"},
      {u"a\t\tb", 4, u"a       b"},
      {u"a\tb\nc\td", 2, u"a b\nc d"},
      {u"a\tb", 1, u"a b"},
      {u"none", 4, u"none"},
      {u"", 4, u""},
  };
  for (const Case& c : cases) {
    WideString s(c.text);
    s.ConvertTabsToSpacesInPlace(c.perTab);
    EXPECT_EQ(Text(s), c.expected) << Show(c.text);
    const WideString source(c.text);
    EXPECT_EQ(Text(source.ConvertTabsToSpaces(c.perTab)), c.expected);
    WideString temporary(c.text);
    EXPECT_EQ(Text(std::move(temporary).ConvertTabsToSpaces(c.perTab)), c.expected);
  }
  // Enough spaces to need more than one chunk in AppendSpaces.
  EXPECT_EQ(Text(WideString(u"\t").ConvertTabsToSpaces(100)), std::u16string(100, u' '));
  ScopedCheckThrows checks;
  WideString s(u"a\tb");
  // Zero is refused up front, as the column is later taken modulo this number.
  EXPECT_THROW(s.ConvertTabsToSpacesInPlace(0), CheckFailedError);
}

TEST(WideStringReplaceTest, AsciiCase) {
  // Holds '@', '[' and '`', neighbours of the letter ranges, and two letters outside ASCII; none
  // of them may change.
  const WideString mixed(u"Hello, W\u00f6rld \u00c4 [Z] `a` @");
  EXPECT_EQ(Text(mixed.ToLower()), u"hello, w\u00f6rld \u00c4 [z] `a` @");
  EXPECT_EQ(Text(mixed.ToUpper()), u"HELLO, W\u00f6RLD \u00c4 [Z] `A` @");
  WideString s(mixed);
  s.ToUpperInPlace();
  EXPECT_EQ(Text(s), Text(mixed.ToUpper()));
  s.ToLowerInPlace();
  EXPECT_EQ(Text(s), Text(mixed.ToLower()));
  WideString temporary(mixed);
  EXPECT_EQ(Text(std::move(temporary).ToUpperMoved()), Text(mixed.ToUpper()));
  EXPECT_EQ(temporary.Count(), 0);
  WideString other(mixed);
  EXPECT_EQ(Text(std::move(other).ToLowerMoved()), Text(mixed.ToLower()));
  // Converting an empty string must not give it a terminator.
  EXPECT_EQ(WideString().ToUpper().Count(), 0);
}

}  // namespace
}  // namespace keel
