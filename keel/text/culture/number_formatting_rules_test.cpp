#include "keel/text/culture/number_formatting_rules.h"
#include "keel/text/culture/number_parsing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "keel/base/check_testing.h"
#include "keel/strings/text_testing.h"
#include "keel/text/culture/internal/digit_output.h"
#include "keel/text/culture/internal/rounding.h"

namespace keel {
namespace {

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
  const uint64 magnitude = negative ? uint64(0) - uint64(value) : uint64(value);
  FormatIntegerWithRules(negative, magnitude, rules, settings, out);
  return Text(out);
}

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
  EXPECT_EQ(Integer(42, eightDigits), u"00,000,042");
  EXPECT_EQ(Integer(12345, threeDigits), u"345");
  EXPECT_EQ(Integer(1234567, noGrouping), u"1234567");
  EXPECT_EQ(Integer(0, noIntegral), u"");
  EXPECT_EQ(Integer(std::numeric_limits<int64>::min()), u"-9,223,372,036,854,775,808");
  WideString out;
  FormatIntegerWithRules(false, ~uint64(0), Invariant(), {}, out);
  EXPECT_EQ(Text(out), u"18,446,744,073,709,551,615");

  EXPECT_EQ(Double(1234.5678), u"1,234.568");
  EXPECT_EQ(Double(0.05), u"0.05");
  EXPECT_EQ(Double(0.9996), u"1");
  EXPECT_EQ(Double(9.9996), u"10");
  EXPECT_EQ(Double(2.5, Fraction(0, 0)), u"2");
  EXPECT_EQ(Double(3.5, Fraction(0, 0)), u"4");
  EXPECT_EQ(Double(-1.5, Fraction(0, 0)), u"-2");
  EXPECT_EQ(Double(4503599627370497.0, Fraction(0, 0)), u"4,503,599,627,370,497");
  EXPECT_EQ(Double(-0.0), u"-0");
  EXPECT_EQ(Double(-0.0004), u"-0");
  EXPECT_EQ(Double(123.456, Fraction(5, 3)), u"123.45600");
  EXPECT_EQ(Double(0.0, noIntegral), u"");
  NumberFormatSettings bareFraction = Fraction(2, 2);
  bareFraction.minimumIntegralDigits = 0;
  EXPECT_EQ(Double(0.0, bareFraction), u".00");
  EXPECT_EQ(Integer(5, Fraction(2, 0)), u"5.00");
}

