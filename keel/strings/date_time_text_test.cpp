/*
 * Pins down the exact results of the date-time text functions. Names are tried with wrong case and
 * wrong length, ordinary durations on both sides of each unit change, then durations that are
 * negative, huge or not finite. Texts are narrowed to std::string first, so the comparisons look
 * at contents rather than pointers.
 */
#include "keel/strings/date_time_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace keel {
namespace {

// Keeps the low byte of each unit, which loses nothing for the ASCII texts used here.
std::string Narrow(const char16* text) {
  std::string out;
  for (; *text != 0; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

TEST(DateTimeTextTest, NamesAreReadExactly) {
  EXPECT_EQ(MonthFromShortName(WideString(u"Jan")), 1);
  EXPECT_EQ(MonthFromShortName(WideString(u"Dec")), 12);
  // Has the right length, so only the comparison with the table rejects it; "June" already fails
  // on its length.
  EXPECT_EQ(MonthFromShortName(WideString(u"jan")), -1);
  EXPECT_EQ(MonthFromShortName(WideString(u"June")), -1);
  EXPECT_EQ(MonthFromShortName(WideString(u"")), -1);
  EXPECT_EQ(WeekdayFromShortName(WideString(u"Mon")), 1);
  EXPECT_EQ(WeekdayFromShortName(WideString(u"Sun")), 7);
  EXPECT_EQ(WeekdayFromShortName(WideString(u"Mond")), -1);
  EXPECT_EQ(WeekdayFromName(WideString(u"Wednesday")), 3);
  EXPECT_EQ(WeekdayFromName(WideString(u"Sunday")), 7);
  EXPECT_EQ(WeekdayFromName(WideString(u"sunday")), -1);
  EXPECT_EQ(WeekdayFromName(WideString(u"Sun")), -1);
}

TEST(DateTimeTextTest, DurationsTakeTheUnitOfTheirLength) {
  struct Case {
    double seconds;
    const char16* text;
  };
  // For 2.356 the fraction is (2356 - 2 * 1000) / 10 = 35, hence "2.35 s".
  constexpr Case kCases[] = {
      {0.0, u"0 ms"},       {0.25, u"250 ms"},        {0.9999, u"999 ms"},
      {1.0, u"1.00 s"},     {2.356, u"2.35 s"},       {9.999, u"9.99 s"},
      {10.0, u"10.0 s"},    {12.34, u"12.3 s"},       {59.99, u"59.9 s"},
      {60.0, u"1 min 0 s"}, {125.5, u"2 min 5 s"},    {3599.0, u"59 min 59 s"},
      {3600.0, u"1 h 0 min 0 s"},                     {10925.0, u"3 h 2 min 5 s"},
  };
  for (const Case& c : kCases) {
    WideString text;
    DurationText(&text, c.seconds);
    EXPECT_EQ(Narrow(text.Chars()), Narrow(c.text)) << c.seconds;
  }
}

TEST(DateTimeTextTest, DurationsOfAnySizeKeepTheirDigits) {
  struct Case {
    double seconds;
    std::string text;
    bool allDigitsExact;  // else only the first digit, the length and the units are fixed
  };
  // -0.0004 truncates to a negative zero, which must lose its sign. For 1.0e12 a float rounds the
  // hours to 277777792 and the minutes turn negative, so the split is redone in doubles: 277777777
  // h leave 2800 s, or 46 min 40 s. -1.7e308 overflows as milliseconds and is written in seconds.
  const Case cases[] = {
      {std::nan(""), "nan s", true},
      {HUGE_VAL, "inf s", true},
      {-HUGE_VAL, "-inf s", true},
      {-0.0004, "0 ms", true},
      {-2.5, "-2500 ms", true},
      {-3.0e6, "-3000000000 ms", true},
      {1.0e12, "277777777 h 46 min 40 s", true},
      {7.0e15, "1944444444444 h 26 min 40 s", true},
      {1.0e300, "2" + std::string(296, '7') + " h 0 min 0 s", false},
      {-1.0e300, "-1" + std::string(303, '0') + " ms", false},
      {-1.7e308, "-1" + std::string(308, '0') + " s", false},
  };
  for (const Case& c : cases) {
    WideString text;
    DurationText(&text, c.seconds);
    const std::string shown = Narrow(text.Chars());
    if (c.allDigitsExact) {
      EXPECT_EQ(shown, c.text) << c.seconds;
      continue;
    }
    EXPECT_EQ(shown.size(), c.text.size()) << c.seconds << " " << shown;
    // Covers the sign and first digit of the negative cases.
    EXPECT_EQ(shown.substr(0, 2), c.text.substr(0, 2)) << c.seconds;
    const size_t units = c.text.find(' ');
    EXPECT_EQ(shown.substr(shown.find(' ')), c.text.substr(units)) << c.seconds;
  }
}

}  // namespace
}  // namespace keel
