/*
 * Checks the matcher against a table of worked cases, against a plain recursive matcher on random
 * input, on long runs of wildcards under a time limit, and at the limits of lengths and pointers.
 * A small helper passes whole strings to the folding matcher, and the table also goes through
 * WideString, so both ways in must agree. The random comparison covers folding and exact matching
 * from a fixed seed, so a failure comes back on the next run.
 */
#include "keel/strings/wildcard_match.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

#include "keel/base/check_testing.h"
#include "keel/strings/text_testing.h"
#include "keel/strings/wide_string.h"

namespace keel {
namespace {

// The plain recursive matcher: each "*" tries every run length, each "?" none or one unit.
// Exponential on patterns with many "*", so only for short texts.
bool ReferenceMatch(const char16* t, int32 n, const char16* p, int32 m, bool fold) {
  // Folding lowers both sides, and only A to Z change: B (66) becomes b (98), while a letter
  // outside ASCII stays as it is.
  auto same = [fold](char16 a, char16 b) {
    auto lower = [](char16 c) { return c >= u'A' && c <= u'Z' ? char16(c + 32) : c; };
    return fold ? lower(a) == lower(b) : a == b;
  };
  if (m == 0) return n == 0;
  if (p[0] == u'*') {
    // j goes up to n itself, since the star may take the whole rest. For abc against *c, j = 2
    // leaves c against c, which matches.
    for (int32 j = 0; j <= n; ++j) {
      if (ReferenceMatch(t + j, n - j, p + 1, m - 1, fold)) return true;
    }
    return false;
  }
  if (p[0] == u'?') {
    // The test of n keeps the second try from stepping past the end of an empty text.
    return ReferenceMatch(t, n, p + 1, m - 1, fold) ||
           (n > 0 && ReferenceMatch(t + 1, n - 1, p + 1, m - 1, fold));
  }
  return n > 0 && same(p[0], t[0]) && ReferenceMatch(t + 1, n - 1, p + 1, m - 1, fold);
}

bool Match(const std::u16string& text, const std::u16string& pattern) {
  return WildcardMatchUnits(text.data(), int32(text.size()), pattern.data(), int32(pattern.size()));
}

TEST(WildcardMatchTest, Table) {
  struct Case {
    const char16* text;
    const char16* pattern;
    bool expected;
  };
  const Case cases[] = {
      {u"abc", u"a?c", true},
      {u"ac", u"a?c", true},
      {u"abbc", u"a?c", false},
      {u"", u"*", true},
      {u"", u"?", true},
      {u"", u"", true},
      {u"a", u"", false},
      {u"", u"a", false},
      {u"ab", u"ab", true},
      {u"abc", u"ab", false},
      {u"a", u"ab", false},
      {u"AB", u"ab", true},
      {u"file.txt", u"*.txt", true},
      {u"file.txt", u"*.TXT", true},
      {u"file.txt", u"*.doc", false},
      {u"txt", u"*.txt", false},
      {u"a.txt.bak", u"*.txt", false},
      {u"abc", u"*b*", true},
      {u"abc", u"*d*", false},
      {u"abc", u"a*", true},
      {u"abc", u"*c", true},
      {u"abc", u"??", false},
      {u"abc", u"???", true},
      {u"abc", u"????", true},
      {u"bc", u"*abc", false},
      {u"ab", u"?ab", true},
      {u"ab", u"?xab", false},
      {u"axbxc", u"a*b*c", true},
      {u"abcbc", u"a*bc", true},
      {u"a*b", u"a*b", true},
      {u"[x]", u"[X]", true},
      {u"[x]", u"{x}", false},
      {u"\u00e9", u"\u00c9", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Match(c.text, c.pattern), c.expected)
        << Show(c.text) << " against " << Show(c.pattern);
    // The flag true asks for folding, and both overloads, raw pointer and WideString, must give
    // the table's answer.
    EXPECT_EQ(WideString(c.text).MatchWildcard(c.pattern, true), c.expected);
    EXPECT_EQ(WideString(c.text).MatchWildcard(WideString(c.pattern), true), c.expected);
  }
  EXPECT_TRUE(WildcardMatchUnitsExact(u"ab", 2, u"a?", 2));
  EXPECT_FALSE(WildcardMatchUnitsExact(u"AB", 2, u"ab", 2));
  EXPECT_FALSE(WideString(u"AB").MatchWildcard(u"a*", false));
  EXPECT_TRUE(WideString(u"AB").MatchWildcard(u"A*", false));
  // A null pattern is expected to act as an empty one: it matches the empty string but not a.
  EXPECT_TRUE(WideString().MatchWildcard(static_cast<const char16*>(nullptr), false));
  EXPECT_FALSE(WideString(u"a").MatchWildcard(static_cast<const char16*>(nullptr), false));
}

TEST(WildcardMatchTest, AgreesWithTheRecursiveMatcher) {
  std::mt19937 random(11);
  // The star is listed twice, so it is drawn about two times in five. B occurs only in patterns
  // and b only in texts, so that pair matches under folding alone and the two modes can differ.
  const char16 patternUnits[] = {u'a', u'B', u'*', u'?', u'*'};
  const char16 textUnits[] = {u'a', u'b', u'A'};
  for (int round = 0; round < 20000; ++round) {
    std::u16string pattern, text;
    // The length is drawn once, when the loop starts: 0 to 7 pattern units, and 0 to 8 text units
    // below, short enough for the exponential reference.
    for (size_t i = random() % 8; i > 0; --i) pattern += patternUnits[random() % 5];
    for (size_t i = random() % 9; i > 0; --i) text += textUnits[random() % 3];
    for (const bool fold : {false, true}) {
      const bool expected = ReferenceMatch(text.data(), int32(text.size()), pattern.data(),
                                           int32(pattern.size()), fold);
      const bool actual = fold ? WildcardMatchUnits(text.data(), int32(text.size()), pattern.data(),
                                                    int32(pattern.size()))
                               : WildcardMatchUnitsExact(text.data(), int32(text.size()),
                                                         pattern.data(), int32(pattern.size()));
      ASSERT_EQ(actual, expected) << std::string(text.begin(), text.end()) << " against "
                                  << std::string(pattern.begin(), pattern.end()) << " fold "
                                  << fold;
    }
  }
}

TEST(WildcardMatchTest, ManyStarsFinishInLinearTime) {
  // The recursive matcher would take exponential time on these (and as deep a stack): some 2^40
  // steps, years, where the matcher takes microseconds. The bound is that far from both, so a
  // loaded machine that stops this thread for a while cannot fail it.
  std::u16string pattern;
  for (int i = 0; i < 40; ++i) pattern += u"*a";
  pattern += u"*b";
  const std::u16string text(200, u'a');
  const std::u16string questions = std::u16string(300, u'?') + u"b";
  const auto start = std::chrono::steady_clock::now();
  // Without a final b in the text, both patterns fail at their literal tail. With it, the tail is
  // stripped and the row loop runs in full: 200 text units by 81 pattern units, then 200 by 300,
  // where a hundred question marks take nothing.
  EXPECT_FALSE(Match(text, pattern));
  EXPECT_TRUE(Match(text + u"b", pattern));
  EXPECT_FALSE(Match(text, questions));
  EXPECT_TRUE(Match(text + u"b", questions));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_LT(elapsed, std::chrono::seconds(10));
}

TEST(WildcardMatchTest, LengthLimitsAndBadArguments) {
  // 1024 units are still accepted; one star more is refused, although it would match by its
  // meaning.
  const std::u16string longest(kMaxWildcardPatternLength, u'*');
  EXPECT_TRUE(Match(u"abc", longest));
  EXPECT_FALSE(Match(u"abc", longest + u"*"));
  EXPECT_FALSE(WildcardMatchUnits(u"abc", -1, u"*", 1));
  EXPECT_FALSE(WildcardMatchUnits(u"abc", 3, u"*", -1));
  EXPECT_TRUE(WildcardMatchUnits(nullptr, 0, u"*", 1));
  // The two expectations below need failed checks to throw. Their lengths are valid, so the calls
  // get past the early return of false and reach the pointer checks.
  ScopedCheckThrows checks;
  EXPECT_THROW(WildcardMatchUnits(nullptr, 2, u"*", 1), CheckFailedError);
  EXPECT_THROW(WildcardMatchUnits(u"ab", 2, nullptr, 1), CheckFailedError);
}

}  // namespace
}  // namespace keel
