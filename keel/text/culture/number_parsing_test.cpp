/*
 * Checks the two culture number parsers against tables of texts, settings and ranges, each with
 * its expected result, value and units consumed. Most cases pass through the wrappers ParseDouble
 * and ParseInteger, which preset the outputs to marker values so that an output left unwritten
 * shows in the result. Failing parses are compared too: what they leave in their outputs is part
 * of the expected behaviour. One test instead feeds the number formatter's output back into the
 * parser and expects the same double.
 */
#include "keel/text/culture/number_parsing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace keel {
namespace {

// Returns the shared rules by reference. A test that needs other affixes or separators changes a
// copy, so the other tests still see the invariant ones.
const NumberFormattingRules& Invariant() { return *GetInvariantNumberFormattingRules(); }

// The ends lie well inside the largest double (about 1.8e308), so a clamped overflow shows as
// 1.0e300 and can't be confused with an infinity or with the largest double. With no flags set the
// range has no effect: the largest double still parses under it.
constexpr DoubleRange kAnyDouble{-1.0e300, 1.0e300};

struct DoubleParse {
  bool ok;
  double value;
  int32 consumed;
};

// The defaults are grouping on, no range check and no clamp, so a bare call tests the syntax
// alone.
DoubleParse ParseDouble(const std::u16string& text, NumberParseSettings settings = {},
                        const NumberFormattingRules& rules = Invariant(),
                        DoubleRange range = kAnyDouble) {
  // A consumed of -1 that survives the call means that no digit was read, since the parser writes
  // it only after a digit. No real parse can give -1.
  DoubleParse result{false, -999.0, -1};
  result.ok = ParseCultureNumber(text.c_str(), int32(text.size()), rules, settings, range,
                                 &result.value, &result.consumed);
  return result;
}

// A parse succeeds only when the number takes up the whole text. "12abc" gives 12 with 2 units
// consumed but fails on the rest, and "1.2.3" stops before its second point with 1.2 and 3 units.
TEST(NumberParsingTest, DoublesWithTheInvariantRules) {
  NumberParseSettings noGrouping;
  // Without grouping the comma ends the number, so "1,234.5" reads as 1 with 1 unit consumed and
  // fails on what is left.
  noGrouping.useGrouping = 0;
  struct Case {
    const char16* text;
    NumberParseSettings settings;
    bool ok;
    double value;
    int32 consumed;  // -1: not written
  };
  const Case cases[] = {
      {u"1,234.5", {}, true, 1234.5, 7},
      {u"1,234.5", noGrouping, false, 1.0, 1},
      {u"-12", {}, true, -12.0, 3},
      {u"+12", {}, true, 12.0, 3},
      {u"12.", {}, true, 12.0, 3},
      {u".5", {}, true, 0.5, 2},
      {u".", {}, false, 0.0, -1},
      {u"1.2.3", {}, false, 1.2, 3},
      {u"1.-5", {}, false, 1.0, 3},
      {u"1.234,5", {}, false, 1.234, 5},
      {u"12abc", {}, false, 12.0, 2},
      {u"", {}, false, 0.0, -1},
      {u"abc", {}, false, 0.0, -1},
      {u"-", {}, false, 0.0, -1},
      {u"0.123456789012345678999", {}, true, 0.123456789012345678, 23},
      {u"12-", {}, false, 12.0, 2},  // the invariant rules have no sign suffix
  };
  for (const Case& c : cases) {
    const DoubleParse r = ParseDouble(c.text, c.settings);
    EXPECT_EQ(r.ok, c.ok) << std::string(c.text, c.text + std::u16string(c.text).size());
    // Where no digit is expected the value isn't compared; the 0.0 in those rows only fills the
    // column.
    if (c.ok || c.consumed != -1) {
      EXPECT_DOUBLE_EQ(r.value, c.value);
    }
    EXPECT_EQ(r.consumed, c.consumed) << r.value;
  }
}

TEST(NumberParsingTest, OverlongAndOverflowingDigits) {
  // Every digit counts toward a double, however many there are; leading zeros count for
  // nothing; a value past the largest double fails unless it is clamped.
  NumberParseSettings inside;
  inside.insideRangeOnly = 1;
  NumberParseSettings clamp;
  clamp.clampToRange = 1;
  const std::u16string sevens(1000, u'7');
  // Past the largest double with fewer digits than are kept for the conversion.
  const std::u16string nines309(309, u'9');
  const std::u16string ones800(800, u'1');
  // 1 followed by 400 zeros and ".5": an overflow in the integral digits must still consume the
  // fraction, 1 + 400 + 2 = 403 units.
  const std::u16string fractioned = u"1" + std::u16string(400, u'0') + u".5";
  struct Case {
    std::u16string text;
    NumberParseSettings settings;
    bool ok;
    double value;
    int32 consumed;
  };
  // The rows of twenty digits, such as 99999999999999999999, are past the uint64 limit
  // 18446744073709551615, so a plain 64-bit accumulator would wrap on them. 9007199254740993 lies
  // halfway between two doubles: alone it goes to the even 9007199254740992, while any nonzero
  // fraction digit pushes it up to 9007199254740994.
  const Case cases[] = {
      {u"123456789012345678901", {}, true, 123456789012345678901.0, 21},
      {u"123456789012345678901", inside, true, 123456789012345678901.0, 21},
      {u"100,000,000,000,000,000,000", {}, true, 1.0e20, 27},
      {u"000000000000000000001", {}, true, 1.0, 21},
      {u"0000000000000000000000000.5", {}, true, 0.5, 27},
      {u"99999999999999999999", {}, true, 1.0e20, 20},
      {u"27700000000000000000", {}, true, 2.77e19, 20},
      // Rounded once, from all the digits: the fraction decides this tie between 2^53 and
      // the next double.
      {u"9007199254740993.000000000000000001", {}, true, 9007199254740994.0, 35},
      {u"9007199254740993", {}, true, 9007199254740992.0, 16},
      {sevens, {}, false, HUGE_VAL, 1000},
      {sevens, inside, false, HUGE_VAL, 1000},
      {sevens, clamp, true, kAnyDouble.max, 1000},
      {u"-" + sevens, clamp, true, kAnyDouble.min, 1001},
      {nines309, {}, false, HUGE_VAL, 309},
      {nines309, inside, false, HUGE_VAL, 309},
      {u"-" + nines309, {}, false, -HUGE_VAL, 310},
      {ones800, {}, false, HUGE_VAL, 800},
      {fractioned, {}, false, HUGE_VAL, 403},
      {nines309, clamp, true, kAnyDouble.max, 309},
      {u"-" + ones800, clamp, true, kAnyDouble.min, 801},
      // The largest double itself, written out, still reads.
      {u"179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558632766878171540458953514382464234321326889464182768467546703537516986049910576551282076245490090389328944075868508455133942304583236903222948165808559332123348274797826204144723168738177180919299881250404026184124858368",
       {}, true, std::numeric_limits<double>::max(), 309},
  };
  for (const Case& c : cases) {
    const DoubleParse r = ParseDouble(c.text, c.settings);
    // Cut to 40 units, as some texts run to a thousand digits and would swamp a failure message.
    const std::string shown(c.text.begin(), c.text.begin() + std::ptrdiff_t(std::min<size_t>(c.text.size(), 40)));
    EXPECT_EQ(r.ok, c.ok) << shown;
    if (c.consumed != -1) {
      // Exact equality is needed here. EXPECT_DOUBLE_EQ accepts values a few steps apart, so it
      // would take 9007199254740992 for its neighbour 9007199254740994 and hide a wrong rounding.
      EXPECT_EQ(r.value, c.value) << shown;
    }
    EXPECT_EQ(r.consumed, c.consumed) << shown;
  }
}

TEST(NumberParsingTest, WholeDoublesReadBackFromTheirFormattedText) {
  // Covers both signs of the largest double and 18446744073709551616, which is 2^64 and so the
  // first whole number that no uint64 holds.
  const double values[] = {std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                           18446744073709551616.0, 1.0e300, 123456789012345678901234567890.0,
                           9007199254740993.0 * 1024.0, 4.5e15};
  NumberFormatSettings whole;
  whole.maximumFractionalDigits = 0;
  for (const NumberFormatSettings& settings : {whole, GetDefaultNumberFormatSettingsNoGrouping()}) {
    for (double value : values) {
      WideString text;
      FormatDoubleWithRules(value, Invariant(), settings, text);
      // Parsed with the default settings whichever format settings wrote it: grouping on permits
      // separators but doesn't require them.
      const DoubleParse r = ParseDouble(std::u16string(text.Chars(), size_t(text.Len())));
      EXPECT_TRUE(r.ok) << value;
      EXPECT_EQ(r.value, value);
      EXPECT_EQ(r.consumed, text.Len());
    }
  }
}

// The same text, 300, fails under insideRangeOnly and becomes 255 under clampToRange; -3 clamps to
// the lower end, 0.
TEST(NumberParsingTest, RangesAndCulturesAffixes) {
  NumberParseSettings inside;
  inside.insideRangeOnly = 1;
  NumberParseSettings clamp;
  clamp.clampToRange = 1;
  EXPECT_FALSE(ParseDouble(u"300", inside, Invariant(), {0, 255}).ok);
  const DoubleParse clamped = ParseDouble(u"300", clamp, Invariant(), {0, 255});
  EXPECT_TRUE(clamped.ok);
  EXPECT_EQ(clamped.value, 255.0);
  EXPECT_EQ(ParseDouble(u"-3", clamp, Invariant(), {0, 255}).value, 0.0);

  NumberFormattingRules percent = Invariant();
  // Both suffixes are set because a number without a minus is matched against the positive forms;
  // "12.5%" then consumes its suffix as the fifth unit.
  percent.negativeSuffix = u"%";
  percent.positiveSuffix = u"%";
  const DoubleParse p = ParseDouble(u"12.5%", {}, percent);
  EXPECT_TRUE(p.ok);
  EXPECT_EQ(p.value, 12.5);
  EXPECT_EQ(p.consumed, 5);

  // A culture with its own minus, digits and separators: its forms and the invariant ones.
  NumberFormattingRules arabic = Invariant();
  arabic.minusSignText = u"\u2212";
  arabic.negativePrefix = u"\u2212";
  arabic.groupingSeparator = u'\u066C';
  arabic.decimalSeparator = u'\u066B';
  // U+0660 to U+0669 are consecutive, so adding i gives each digit's character.
  for (int32 i = 0; i < 10; ++i) arabic.digits[i] = char16(0x0660 + i);
  EXPECT_EQ(ParseDouble(u"\u2212\u0661\u066C\u0662\u0663\u0664\u066B\u0665", {}, arabic).value,
            -1234.5);
  // Mixes the invariant minus and digits with the culture's decimal separator, showing that each
  // character is matched on its own and the text needn't keep to one set.
  EXPECT_EQ(ParseDouble(u"-12\u066B5", {}, arabic).value, -12.5);
  EXPECT_EQ(ParseDouble(u"+12", {}, arabic).value, 12.0);
}

// Sign and magnitude stay apart so that the full uint64 span and a negative zero can both be
// expressed. The tables fill this by position, so the order of the fields matters.
struct IntegerParse {
  bool ok;
  bool negative;
  uint64 magnitude;
  int32 consumed;
};

IntegerParse ParseInteger(const std::u16string& text, NumberParseSettings settings,
                          IntegerRange range) {
  // The marker 999 must be overwritten even when nothing is read: the "x" case expects magnitude 0
  // while consumed stays -1.
  IntegerParse r{false, false, 999, -1};
  r.ok = ParseCultureInteger(text.c_str(), int32(text.size()), Invariant(), settings, range,
                             &r.negative, &r.magnitude, &r.consumed);
  return r;
}

const IntegerRange kInt8Range{-128, 127, 1};
const IntegerRange kInt64Range{std::numeric_limits<int64>::min(),
                               uint64(std::numeric_limits<int64>::max()), 1};
const NumberParseSettings kNoFlags;
// The setter returns a reference to the temporary it was called on, so the constant must be a
// copy; binding a reference here would leave it dangling.
const NumberParseSettings kInside = NumberParseSettings().SetInsideRangeOnly(true);
const NumberParseSettings kClamp = NumberParseSettings().SetClampToRange(true);

struct IntegerCase {
  const char16* text;
  NumberParseSettings settings;
  IntegerRange range;
  IntegerParse expected;
};

// Compares all four fields on failures too, so a rejected "300" must still report magnitude 300
// and 3 units.
void ExpectIntegerParses(std::initializer_list<IntegerCase> cases) {
  for (const IntegerCase& c : cases) {
    const IntegerParse r = ParseInteger(c.text, c.settings, c.range);
    const std::u16string text(c.text);
    const std::string shown(text.begin(), text.end());
    EXPECT_EQ(r.ok, c.expected.ok) << shown;
    EXPECT_EQ(r.negative, c.expected.negative) << shown;
    EXPECT_EQ(r.magnitude, c.expected.magnitude) << shown;
    EXPECT_EQ(r.consumed, c.expected.consumed) << shown;
  }
}

// Without flags the range is ignored, so "1,000" gives 1000 under the int8 range. Overflow is
// different: twenty nines fail even with no flags and report the largest uint64 as magnitude.
TEST(NumberParsingTest, IntegersWithRanges) {
  const IntegerRange uint8Range{0, 255, 0};
  ExpectIntegerParses({
      {u"300", kInside, kInt8Range, {false, false, 300, 3}},
      {u"300", kClamp, kInt8Range, {true, false, 127, 3}},
      {u"-300", kClamp, kInt8Range, {true, true, 128, 4}},
      {u"-128", kInside, kInt8Range, {true, true, 128, 4}},
      {u"-129", kInside, kInt8Range, {false, true, 129, 4}},
      {u"-1", kInside, uint8Range, {false, true, 1, 2}},
      {u"12.5", kNoFlags, kInt8Range, {true, false, 12, 3}},
      {u"1,000", kNoFlags, kInt8Range, {true, false, 1000, 5}},
      {u"-9223372036854775808", kInside, kInt64Range, {true, true, 9223372036854775808u, 20}},
      {u"9223372036854775808", kInside, kInt64Range, {false, false, 9223372036854775808u, 19}},
      {u"99999999999999999999", kNoFlags, kInt64Range, {false, false, ~uint64(0), 20}},
      {u"99999999999999999999", kClamp, kInt64Range, {true, false, 9223372036854775807u, 20}},
      {u"x", kNoFlags, kInt8Range, {false, false, 0, -1}},
  });
}

// Overflow must come from the value, not the count of digits: 1 after twenty zeros reads as 1,
// while 1 before twenty zeros exceeds 64 bits. Clamped, the latter takes the limit of its sign,
// magnitude 9223372036854775807 or 9223372036854775808.
TEST(NumberParsingTest, IntegersPastTwentyDigitsOverflowWhileLeadingZerosCountForNothing) {
  ExpectIntegerParses({
      {u"100000000000000000000", kNoFlags, kInt64Range, {false, false, ~uint64(0), 21}},
      {u"100000000000000000000", kClamp, kInt64Range, {true, false, 9223372036854775807u, 21}},
      {u"-100000000000000000000", kClamp, kInt64Range, {true, true, 9223372036854775808u, 22}},
      {u"000000000000000000001", kNoFlags, kInt64Range, {true, false, 1, 21}},
      {u"-000000000000000000000000128", kInside, kInt8Range, {true, true, 128, 28}},
  });
}

// Clamping can change the sign as well as the magnitude: -3 in [5, 10] becomes 5 with negative
// false. A negative zero compares as 0, so it passes in [-10, 10] with its sign kept and fails in
// [5, 10].
TEST(NumberParsingTest, IntegersAreComparedWithTheRangeAsSignedValues) {
  const IntegerRange fiveToTen{5, 10, 1};
  const IntegerRange minusTenToTen{-10, 10, 1};
  // A nonzero minimum shows that a clamped negative goes to the range's own lower end, 5, and not
  // to 0.
  const IntegerRange unsignedFrom5{5, 255, 0};
  ExpectIntegerParses({
      {u"3", kInside, fiveToTen, {false, false, 3, 1}},
      {u"-3", kInside, fiveToTen, {false, true, 3, 2}},
      {u"7", kInside, fiveToTen, {true, false, 7, 1}},
      {u"3", kClamp, fiveToTen, {true, false, 5, 1}},
      {u"-3", kClamp, fiveToTen, {true, false, 5, 2}},
      {u"12", kClamp, fiveToTen, {true, false, 10, 2}},
      {u"-11", kClamp, minusTenToTen, {true, true, 10, 3}},
      {u"-10", kInside, minusTenToTen, {true, true, 10, 3}},
      {u"-0", kInside, minusTenToTen, {true, true, 0, 2}},
      {u"-0", kInside, fiveToTen, {false, true, 0, 2}},
      {u"3", kInside, unsignedFrom5, {false, false, 3, 1}},
      {u"3", kClamp, unsignedFrom5, {true, false, 5, 1}},
      {u"-3", kClamp, unsignedFrom5, {true, false, 5, 2}},
      {u"-0", kInside, unsignedFrom5, {false, true, 0, 2}},
  });
}

// A length of 5 with a null pointer, and a negative length with readable text, must both be
// refused before any unit is read; consumed keeps its -1 through both calls.
TEST(NumberParsingTest, NullAndNegativeLengthsReadNothing) {
  double value = 1.0;
  int32 consumed = -1;
  EXPECT_FALSE(ParseCultureNumber(nullptr, 5, Invariant(), {}, kAnyDouble, &value, &consumed));
  EXPECT_FALSE(ParseCultureNumber(u"12", -3, Invariant(), {}, kAnyDouble, &value, &consumed));
  EXPECT_EQ(consumed, -1);
}

}  // namespace
}  // namespace keel
