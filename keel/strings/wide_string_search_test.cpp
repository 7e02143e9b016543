/*
 * Checks searching, comparing, hashing and number recognition of WideString, together with the
 * free text search functions. Most tests are tables in which a row holds the input and the
 * expected index or answer. The counted search beneath the string searches is also compared with a
 * slow reference on random texts, because its faults would show only at certain lengths and
 * offsets. Expected failures are caught as exceptions while a ScopedCheckThrows is in scope.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "keel/base/check_testing.h"
#include "keel/strings/internal/unit_search.h"
#include "keel/strings/string_hash.h"
#include "keel/strings/text_search.h"
#include "keel/strings/text_testing.h"
#include "keel/strings/wide_string.h"

namespace keel {
namespace {

TEST(WideStringFindTest, Table) {
  struct Case {
    const char16* text;
    const char16* sub;
    CaseMode mode;
    ScanDirection direction;
    int32 start;
    int32 expected;
  };
  // Forward starts name the first index to try, backward starts the end that a hit may not pass.
  // So "ab" in "abab" searched backward from 3 gives 0, since the hit at 2 would end at 4.
  const Case cases[] = {
      // Empty subs: at the start forward when case matters, never when it is ignored, and one
      // before the start backward.
      {u"abcde", u"", kSensitive, kForward, -1, 0},
      {u"abcde", u"", kSensitive, kForward, 2, 2},
      {u"abcde", u"", kInsensitive, kForward, -1, -1},
      {u"abcde", u"", kSensitive, kBackward, -1, 4},
      {u"abcde", u"", kSensitive, kBackward, 2, 1},
      {u"abcde", u"", kInsensitive, kBackward, 2, 1},
      {u"", u"", kSensitive, kForward, -1, 0},
      {u"", u"", kSensitive, kBackward, -1, -1},
      // Forward starts are clamped to [0, length - 1].
      {u"abcde", u"e", kSensitive, kForward, 100, 4},
      {u"abcde", u"", kSensitive, kForward, 100, 4},
      {u"abcde", u"a", kSensitive, kForward, -7, 0},
      {u"abcde", u"a", kSensitive, kForward, 1, -1},
      {u"abcabc", u"bc", kSensitive, kForward, 2, 4},
      {u"", u"a", kSensitive, kForward, 5, -1},
      // Backward hits end at or before the start, and may overlap the hits after them.
      {u"abab", u"ab", kSensitive, kBackward, -1, 2},
      {u"abab", u"ab", kSensitive, kBackward, 3, 0},
      {u"abab", u"ab", kSensitive, kBackward, 4, 2},
      {u"abab", u"ab", kSensitive, kBackward, 99, 2},
      {u"aaaa", u"aa", kSensitive, kBackward, -1, 2},
      {u"abab", u"ab", kSensitive, kBackward, -2, -1},
      {u"abab", u"ab", kSensitive, kBackward, 1, -1},
      {u"abab", u"AB", kInsensitive, kBackward, -1, 2},
      {u"abab", u"AB", kSensitive, kBackward, -1, -1},
      // Case.
      {u"Hello World", u"WORLD", kInsensitive, kForward, -1, 6},
      {u"Hello World", u"WORLD", kSensitive, kForward, -1, -1},
      {u"Hello World", u"o", kSensitive, kForward, 5, 7},
      {u"[x]", u"{X}", kInsensitive, kForward, -1, -1},  // only letters fold
      {u"\u00e9\u00c9", u"\u00c9", kInsensitive, kForward, -1, 1},
      {u"ab", u"abc", kSensitive, kForward, -1, -1},
      {u"ab", u"abc", kSensitive, kBackward, -1, -1},
  };
  for (const Case& c : cases) {
    const WideString s(c.text);
    EXPECT_EQ(s.Find(c.sub, c.mode, c.direction, c.start), c.expected)
        << Show(c.text) << " / " << Show(c.sub) << " mode " << int(c.mode) << " direction "
        << int(c.direction) << " start " << c.start;
    // The overload for a WideString must give the same index in every row.
    EXPECT_EQ(s.Find(WideString(c.sub), c.mode, c.direction, c.start), c.expected);
  }
  // The cast picks the pointer overload, as a bare nullptr could fit more than one.
  EXPECT_EQ(WideString(u"abc").Find(static_cast<const char16*>(nullptr), kSensitive), -1);
  // The extreme start must be turned away before the length of the sub is subtracted from it,
  // which would overflow.
  EXPECT_EQ(WideString(u"abc").Find(u"abc", kSensitive, kBackward, INT32_MIN), -1);
  // Any direction other than forward searches from the end.
  EXPECT_EQ(WideString(u"abab").Find(u"ab", kSensitive, ScanDirection(7)), 2);
  // Any mode other than 1 is case-sensitive.
  EXPECT_EQ(WideString(u"abab").Find(u"AB", CaseMode(2)), -1);
  EXPECT_TRUE(WideString(u"key=value").Contains(u"=", kSensitive));
  EXPECT_TRUE(WideString(u"key=value").Contains(WideString(u"VALUE"), kInsensitive, kBackward));
  EXPECT_FALSE(WideString(u"key=value").Contains(u"VALUE", kSensitive));
}

TEST(WideStringFindTest, ForwardSearchStopsAtAnEmbeddedZeroButBackwardDoesNot) {
  const char16 units[] = {u'a', u'b', 0, u'a', u'b'};
  // The count is given, so the string keeps the units behind the zero; made from the pointer alone
  // it would end there.
  const WideString s(units, 5);
  // The search begins at the "b" and ends at the zero before it can see the second "ab".
  EXPECT_EQ(s.Find(u"ab", kSensitive, kForward, 1), -1);
  EXPECT_EQ(s.Find(u"AB", kInsensitive, kForward, 1), -1);
  // The same hit is found from the other end, because the backward search meets it before the
  // zero.
  EXPECT_EQ(s.Find(u"ab", kSensitive, kBackward), 3);
}

// The counted search compares eight positions at a time; a reference over every length, start
// and needle catches faults at block edges and at zeros.
TEST(UnitSearchTest, AgreesWithAReferenceAtEveryBlockEdge) {
  // A fixed seed, so that a failing round comes up again on the next run.
  std::mt19937 random(7);
  const char16 alphabet[] = {u'a', u'b', u'A', u'B', u'x'};
  // Tries every start in order and compares unit by unit. It is slow but simple enough to be
  // checked by eye, and the needle must not be empty.
  auto reference = [](const std::u16string& text, const std::u16string& needle, bool fold) {
    // Folds only A to Z, by adding 32, as the search is expected to do.
    auto fold1 = [fold](char16 c) { return fold && c >= u'A' && c <= u'Z' ? char16(c + 32) : c; };
    for (size_t i = 0; i + needle.size() <= text.size(); ++i) {
      // Without a zero find returns npos, which is never below i. With one at index z the scan
      // gives up from z + 1 on; a hit across it is impossible, as the needles hold no zeros.
      if (text.find(char16(0)) < i) return -1;  // the zero-terminated search ends at a zero
      bool same = true;
      for (size_t j = 0; j < needle.size() && same; ++j)
        same = fold1(text[i + j]) == fold1(needle[j]);
      if (same) return int32(i);
    }
    return -1;
  };
  for (int round = 0; round < 4000; ++round) {
    // Lengths from 0 to 39 cover texts shorter than one block of eight, several whole blocks, and
    // remainders of every size.
    const size_t length = random() % 40;
    std::u16string text;
    // Every third round uses only "a" and "b", which makes partial hits and repeated first units
    // frequent; the others use all five letters.
    for (size_t i = 0; i < length; ++i) text += alphabet[random() % (round % 3 == 0 ? 2 : 5)];
    // In every fifth round a zero lands at a random place, inside a block or at its edge.
    if (round % 5 == 0 && length > 0) text[random() % length] = 0;
    std::u16string needle;
    const size_t m = 1 + random() % 4;
    for (size_t i = 0; i < m; ++i) needle += alphabet[random() % 5];
    // Each text and needle is searched both ways, so the exact and the folding search see the same
    // block layout.
    for (const bool fold : {false, true}) {
      ASSERT_EQ(FindUnits(text.data(), int32(text.size()), needle.data(), int32(m), fold),
                reference(text, needle, fold))
          << "round " << round << " fold " << fold;
    }
  }
}

TEST(WideStringCompareTest, PrefixesAndSuffixes) {
  const WideString s(u"Config.ini");
  EXPECT_TRUE(s.StartsWith(u"Config", kSensitive));
  EXPECT_TRUE(s.StartsWith(u"CONFIG", kInsensitive));
  EXPECT_FALSE(s.StartsWith(u"CONFIG", kSensitive));
  // The prefix goes on where the string ends, so the comparison must fail at the terminator and
  // not read further.
  EXPECT_FALSE(s.StartsWith(u"Config.ini.bak", kSensitive));
  // An empty or null prefix is not a prefix here, unlike in StartsWithNoCaseAscii, where an empty
  // one is.
  EXPECT_FALSE(s.StartsWith(u"", kSensitive));
  EXPECT_FALSE(s.StartsWith(static_cast<const char16*>(nullptr), kSensitive));
  EXPECT_TRUE(s.StartsWith(WideString(u"conf"), kInsensitive));
  EXPECT_FALSE(s.StartsWith(WideString(), kSensitive));
  EXPECT_FALSE(s.StartsWith(WideString(u"Config.ini.bak"), kInsensitive));
  EXPECT_FALSE(WideString().StartsWith(u"a", kSensitive));

  EXPECT_TRUE(s.EndsWith(u".ini", kSensitive));
  EXPECT_TRUE(s.EndsWith(u".INI", kInsensitive));
  EXPECT_FALSE(s.EndsWith(u".INI", kSensitive));
  // Longer than the string, so it has to be refused before the tail is located.
  EXPECT_FALSE(s.EndsWith(u"my Config.ini", kSensitive));
  EXPECT_FALSE(s.EndsWith(u"", kSensitive));
  EXPECT_FALSE(s.EndsWith(static_cast<const char16*>(nullptr), kSensitive));
  EXPECT_TRUE(s.EndsWith(WideString(u"G.InI"), kInsensitive));
  // This suffix has a terminator but no text, so its length is 0 although it is not wholly empty.
  EXPECT_FALSE(s.EndsWith(WideString(0, u'x'), kSensitive));  // count 1
  EXPECT_FALSE(s.EndsWith(WideString(u"my Config.ini"), kInsensitive));
  EXPECT_TRUE(s.EndsWith(s, kSensitive));
}

TEST(WideStringCompareTest, CompareToAndHash) {
  // Adjacent letters, a longer distance and a missing unit all give exactly 1 or -1 when case
  // matters; the rows that ignore case check only the sign.
  EXPECT_EQ(WideString::CompareTo(WideString(u"abc"), WideString(u"abd"), false), -1);
  EXPECT_EQ(WideString::CompareTo(WideString(u"abd"), WideString(u"abc"), false), 1);
  EXPECT_EQ(WideString::CompareTo(WideString(u"ab"), WideString(u"abc"), false), -1);
  EXPECT_EQ(WideString::CompareTo(WideString(u"abc"), WideString(u"abc"), false), 0);
  // One side holds nothing and the other only a terminator; both are the empty text and must
  // compare equal.
  EXPECT_EQ(WideString::CompareTo(WideString(), WideString(0, u'x'), false), 0);
  // Units order as unsigned values.
  EXPECT_EQ(WideString::CompareTo(WideString(u"\uffff"), WideString(u"a"), false), 1);
  EXPECT_EQ(WideString::CompareTo(WideString(u"ABC"), WideString(u"abc"), true), 0);
  EXPECT_LT(WideString::CompareTo(WideString(u"ABC"), WideString(u"abd"), true), 0);
  // The same pair as above differs once case counts, since 'A' (65) lies before 'a' (97).
  EXPECT_LT(WideString::CompareTo(WideString(u"ABC"), WideString(u"abc"), false), 0);

  // Equal to hashing the same units directly in another case, so a key may be looked up without
  // building a WideString.
  EXPECT_EQ(WideString(u"Name").Hash(), StringHashNoCase(4, u"NAME"));
  EXPECT_EQ(WideString(u"Name").Hash(), WideString(u"nAME").Hash());
  EXPECT_EQ(WideString().Hash(), 0u);
}

TEST(WideStringSearchTest, MatchingParenthesis) {
  struct Case {
    const char16* text;
    int32 start;
    int32 expected;
  };
  // The start need not be on a parenthesis: from 2 in "f(a(b)c)d" the next one opens at 3 and
  // closes at 5, and from 6 none opens any more. A ')' before the first '(' is passed over, as in
  // "a)(b)". A start equal to the length is allowed and finds nothing.
  const Case cases[] = {{u"f(a(b)c)d", 0, 7}, {u"f(a(b)c)d", 2, 5}, {u"f(a(b)c)d", 6, -1},
                        {u"f(a", 0, -1},      {u"f(", 0, -1},       {u"()", 0, 1},
                        {u"(()", 0, -1},      {u"x", 0, -1},        {u"x", 1, -1},
                        {u"", 0, -1},         {u"a)(b)", 0, 4}};
  for (const Case& c : cases) {
    EXPECT_EQ(WideString(c.text).FindMatchingParen(c.start), c.expected)
        << Show(c.text) << " from " << c.start;
  }
  ScopedCheckThrows checks;
  // The length is 3, so 4 is the first start past the allowed range.
  EXPECT_THROW(WideString(u"(a)").FindMatchingParen(4), CheckFailedError);
  EXPECT_THROW(WideString(u"(a)").FindMatchingParen(-1), CheckFailedError);
}

TEST(WideStringSearchTest, DecimalNumbersNeedADigit) {
  struct Case {
    const char16* text;
    bool expected;
  };
  // A point may stand first or last as long as there is a digit. Exponents, spaces, a second sign
  // or point, and digits outside ASCII such as U+0661 are refused.
  const Case cases[] = {{u"-12.5", true}, {u"+7", true},     {u"0", true},    {u".5", true},
                        {u"5.", true},    {u"1.2.3", false}, {u"1e5", false}, {u"", false},
                        {u"+", false},    {u"-", false},     {u".", false},   {u"-.", false},
                        {u"+-1", false},  {u" 1", false},    {u"1 ", false},  {u"\u0661", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(WideString(c.text).IsDecimalNumber(), c.expected) << Show(c.text);
  }
  EXPECT_FALSE(WideString(0, u'x').IsDecimalNumber());
  EXPECT_TRUE(WideString(u"12").IsValidIndex(1));
  // Index 2 holds the terminator, which is not part of the text.
  EXPECT_FALSE(WideString(u"12").IsValidIndex(2));
  EXPECT_FALSE(WideString(u"12").IsValidIndex(-1));
}

TEST(TextSearchTest, FindNoCase) {
  const char16* text = u"The Quick Brown Fox";
  // The result points into the text itself, so it is checked by address and not by content.
  EXPECT_EQ(TextFindNoCase(text, u"quick"), text + 4);
  EXPECT_EQ(TextFindNoCase(text, u"FOX"), text + 16);
  // The text ends after "Fox", in the middle of the needle, and that is no hit.
  EXPECT_EQ(TextFindNoCase(text, u"foxes"), nullptr);
  // An empty needle is not found, as with the string search that ignores case.
  EXPECT_EQ(TextFindNoCase(text, u""), nullptr);
  EXPECT_EQ(TextFindNoCase(nullptr, u"a"), nullptr);
  EXPECT_EQ(TextFindNoCase(text, nullptr), nullptr);
}

TEST(TextSearchTest, SortedListFindNoCase) {
  // Sorted with A-Z taken as a-z, so "_" (0x5F) sorts before the letters.
  const char16* sorted[] = {u"_x", u"Alpha", u"alphabet", u"Bet", u"beta", u"gamma", u"GAMMAS"};
  const int32 n = 7;
  // Looks up every entry, so the first, the last and those between are each reached.
  for (int32 i = 0; i < n; ++i) EXPECT_EQ(SortedTextListFindNoCase(sorted[i], sorted, n), i);
  EXPECT_EQ(SortedTextListFindNoCase(u"ALPHA", sorted, n), 1);
  EXPECT_EQ(SortedTextListFindNoCase(u"BETA", sorted, n), 4);
  EXPECT_EQ(SortedTextListFindNoCase(u"gammas", sorted, n), 6);
  // The beginning of an entry is not the entry, and neither is an entry with something added, as
  // in the next line.
  EXPECT_EQ(SortedTextListFindNoCase(u"alp", sorted, n), -1);
  EXPECT_EQ(SortedTextListFindNoCase(u"alphabets", sorted, n), -1);
  EXPECT_EQ(SortedTextListFindNoCase(u"delta", sorted, n), -1);
  EXPECT_EQ(SortedTextListFindNoCase(u"", sorted, n), -1);
  EXPECT_EQ(SortedTextListFindNoCase(u"x", sorted, 0), -1);
  // The index counts from the pointer that was passed, so the only entry of this list is 0 and not
  // 5.
  EXPECT_EQ(SortedTextListFindNoCase(u"GAMMA", sorted + 5, 1), 0);
  EXPECT_EQ(SortedTextListFindNoCase(u"gam", sorted + 5, 1), -1);
  EXPECT_EQ(SortedTextListFindNoCase(nullptr, sorted, n), -1);
  // A null list is turned away although the count says 3.
  EXPECT_EQ(SortedTextListFindNoCase(u"a", nullptr, 3), -1);
}

TEST(TextSearchTest, AsciiPredicates) {
  struct Case {
    const char16* text;
    const char16* other;
    bool startsWith;
    bool contains;
  };
  // The two answers are independent: "WORLD" is contained but no prefix. An empty needle is a
  // prefix of any text here, yet it is contained only in a text that has units.
  const Case cases[] = {
      {u"Hello World", u"hello", true, true},
      {u"Hello World", u"WORLD", false, true},
      {u"Hello World", u"", true, true},
      {u"", u"", true, false},  // an empty text holds nothing, not even an empty needle
      {u"", u"a", false, false},
      {u"He", u"Hello", false, false},  // the text ends first
      {u"\u00c9t\u00e9", u"\u00e9t", false, false},  // accented letters are not folded
      {u"\u00c9t\u00e9", u"T\u00e9", false, true},
      {u"a[b", u"A[", true, true},
      {u"a{b", u"A[", false, false},  // '[' and '{' are not a case pair
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StartsWithNoCaseAscii(c.text, c.other), c.startsWith);
    EXPECT_EQ(ContainsNoCaseAscii(c.text, c.other), c.contains);
  }

  struct VisibleCase {
    const char16* text;
    bool visible;
  };
  // Only the last unit counts, so a leading space does no harm, while a space, tab, line feed or
  // carriage return at the end does.
  const VisibleCase visible[] = {{u"", false},     {u"a", true},   {u"a b ", false},
                                 {u"ab\t", false}, {u"ab\n", false}, {u"ab\r", false},
                                 {u" a", true},    {u"a.", true}};
  for (const VisibleCase& c : visible) EXPECT_EQ(EndsWithVisibleCharacter(c.text), c.visible);
}

TEST(TextSearchTest, NextSpaceDelimitedToken) {
  const char16* cursor = u"one  two three ";
  std::vector<std::u16string> tokens;
  // The call has to move the cursor on, or this loop would not end. It stops after three tokens
  // because the trailing space is consumed together with "three".
  while (*cursor != 0) {
    // A fresh string for each round, since the function appends to what it is given.
    WideString token;
    NextSpaceDelimitedToken(token, &cursor);
    tokens.push_back(token.Chars());
  }
  // The double space after "one" gives no empty token, so a run of spaces counts as one separator.
  EXPECT_EQ(tokens, (std::vector<std::u16string>{u"one", u"two", u"three"}));

  // The token is appended to what out holds; a leading space gives an empty token.
  WideString out(u"x");
  const char16* text = u" y";
  NextSpaceDelimitedToken(out, &text);
  EXPECT_EQ(std::u16string(out.Chars()), u"x");
  // The leading space was consumed although it gave no text, so the next call would start at "y".
  EXPECT_EQ(std::u16string(text), u"y");
}

TEST(TextSearchTest, HexDigitValue) {
  // Both cases of the letters are listed, in the same order as their values below.
  const char16 digits[] = u"0123456789abcdefABCDEF";
  const int32 values[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                          11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
  for (int32 i = 0; i < 22; ++i) EXPECT_EQ(HexDigitValue(digits[i]), values[i]) << i;
  // The neighbours just outside the three digit ranges, the terminator and the fullwidth zero.
  // They give 0, the same as the digit '0', so a caller that must tell them apart has to test the
  // unit first.
  for (const char16 other : {u'g', u'G', u'/', u':', u'@', u'`', char16(0), char16(0xff10)}) {
    EXPECT_EQ(HexDigitValue(other), 0) << int(other);
  }
}

}  // namespace
}  // namespace keel