TEST(NumberFormattingTest, RoundingModes) {
  struct Case {
    double value;
    int32 digits;
    uint32 mode;
    const char16* expected;
  };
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

TEST(NumberFormattingTest, ScaledIntegersAreWrittenAndRoundedInWholeNumbers) {
  struct Case {
    int64 value;
    int32 scale;
    NumberFormatSettings settings;
    const char16* expected;
  };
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
  FormatScaledIntegerWithRules(false, ~uint64(0), 18, Invariant(), Fraction(0, 18), out);
  EXPECT_EQ(Text(out), u"18.446744073709551615");
  ScopedCheckThrows checks;
  EXPECT_THROW(FormatScaledIntegerWithRules(false, 1, 19, Invariant(), {}, out), CheckFailedError);
}

TEST(NumberFormattingTest, AGroupingSeparatorOfZeroWritesNone) {
  NumberFormattingRules rules = Invariant();
  rules.groupingSeparator = 0;
  EXPECT_EQ(Integer(1234567, {}, rules), u"1234567");
  EXPECT_EQ(Double(1.0e20, {}, rules), u"100000000000000000000");
  EXPECT_EQ(Double(-1234567.25, {}, rules), u"-1234567.25");
  WideString scaled;
  FormatScaledIntegerWithRules(false, 123456789, 2, rules, {}, scaled);
  EXPECT_EQ(Text(scaled), u"1234567.89");
  // and reads back as the same number
  const std::u16string text(u"1234567.25");
  double value = 0;
  EXPECT_TRUE(ParseCultureNumber(text.c_str(), int32(text.size()), rules, {}, {-1e300, 1e300}, &value, nullptr));
  EXPECT_EQ(value, 1234567.25);
}

TEST(NumberFormattingTest, SignsAffixesAndSpecialValues) {
  NumberFormatSettings signed_;
  signed_.alwaysSign = 1;
  EXPECT_EQ(Integer(5, signed_), u"+5");
  EXPECT_EQ(Integer(0, signed_), u"+0");
  EXPECT_EQ(Integer(-5, signed_), u"-5");
  EXPECT_EQ(Double(std::nan(""), signed_), u"NaN");
  EXPECT_EQ(Double(std::numeric_limits<double>::infinity()), u"\u221E");
  EXPECT_EQ(Double(-std::numeric_limits<double>::infinity()), u"-\u221E");
  EXPECT_EQ(Double(1.0e20), u"100,000,000,000,000,000,000");
  EXPECT_EQ(Double(-std::numeric_limits<double>::max()).size(), 309u + 102u + 1u);

  // A culture whose negative form is a parenthesis and whose separators are others.
  NumberFormattingRules rules = Invariant();
  rules.negativePrefix = u"(";
  rules.negativeSuffix = u")";
  rules.groupingSeparator = u'.';
  rules.decimalSeparator = u',';
  rules.primaryGroupingSize = 3;
  rules.secondaryGroupingSize = 2;
  for (int32 i = 0; i < 10; ++i) rules.digits[i] = char16(0x0660 + i);
  EXPECT_EQ(Double(-1234567.5, {}, rules), u"(\u0661\u0662.\u0663\u0664.\u0665\u0666\u0667,\u0665)");
  EXPECT_EQ(Integer(5, signed_, rules), u"\u0665");  // no minus text in the affix: no plus form
  rules.decimalSeparator = 0;
  EXPECT_EQ(Double(1.5, {}, rules), u"\u0661\u0665");
  rules.secondaryGroupingSize = 0;
  EXPECT_EQ(Integer(123456789, {}, rules), u"\u0661\u0662\u0663\u0664\u0665\u0666.\u0667\u0668\u0669");
}

TEST(NumberFormattingTest, LimitsAreClampedAndNormalized) {
  NumberFormatSettings s;
  s.minimumIntegralDigits = -4;
  s.maximumIntegralDigits = -9;
  s.minimumFractionalDigits = 5;
  s.maximumFractionalDigits = 2;
  s.NormalizeLimits();
  EXPECT_EQ(s.minimumIntegralDigits, 0);
  EXPECT_EQ(s.maximumIntegralDigits, 0);
  EXPECT_EQ(s.minimumFractionalDigits, 5);
  EXPECT_EQ(s.maximumFractionalDigits, 5);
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
  EXPECT_EQ(PowerOfTen(40), 1000000000000000000u);
  ScopedCheckThrows checks;
  EXPECT_THROW(PowerOfTen(-1), CheckFailedError);
  char16 small[10];
  EXPECT_THROW(internal::BuildGroupedDigits(1, true, 3, 3, u',', Invariant().digits, 1, 20, small,
                                            10),
               CheckFailedError);
}

TEST(RoundingTest, FloorAndCeilingThroughInt64) {
  EXPECT_EQ(internal::FloorDouble(-0.5), -1.0);
  EXPECT_EQ(internal::FloorDouble(2.0), 2.0);
  EXPECT_EQ(internal::CeilDouble(-0.5), 0.0);
  EXPECT_EQ(internal::CeilDouble(0.25), 1.0);
  EXPECT_EQ(internal::CeilDouble(1.0e300), 1.0e300);
  EXPECT_TRUE(std::isnan(internal::FloorDouble(std::nan(""))));
}

TEST(NumberFormatSettingsTest, SettersChainAndSetOneFieldEach) {
  NumberFormatSettings settings;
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
  parse.SetUseGrouping(false).SetInsideRangeOnly(true).SetClampToRange(true);
  EXPECT_EQ(parse.useGrouping, 0);
  EXPECT_EQ(parse.insideRangeOnly, 1);
  EXPECT_EQ(parse.clampToRange, 1);
}

}  // namespace
}  // namespace keel
