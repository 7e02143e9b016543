/*
 * Checks the text written for integers, scaled integers and doubles, partly against literal
 * strings and partly against a second, slower way of rounding. The small helpers format one value
 * into a fresh string, with the invariant rules unless a test passes its own. For the sweeps over
 * many doubles, ExactExpansion prints the full decimal expansion and ExactlyRounded rounds that
 * text by schoolbook carry, so the expected text shares no code with the formatter. Other tests
 * read the written text back as a number, or expect a failed check to arrive as an exception while
 * a ScopedCheckThrows is alive.
 */
#include "keel/text/culture/number_formatting_rules.h"
#include "keel/text/culture/number_parsing.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "keel/base/check_testing.h"
#include "keel/strings/text_testing.h"
#include "keel/text/culture/internal/digit_output.h"
#include "keel/text/culture/internal/rounding.h"

namespace keel {
namespace {

// The rules are shared and read-only, so a test that needs other separators, affixes or digits
// changes a local copy.
const NumberFormattingRules& Invariant() { return *GetInvariantNumberFormattingRules(); }

std::u16string Double(double value, NumberFormatSettings settings = {},
                      const NumberFormattingRules& rules = Invariant()) {
  WideString out;
  FormatDoubleWithRules(value, rules, settings, out);
  return Text(out);
}

std::u16string Integer(int64 value, NumberFormatSettings settings = {},
                       const NumberFormattingRules& rules = Invariant()) {
  WideString out;
  const bool negative = value < 0;
  // Negates in unsigned arithmetic because the most negative int64 has no positive int64
  // counterpart: uint64(value) is 2^63 there, and 0 - 2^63 wraps to 2^63, the right magnitude.
  const uint64 magnitude = negative ? uint64(0) - uint64(value) : uint64(value);
  FormatIntegerWithRules(negative, magnitude, rules, settings, out);
  return Text(out);
}

// The minimum may be larger than the maximum; the formatter then raises the maximum, so
// Fraction(5, 3) writes five digits. Mode 0, the default, rounds halves to even.
NumberFormatSettings Fraction(int32 minimum, int32 maximum, uint32 mode = 0) {
  NumberFormatSettings s;
  s.minimumFractionalDigits = minimum;
  s.maximumFractionalDigits = maximum;
  s.roundingMode = mode;
  return s;
}

TEST(NumberFormattingTest, InvariantIntegersAndDoubles) {
  NumberFormatSettings eightDigits;
  eightDigits.minimumIntegralDigits = 8;
  NumberFormatSettings threeDigits;
  threeDigits.maximumIntegralDigits = 3;
  NumberFormatSettings noGrouping;
  noGrouping.useGrouping = 0;
  NumberFormatSettings noIntegral;
  noIntegral.minimumIntegralDigits = 0;
  EXPECT_EQ(Integer(12345), u"12,345");
  EXPECT_EQ(Integer(0), u"0");
  EXPECT_EQ(Integer(-7), u"-7");
  // Padding zeros are grouped like other digits: 42 at eight digits is 00000042, written with two
  // separators.
  EXPECT_EQ(Integer(42, eightDigits), u"00,000,042");
  // The limit drops the leading digits, not the trailing ones, so 12345 keeps 345.
  EXPECT_EQ(Integer(12345, threeDigits), u"345");
  EXPECT_EQ(Integer(1234567, noGrouping), u"1234567");
  // Zero has no significant digit, so with a minimum of 0 integral digits nothing is written.
  EXPECT_EQ(Integer(0, noIntegral), u"");
  EXPECT_EQ(Integer(std::numeric_limits<int64>::min()), u"-9,223,372,036,854,775,808");
  WideString out;
  // The largest 64-bit magnitude, 2^64 - 1, cannot go through the int64 helper, so the formatter
  // is called directly.
  FormatIntegerWithRules(false, ~uint64(0), Invariant(), {}, out);
  EXPECT_EQ(Text(out), u"18,446,744,073,709,551,615");

  EXPECT_EQ(Double(1234.5678), u"1,234.568");
  EXPECT_EQ(Double(0.05), u"0.05");
  // The round-up carries out of the fraction: 0.9996 becomes 1.000 at three digits, and the
  // trailing zeros and the separator go. In the next case the carry also adds an integral digit.
  EXPECT_EQ(Double(0.9996), u"1");
  EXPECT_EQ(Double(9.9996), u"10");
  EXPECT_EQ(Double(2.5, Fraction(0, 0)), u"2");
  EXPECT_EQ(Double(3.5, Fraction(0, 0)), u"4");
  EXPECT_EQ(Double(-1.5, Fraction(0, 0)), u"-2");
  // This is 2^52 + 1, where doubles are 1 apart. Rounding by adding 0.5 would tie between two
  // doubles and land on the even one, ending in 498.
  EXPECT_EQ(Double(4503599627370497.0, Fraction(0, 0)), u"4,503,599,627,370,497");
  // The sign comes from the sign bit, not from a comparison with 0, so negative zero keeps its
  // minus. So does -0.0004, whose kept digits are all zero.
  EXPECT_EQ(Double(-0.0), u"-0");
  EXPECT_EQ(Double(-0.0004), u"-0");
  EXPECT_EQ(Double(123.456, Fraction(5, 3)), u"123.45600");
  EXPECT_EQ(Double(0.0, noIntegral), u"");
  NumberFormatSettings bareFraction = Fraction(2, 2);
  bareFraction.minimumIntegralDigits = 0;
  EXPECT_EQ(Double(0.0, bareFraction), u".00");
  // An integer has no fraction of its own, yet the minimum still adds the separator and zeros.
  EXPECT_EQ(Integer(5, Fraction(2, 0)), u"5.00");
}

TEST(NumberFormattingTest, RoundingModes) {
  struct Case {
    double value;
    int32 digits;
    uint32 mode;
    const char16* expected;
  };
  // 0.125 and 1.25 are exact in binary and so are true halves, while 0.135 is only the nearest
  // double to one and still rounds as a half: 0.13 has an odd last digit, so mode 0 gives 0.14.
  // Mode 99 is outside the enum and cuts toward zero. The 20 digits asked for 1.0e-7 are limited
  // to 18.
  const Case cases[] = {
      {0.125, 2, 0, u"0.12"},   {0.125, 2, 1, u"0.13"},   {0.125, 2, 2, u"0.12"},
      {-0.125, 2, 1, u"-0.13"}, {0.135, 2, 0, u"0.14"},   {1.25, 1, 3, u"1.3"},
      {1.25, 1, 4, u"1.2"},     {1.25, 1, 5, u"1.2"},     {1.25, 1, 6, u"1.3"},
      {-1.25, 1, 5, u"-1.3"},   {-1.25, 1, 6, u"-1.2"},   {-1.25, 1, 3, u"-1.3"},
      {-1.25, 1, 4, u"-1.2"},   {1.29, 1, 99, u"1.2"},    {2.5, 0, 1, u"3"},
      {2.5, 0, 2, u"2"},        {-2.5, 0, 0, u"-2"},      {1.0e-7, 20, 0, u"0.0000001"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Double(c.value, Fraction(0, c.digits, c.mode)), c.expected)
        << c.value << " digits " << c.digits << " mode " << c.mode;
  }
}

// The text of value at n fractional digits rounded once by the mode, from its exact decimal
// expansion (printf writes every digit of a double within 1100 places), without grouping and
// without trailing fractional zeros.
std::string ExactExpansion(double value) {
  // The largest double has 309 integral digits, so with the point, 1100 places and the terminator
  // the text needs 1411 characters.
  std::vector<char> text(1500);
  // The smallest double, 2^-1074, ends at the 1074th place, so 1100 places print it without
  // rounding. The sign is left off here; ExactlyRounded takes it from the value.
  std::snprintf(text.data(), text.size(), "%.1100f", std::fabs(value));
  return text.data();
}

std::u16string ExactlyRounded(double value, const std::string& all, int32 n, uint32 mode) {
  const size_t point = all.find('.');
  // Keeps the point and n digits after it. With n = 0 the text ends in the point itself, which the
  // steps below have to allow for.
  std::string kept = all.substr(0, point + 1 + size_t(n));
  const std::string rest = all.substr(point + 1 + size_t(n));
  const bool negative = std::signbit(value);
  const bool nonzero = rest.find_first_not_of('0') != std::string::npos;
  // Compares the cut-off digits with half a unit of the last kept digit: 1 above, -1 below, 0
  // exactly half. A rest of 5000 gives 0, 5001 gives 1 and 4999 gives -1.
  const int against = rest[0] != '5' ? (rest[0] > '5' ? 1 : -1)
                                      : (rest.find_first_not_of('0', 1) != std::string::npos ? 1 : 0);
  // With no fractional digits the last character is the point, so the digit before it decides odd
  // or even.
  const char last = kept.back() == '.' ? kept[kept.size() - 2] : kept.back();
  const bool odd = ((last - '0') & 1) != 0;
  bool up = false;
  // An exact value must not move in any mode; without this test mode 3 would turn 2.0 into 3.
  if (nonzero) {
    switch (mode) {
      case 0: up = against > 0 || (against == 0 && odd); break;
      case 1: up = against >= 0; break;
      case 2: up = against > 0; break;
      case 3: up = true; break;
      case 5: up = negative; break;
      case 6: up = !negative; break;
      // Mode 4 and the values outside the enum end here and leave the kept digits as they are,
      // which is the cut toward zero.
      default: break;
    }
  }
  if (up) {
    size_t i = kept.size();
    bool carry = true;
    // Adds one unit from the right: a 9 becomes 0 and passes the carry on, other digits end it,
    // and the point is skipped.
    while (carry && i > 0) {
      --i;
      if (kept[i] == '.') continue;
      carry = kept[i] == '9';
      kept[i] = carry ? '0' : char(kept[i] + 1);
    }
    // A carry left over means that the digits were all 9: 9.99 has become 0.00 and needs the 1 in
    // front to read 10.00.
    if (carry) kept.insert(kept.begin(), '1');
  }
  while (kept.back() == '0' && kept.find('.') != std::string::npos) kept.pop_back();
  if (kept.back() == '.') kept.pop_back();
  // Added even when only zeros are left, since the formatter also writes -0 for a small negative
  // value.
  if (negative) kept.insert(kept.begin(), '-');
  return std::u16string(kept.begin(), kept.end());
}

TEST(NumberFormattingTest, DigitsAreTheExactExpansionRoundedOnceInEveryMode) {
  std::vector<double> values = {0.70645031806323744, 0.1, 1.0e-7, 5e-324, 4503599627370497.5,
                                9007199254740991.0, 1.8446744073709552e19, 1.0e22, 0.9999999999999999,
                                -0.3, 123456.7890123456789, 2.0 / 3.0, 1.0e-19, 0.0};
  // A fixed seed gives the same values on each run, so a failure can be repeated.
  std::mt19937_64 random(58);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int32 i = 0; i < 1000; ++i) {
    // The power of ten runs from -6 to 17, so the values reach from tiny fractions to numbers
    // whose digits are nearly all integral.
    const double magnitude = unit(random) * std::pow(10.0, double(int32(random() % 24) - 6));
    values.push_back((random() & 1) != 0 ? -magnitude : magnitude);
  }
  NumberFormatSettings settings;
  settings.useGrouping = 0;
  int32 wrong = 0;
  for (double value : values) {
    const std::string expansion = ExactExpansion(value);
    for (int32 n = 0; n <= 18; ++n) {
      settings.maximumFractionalDigits = n;
      // Mode 7 lies one past the enum and must cut toward zero, as the reference does.
      for (uint32 mode = 0; mode <= 7; ++mode) {
        settings.roundingMode = mode;
        const std::u16string expected = ExactlyRounded(value, expansion, n, mode);
        const std::u16string written = Double(value, settings);
        // The count goes up only on a mismatch, and just the first ten are printed; the check
        // after the loops still fails for the rest.
        if (written != expected && ++wrong <= 10) {
          ADD_FAILURE() << Show(expected.c_str()) << " written as " << Show(written.c_str()) << " (" << n
                        << " digits, mode " << mode << ")";
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  // The example of the fault: the eighteenth digit is the double's, not noise of the scaling.
  EXPECT_EQ(Double(0.70645031806323744, Fraction(0, 18)), u"0.706450318063237437");
}

// At 17 and 18 fractional digits a last digit lies below 2^-56, where the double's bits need
// the widest split: the doubles on either side of a half of a last digit, and the powers of two
// around the first digit, are rounded as their exact expansions say in every mode; the nearest
// double of such a half rounds as the half.
TEST(NumberFormattingTest, SeventeenAndEighteenDigitsRoundExactlyAroundEveryHalf) {
  std::vector<std::pair<double, int32>> values;  // a value and the digits it is written at
  for (int32 n : {17, 18}) {
    // With n = 17, the digits 12345 are padded with twelve zeros and followed by a 5 in the 18th
    // place: halfway between 12345 and 12346 units of 10^-17.
    for (const std::string digits : {"0", "1", "4", "9", "12345", "99999999999999999"}) {
      if (int32(digits.size()) > n) continue;
      // The half after the last digit of digits at the n-th place.
      const std::string half = "0." + std::string(size_t(n) - digits.size(), '0') + digits + "5";
      const double nearest = std::strtod(half.c_str(), nullptr);
      // The nearest double itself is left out. The formatter rounds it as the half, but the
      // reference judges its exact expansion, which can lie a little to one side.
      for (const double value : {std::nextafter(nearest, 0.0), std::nextafter(nearest, 1.0)}) {
        values.push_back({value, n});
        values.push_back({-value, n});
      }
    }
    // 2^-56 is about 1.4e-17 and 2^-72 about 2.1e-22, so the powers run from just above one unit
    // of the 17th digit to far below half a unit of the 18th.
    for (int32 e = 56; e <= 72; ++e) {
      const double power = std::ldexp(1.0, -e);
      for (const double value : {power, std::nextafter(power, 0.0), std::nextafter(power, 1.0)}) {
        values.push_back({value, n});
      }
    }
  }
  NumberFormatSettings settings;
  settings.useGrouping = 0;
  int32 wrong = 0;
  for (const auto& [value, n] : values) {
    settings.maximumFractionalDigits = n;
    for (uint32 mode = 0; mode <= 7; ++mode) {
      settings.roundingMode = mode;
      const std::u16string expected = ExactlyRounded(value, ExactExpansion(value), n, mode);
      const std::u16string written = Double(value, settings);
      if (written != expected && ++wrong <= 10) {
        ADD_FAILURE() << Show(expected.c_str()) << " written as " << Show(written.c_str()) << " ("
                      << value << " at " << n << " digits, mode " << mode << ")";
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  // The nearest double of 5e-19, the half of the eighteenth digit, rounds as that half.
  const double half = 5e-19;
  // 5e-19 stands halfway between 0 and one unit of the 18th digit: mode 1 goes up, mode 2 goes
  // down, and mode 0 picks the even 0. 1.5e-18 lies between 1 and 2 units, where the even choice
  // is 2.
  EXPECT_EQ(Double(half, Fraction(0, 18, 1)), u"0.000000000000000001");
  EXPECT_EQ(Double(half, Fraction(0, 18, 2)), u"0");
  EXPECT_EQ(Double(half, Fraction(0, 18, 0)), u"0");
  EXPECT_EQ(Double(1.5e-18, Fraction(0, 18, 0)), u"0.000000000000000002");
}

// Whole doubles past 2^64 have no rest, in any mode: their digits are their exact expansion,
// and nothing asks them for an integer they do not fit.
TEST(NumberFormattingTest, WholeDoublesPastTwoToTheSixtyFourWriteTheirExactDigits) {
  NumberFormatSettings settings;
  settings.useGrouping = 0;
  settings.maximumFractionalDigits = 0;
  // The list starts at 2^64, the first whole number that a uint64 cannot hold, and ends at the
  // largest double, with 309 digits.
  for (const double value : {18446744073709551616.0, 1.0e20, 1.0e30, -3.0e40, 1.7976931348623157e308}) {
    for (uint32 mode = 0; mode <= 7; ++mode) {
      settings.roundingMode = mode;
      EXPECT_EQ(Double(value, settings), ExactlyRounded(value, ExactExpansion(value), 0, mode)) << value;
    }
  }
}

TEST(NumberFormattingTest, SeventeenSignificantDigitsReadBackAsTheSameDouble) {
  std::mt19937_64 random(17);
  NumberFormatSettings settings;
  settings.useGrouping = 0;
  for (int32 i = 0; i < 20000; ++i) {
    // In [1, 10) sixteen fractional digits make seventeen significant ones, in [0.1, 1)
    // seventeen and eighteen do. Seventeen digits read back when rounded to nearest; a rounding
    // toward one side may land a whole last digit away, which needs eighteen.
    const bool belowOne = (i & 1) != 0;
    // The shift leaves 52 random mantissa bits under a fixed exponent, giving a double in [0.0625,
    // 0.125) or in [1, 2).
    uint64 bits = (random() >> 12) | (belowOne ? 0x3FB0000000000000ull : 0x3FF0000000000000ull);
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof(value));
    // Values in [0.0625, 0.1) would have a zero as their first fractional digit and so one
    // significant digit fewer; times ten they fall in [0.625, 1).
    if (value < 0.1) value *= 10.0;
    if (!belowOne && value < 1.0) continue;
    for (int32 n : belowOne ? std::vector<int32>{17, 18} : std::vector<int32>{16, 17, 18}) {
      settings.maximumFractionalDigits = n;
      const bool seventeen = n == (belowOne ? 17 : 16);
      // The index picks the mode. At seventeen significant digits only modes 0 to 2, which round
      // to nearest, take part; with more digits the directed modes 3 to 6 join in.
      settings.roundingMode = uint32(i % (seventeen ? 3 : 7));
      const std::u16string written = Double(value, settings);
      const std::string narrow(written.begin(), written.end());
      double back = 0.0;
      // from_chars takes '.' whatever the locale is. Its error code needs no test: on a failure
      // back stays 0, which differs from these values, as they are at least 0.1.
      std::from_chars(narrow.data(), narrow.data() + narrow.size(), back);
      ASSERT_EQ(back, value) << narrow << " at " << n << " digits, mode " << settings.roundingMode;
    }
  }
}

TEST(NumberFormattingTest, OnlyAHalfOrItsNearestDoubleRoundsAsAHalf) {
  struct Case {
    double value;
    int32 digits;
    uint32 mode;
    const char16* expected;
  };
  // The double for 2.675 is slightly less than 2.675, so its exact expansion would give 2.67 in
  // mode 1; the expected 2.68 shows that it counts as the half. 1.4999999999 is many doubles away
  // from 1.5 and rounds by where it lies. Below 2^52 doubles are still 0.5 apart, so
  // 4503599627370495.5 is a true half and goes to the even 496.
  const Case cases[] = {
      // Near a half but no double's noise away from it: rounded as the value lies.
      {1.4999999999, 0, 0, u"1"},
      {1.4999999999, 0, 1, u"1"},
      {-1.4999999999, 0, 1, u"-1"},
      {1.5000000001, 0, 2, u"2"},
      {2.5000000001, 0, 0, u"3"},
      {0.1249999999, 2, 1, u"0.12"},
      {1000000.4999999999, 0, 1, u"1,000,000"},
      {0.12500000000001, 2, 2, u"0.13"},
      // The nearest double to a written half rounds as that half in every mode.
      {0.145, 2, 1, u"0.15"},
      {2.675, 2, 1, u"2.68"},
      {-2.675, 2, 1, u"-2.68"},
      {1.005, 2, 1, u"1.01"},
      {0.135, 2, 2, u"0.13"},
      {0.135, 2, 0, u"0.14"},
      {2.675, 2, 4, u"2.67"},
      {2.675, 2, 6, u"2.68"},
      // A true half, and values past the double's range of whole numbers.
      {0.5, 0, 0, u"0"},
      {0.5, 0, 1, u"1"},
      {-0.5, 0, 2, u"-0"},
      {4503599627370495.5, 0, 0, u"4,503,599,627,370,496"},
      {4503599627370494.5, 0, 0, u"4,503,599,627,370,494"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Double(c.value, Fraction(0, c.digits, c.mode)), c.expected)
        << c.value << " digits " << c.digits << " mode " << c.mode;
  }
}

TEST(NumberFormattingTest, ScaledIntegersAreWrittenAndRoundedInWholeNumbers) {
  struct Case {
    int64 value;
    int32 scale;
    NumberFormatSettings settings;
    const char16* expected;
  };
  // 12345 at scale 3 is 12.345, an exact half at two digits: mode 0 keeps the even 4, while 12355
  // goes up to 12.36. 99999 carries through to 100 and loses its zeros. The int64 limits make sure
  // that no step passes through a signed negation or a double.
  const Case cases[] = {
      {12345, 2, {}, u"123.45"},
      {12345, 3, Fraction(0, 2, 0), u"12.34"},
      {12355, 3, Fraction(0, 2, 0), u"12.36"},
      {12345, 3, Fraction(0, 2, 1), u"12.35"},
      {-12345, 3, Fraction(0, 2, 1), u"-12.35"},
      {12345, 3, Fraction(0, 2, 2), u"12.34"},
      {12346, 3, Fraction(0, 2, 2), u"12.35"},
      {12341, 3, Fraction(0, 2, 3), u"12.35"},
      {12349, 3, Fraction(0, 2, 4), u"12.34"},
      {12341, 3, Fraction(0, 2, 5), u"12.34"},
      {-12341, 3, Fraction(0, 2, 5), u"-12.35"},
      {12341, 3, Fraction(0, 2, 6), u"12.35"},
      {-12349, 3, Fraction(0, 2, 6), u"-12.34"},
      {12349, 3, Fraction(0, 2, 99), u"12.34"},
      {99999, 3, Fraction(0, 2, 1), u"100"},
      {5, 1, Fraction(0, 0, 0), u"0"},
      {15, 1, Fraction(0, 0, 0), u"2"},
      {25, 1, Fraction(0, 0, 0), u"2"},
      {1, 18, {}, u"0"},
      {1200, 2, Fraction(3, 5), u"12.000"},
      {1, 0, Fraction(2, 2), u"1.00"},
      {std::numeric_limits<int64>::max(), 2, {}, u"92,233,720,368,547,758.07"},
      {std::numeric_limits<int64>::min(), 18, Fraction(0, 18), u"-9.223372036854775808"},
  };
  for (const Case& c : cases) {
    WideString out;
    const bool negative = c.value < 0;
    FormatScaledIntegerWithRules(negative, negative ? uint64(0) - uint64(c.value) : uint64(c.value), c.scale,
                                 Invariant(), c.settings, out);
    EXPECT_EQ(Text(out), c.expected) << c.value << " scale " << c.scale << " mode " << c.settings.roundingMode;
  }
  WideString out;
  // 2^64 - 1 at the largest scale leaves 18 as the integral part and uses the full 18 fractional
  // digits.
  FormatScaledIntegerWithRules(false, ~uint64(0), 18, Invariant(), Fraction(0, 18), out);
  EXPECT_EQ(Text(out), u"18.446744073709551615");
  ScopedCheckThrows checks;
  // The scale may be at most 18, so 19 must fail the check.
  EXPECT_THROW(FormatScaledIntegerWithRules(false, 1, 19, Invariant(), {}, out), CheckFailedError);
}

TEST(NumberFormattingTest, AGroupingSeparatorOfZeroWritesNone) {
  NumberFormattingRules rules = Invariant();
  rules.groupingSeparator = 0;
  EXPECT_EQ(Integer(1234567, {}, rules), u"1234567");
  // 1e20 lies past 2^64, so this covers digits that do not fit a 64-bit integer as well.
  EXPECT_EQ(Double(1.0e20, {}, rules), u"100000000000000000000");
  EXPECT_EQ(Double(-1234567.25, {}, rules), u"-1234567.25");
  WideString scaled;
  FormatScaledIntegerWithRules(false, 123456789, 2, rules, {}, scaled);
  EXPECT_EQ(Text(scaled), u"1234567.89");
  // and reads back as the same number
  const std::u16string text(u"1234567.25");
  double value = 0;
  // The parser also takes a grouping separator of 0 as none. The wide range matters only if the
  // settings ask for a range check or clamping, and the consumed length is optional.
  EXPECT_TRUE(ParseCultureNumber(text.c_str(), int32(text.size()), rules, {}, {-1e300, 1e300}, &value, nullptr));
  EXPECT_EQ(value, 1234567.25);
}

TEST(NumberFormattingTest, SignsAffixesAndSpecialValues) {
  NumberFormatSettings signed_;
  signed_.alwaysSign = 1;
  EXPECT_EQ(Integer(5, signed_), u"+5");
  EXPECT_EQ(Integer(0, signed_), u"+0");
  EXPECT_EQ(Integer(-5, signed_), u"-5");
  // NaN is written without sign affixes, even when a sign is always asked for.
  EXPECT_EQ(Double(std::nan(""), signed_), u"NaN");
  EXPECT_EQ(Double(std::numeric_limits<double>::infinity()), u"\u221E");
  EXPECT_EQ(Double(-std::numeric_limits<double>::infinity()), u"-\u221E");
  EXPECT_EQ(Double(1.0e20), u"100,000,000,000,000,000,000");
  // The largest double has 309 integral digits; (309 - 1) / 3 gives 102 separators, and the minus
  // sign adds one more.
  EXPECT_EQ(Double(-std::numeric_limits<double>::max()).size(), 309u + 102u + 1u);

  // A culture whose negative form is a parenthesis and whose separators are others.
  NumberFormattingRules rules = Invariant();
  rules.negativePrefix = u"(";
  rules.negativeSuffix = u")";
  rules.groupingSeparator = u'.';
  rules.decimalSeparator = u',';
  rules.primaryGroupingSize = 3;
  // The primary size counts only for the group next to the decimal separator, the secondary size
  // for those further left: 1234567 splits into 12, 34 and 567.
  rules.secondaryGroupingSize = 2;
  for (int32 i = 0; i < 10; ++i) rules.digits[i] = char16(0x0660 + i);
  EXPECT_EQ(Double(-1234567.5, {}, rules), u"(\u0661\u0662.\u0663\u0664.\u0665\u0666\u0667,\u0665)");
  EXPECT_EQ(Integer(5, signed_, rules), u"\u0665");  // no minus text in the affix: no plus form
  // With no decimal separator the fraction follows the integral digits directly, so 1.5 gives the
  // digits one and five.
  rules.decimalSeparator = 0;
  EXPECT_EQ(Double(1.5, {}, rules), u"\u0661\u0665");
  // A secondary size of 0 stops grouping after the primary group, so a single separator stands
  // before the last three digits.
  rules.secondaryGroupingSize = 0;
  EXPECT_EQ(Integer(123456789, {}, rules), u"\u0661\u0662\u0663\u0664\u0665\u0666.\u0667\u0668\u0669");
}

TEST(NumberFormattingTest, LimitsAreClampedAndNormalized) {
  NumberFormatSettings s;
  s.minimumIntegralDigits = -4;
  s.maximumIntegralDigits = -9;
  s.minimumFractionalDigits = 5;
  s.maximumFractionalDigits = 2;
  // The minima are settled first and the maxima raised to them: -4 becomes 0 and lifts -9 to 0,
  // and the fractional maximum 2 rises to 5.
  s.NormalizeLimits();
  EXPECT_EQ(s.minimumIntegralDigits, 0);
  EXPECT_EQ(s.maximumIntegralDigits, 0);
  EXPECT_EQ(s.minimumFractionalDigits, 5);
  EXPECT_EQ(s.maximumFractionalDigits, 5);
  // Twenty fractional digits are cut to 18, so both calls must write the same text.
  EXPECT_EQ(Double(0.123456789012345678901, Fraction(0, 20)),
            Double(0.123456789012345678901, Fraction(0, 18)));
  NumberFormatSettings huge;
  huge.minimumIntegralDigits = 1000000;
  huge.minimumFractionalDigits = 1000000;
  EXPECT_EQ(Integer(1, huge).size(), 26u + 1u + 18u);  // 20 digits and 6 separators, 18 zeros
}

TEST(NumberFormattingTest, PowersOfTenAndBufferChecks) {
  EXPECT_EQ(PowerOfTen(0), 1u);
  EXPECT_EQ(PowerOfTen(18), 1000000000000000000u);
  // Powers above 18 stay at 10^18 instead of overflowing, but a negative power fails the check.
  EXPECT_EQ(PowerOfTen(40), 1000000000000000000u);
  ScopedCheckThrows checks;
  EXPECT_THROW(PowerOfTen(-1), CheckFailedError);
  // Ten units are too few for this request, and the check must fail rather than let digits run
  // past the buffer.
  char16 small[10];
  EXPECT_THROW(internal::BuildGroupedDigits(1, true, 3, 3, u',', Invariant().digits, 1, 20, small,
                                            10),
               CheckFailedError);
}

TEST(RoundingTest, FloorAndCeilingThroughInt64) {
  EXPECT_EQ(internal::FloorDouble(-0.5), -1.0);
  EXPECT_EQ(internal::FloorDouble(2.0), 2.0);
  // This comparison also accepts -0.0, as the two zeros are equal.
  EXPECT_EQ(internal::CeilDouble(-0.5), 0.0);
  EXPECT_EQ(internal::CeilDouble(0.25), 1.0);
  // 1.0e300 is far outside int64 and must come back unchanged.
  EXPECT_EQ(internal::CeilDouble(1.0e300), 1.0e300);
  EXPECT_TRUE(std::isnan(internal::FloorDouble(std::nan(""))));
}

TEST(NumberFormatSettingsTest, SettersChainAndSetOneFieldEach) {
  NumberFormatSettings settings;
  // Each value differs from its field's default, so a setter that wrote nothing or hit another
  // field would show up below.
  settings.SetAlwaysSign(true)
      .SetUseGrouping(false)
      .SetRoundingMode(3)
      .SetMinimumIntegralDigits(2)
      .SetMaximumIntegralDigits(9)
      .SetMinimumFractionalDigits(1)
      .SetMaximumFractionalDigits(4);
  EXPECT_EQ(settings.alwaysSign, 1);
  EXPECT_EQ(settings.useGrouping, 0);
  EXPECT_EQ(settings.roundingMode, 3u);
  EXPECT_EQ(settings.minimumIntegralDigits, 2);
  EXPECT_EQ(settings.maximumIntegralDigits, 9);
  EXPECT_EQ(settings.minimumFractionalDigits, 1);
  EXPECT_EQ(settings.maximumFractionalDigits, 4);

  NumberParseSettings parse;
  // The flags are stored as integers, so the checks expect exactly 0 or 1.
  parse.SetUseGrouping(false).SetInsideRangeOnly(true).SetClampToRange(true);
  EXPECT_EQ(parse.useGrouping, 0);
  EXPECT_EQ(parse.insideRangeOnly, 1);
  EXPECT_EQ(parse.clampToRange, 1);
}

}  // namespace
}  // namespace keel
