// Unit kinds, conversions, assignment with conversion, names and ladders.
#include "keel/expressions/units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "keel/base/check_testing.h"
#include "keel/strings/wide_string.h"

namespace keel {
namespace {

namespace u = units;

// Covers each kind that has more than one unit. The expected values are written as plain numbers
// instead of being built from the factor functions, so a wrong factor cannot cancel itself out.
TEST(ConvertUnitsTest, ConvertsWithinEachKind) {
  const struct {
    double value;
    UnitCode from;
    UnitCode to;
    double expected;
  } cases[] = {
      {1.5, u::Metre, u::Centimetre, 150.0},
      {1.0, u::Kilometre, u::Micrometre, 1e9},
      {1.0, u::Mile, u::Foot, 5280.0},
      {12.0, u::Inch, u::Foot, 1.0},
      {1.0, u::Yard, u::Metre, 0.9144},
      {1.0, u::NauticalMile, u::Kilometre, 1.852},
      {180.0, u::Degree, u::Radian, 3.14159265358979323846},
      {10.0, u::MetrePerSecond, u::KilometrePerHour, 36.0},
      {1.0, u::MilePerHour, u::KilometrePerHour, 1.609344},
      {100.0, u::Celsius, u::Fahrenheit, 212.0},
      {32.0, u::Fahrenheit, u::Celsius, 0.0},
      {0.0, u::Kelvin, u::Celsius, -273.15},
      {1.0, u::Kilogram, u::Pound, 2.2046226218487757},
      {1.0, u::Stone, u::Pound, 14.0},
      {2.0, u::Tonne, u::Kilogram, 2000.0},
      {60.0, u::RevolutionPerMinute, u::DegreePerSecond, 360.0},
      {1.0, u::Horsepower, u::Watt, 745.69987158227022},
      {1.0, u::Kilonewton, u::Newton, 1000.0},
      {90.0, u::Minute, u::Hour, 1.5},
      {1.0, u::Day, u::Second, 86400.0},
      {1.0, u::Year, u::Month, 12.0},
      {2500.0, u::Millisecond, u::Second, 2.5},
      {25.0, u::Percent, u::Ratio, 0.25},
  };
  for (const auto& c : cases) {
    // The tolerance grows with the expected value; the added 1e-12 is for the case that expects 0,
    // where a purely relative tolerance would allow no rounding at all.
    EXPECT_NEAR(ConvertUnits(c.value, c.from, c.to), c.expected, std::fabs(c.expected) * 1e-12 + 1e-12)
        << int(c.from) << " -> " << int(c.to);
  }
}

// Compares with exact equality, since a tolerance would hide a change in the order of the
// operations.
TEST(ConvertUnitsTest, ScaleKindsMultiplyBeforeTheyDivide) {
  const double value = 0.1;
  EXPECT_EQ(ConvertUnits(value, u::Centimetre, u::Millimetre),
            (UnitFactorCodes0To9(u::Centimetre) * value) / UnitFactorCodes0To9(u::Millimetre));
  // Converting a temperature into its own unit goes through the base and back.
  EXPECT_EQ(ConvertUnits(value, u::Celsius, u::Celsius), (value + 273.15) - 273.15);
}

TEST(ConvertUnitsTest, ReturnsTheValueExactlyWhenNothingConverts) {
  // This sum is not exactly 0.3 in binary, so a needless trip through a factor or an offset has
  // low bits to disturb.
  const double value = 0.1 + 0.2;
  const struct {
    UnitCode from;
    UnitCode to;
  } cases[] = {
      {NoUnit, u::Metre}, {u::Metre, NoUnit},  {NoUnit, NoUnit},     {u::Metre, u::Kilogram},
      {u::Second, u::Degree}, {u::Pixel, u::Pixel}, {u::Decibel, u::Decibel}, {u::Frame, u::Frame},
      {u::Pixel, u::Decibel},
  };
  for (const auto& c : cases) EXPECT_EQ(ConvertUnits(value, c.from, c.to), value);
  // NaN compares unequal even to itself, so the table above could not check it.
  EXPECT_TRUE(std::isnan(ConvertUnits(std::numeric_limits<double>::quiet_NaN(), u::Metre, u::Foot)));
}

TEST(UnitKindTest, KindsGroupTheUnits) {
  EXPECT_EQ(UnitKindOf(u::Metre), UnitKindOf(u::Mile));
  EXPECT_NE(UnitKindOf(u::Metre), UnitKindOf(u::Gram));
  EXPECT_TRUE(UnitsShareKind(u::Celsius, u::Kelvin));
  EXPECT_FALSE(UnitsShareKind(u::Pixel, u::Decibel));
  EXPECT_FALSE(UnitsShareKind(NoUnit, NoUnit));
  // Every kind that converts by pairs or offsets has a base unit besides the named ones.
  for (UnitCode code = 0; code < kUnitCodeCount; ++code) {
    // With the next check, this holds the entries to 0 to 14: UnitKindNone must not appear in the
    // table, as it stands for having no unit.
    EXPECT_GE(UnitKindTable()[code], 0);
    EXPECT_LT(UnitKindTable()[code], UnitKindNone);
  }
}

// Code 200 stands for the values above NoUnit, which go with NoUnit but not even with themselves.
// The loop over all 256 codes counts in int32 because a UnitCode would wrap from 255 to 0 and
// never end.
TEST(UnitKindTest, CompatibleUnitsAndKindChecks) {
  const struct {
    UnitCode a, b;
    bool compatible;
  } pairs[] = {
      {u::Metre, u::Mile, true},       {u::Metre, u::Gram, false},
      {u::Pixel, u::Decibel, false},   {u::Percent, u::Ratio, true},
      {NoUnit, NoUnit, true},          {u::Kelvin, 200, false},
      {NoUnit, 200, true},             {200, 200, false},
  };
  for (const auto& p : pairs) {
    EXPECT_EQ(UnitsCompatible(p.a, p.b), p.compatible) << int(p.a) << " " << int(p.b);
    // The swapped call shows that the order of the arguments does not matter.
    EXPECT_EQ(UnitsCompatible(p.b, p.a), p.compatible) << int(p.b) << " " << int(p.a);
  }
  // A plain number goes with every unit.
  for (int32 code = 0; code < 256; ++code) EXPECT_TRUE(UnitsCompatible(NoUnit, static_cast<UnitCode>(code)));

  EXPECT_TRUE(UnitHasKind(u::Mile, UnitKindOf(u::Metre)));
  EXPECT_FALSE(UnitHasKind(u::Gram, UnitKindOf(u::Metre)));
  // UnitKindOf answers UnitKindNone for NoUnit, yet UnitHasKind must not treat that as a match.
  EXPECT_FALSE(UnitHasKind(NoUnit, UnitKindNone));
  EXPECT_FALSE(UnitHasKind(200, UnitKindNone));
}

TEST(UnitKindTest, AskingForTheKindOfNoUnitIsReported) {
  // Declared before the call so that the failed check happens within its scope; the count then
  // shows that it was reported exactly once.
  ScopedCheckThrows checks;
  EXPECT_EQ(UnitKindOf(NoUnit), UnitKindNone);
  EXPECT_EQ(ScopedCheckThrows::Ensures(), 1);
}

TEST(NumberWithUnitTest, AssignConvertedFollowsTheUnitsOfBothSides) {
  const struct {
    NumberWithUnit target;
    NumberWithUnit source;
    NumberWithUnit expected;
  } cases[] = {
      {{1, NoUnit}, {2, u::Metre}, {2, u::Metre}},             // takes unit and value
      {{1, u::Metre}, {2, NoUnit}, {2, u::Metre}},             // value only
      {{1, u::Metre}, {2, u::Metre}, {2, u::Metre}},
      {{1, u::Metre}, {250, u::Centimetre}, {2.5, u::Metre}},  // converted into the target's unit
      {{1, u::Metre}, {2, u::Kilogram}, {1, u::Metre}},        // left unchanged
  };
  for (const auto& c : cases) {
    // The table is const, so each case assigns into a copy.
    NumberWithUnit target = c.target;
    target.AssignConverted(c.source);
    EXPECT_EQ(target, c.expected);
  }
}

TEST(UnitNameTest, NamesEveryUnitButNoUnit) {
  EXPECT_EQ(UnitNameOf(NoUnit), nullptr);
  // Compares the text, because equal strings need not share an address.
  EXPECT_TRUE(WideString::Equals(WideString(UnitNameOf(u::Kilogram)), WideString(u"kg"), false));
  for (UnitCode code = 0; code < kUnitCodeCount; ++code) EXPECT_NE(UnitNameOf(code), nullptr);
}

TEST(UnitLadderTest, LaddersAscendAndEndWithAZeroStep) {
  // The loop includes NoUnit, which must be skipped as a code on no ladder.
  for (UnitCode code = 0; code <= NoUnit; ++code) {
    const UnitLadder* ladder = GetUnitLadder(code);
    if (ladder == nullptr) continue;
    // A ladder of one rung would leave the loop over neighbouring rungs with nothing to check.
    ASSERT_GT(ladder->Count(), 1);
    EXPECT_EQ((*ladder)[ladder->Count() - 1].step, 0.0f);
    for (int32 i = 0; i + 1 < ladder->Count(); ++i) {
      const UnitLadderRung& rung = (*ladder)[i];
      const UnitCode next = (*ladder)[i + 1].unit;
      // Ties the steps to the conversion factors: one foot converted to inches must give the step
      // 12 on the inch rung. The tolerance is relative and loose because steps are floats, such as
      // 30.436834 days to a month.
      EXPECT_NEAR(ConvertUnits(1.0, next, rung.unit), rung.step, rung.step * 1e-6)
          << int(rung.unit) << " -> " << int(next);
    }
  }
  EXPECT_EQ(GetUnitLadder(u::Horsepower), GetUnitLadder(u::Watt));  // on no rung, yet its ladder
  EXPECT_EQ(GetUnitLadder(u::Micrometre), GetUnitLadder(u::Kilometre));
  EXPECT_NE(GetUnitLadder(u::Metre), GetUnitLadder(u::Foot));
  // The codes 9, 26 and 39 each follow directly after a range that has a ladder, so a range
  // stretched by one would show here.
  for (UnitCode code : {UnitCode{9}, UnitCode{26}, UnitCode{39}, NoUnit}) EXPECT_EQ(GetUnitLadder(code), nullptr);
}

}  // namespace
}  // namespace keel
