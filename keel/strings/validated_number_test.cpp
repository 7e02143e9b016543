/*
 * Runs each overload over a table of texts with the expected success and value; for float, NaN,
 * infinity and a null text are checked on their own.
 */
#include "keel/strings/validated_number.h"

#include <gtest/gtest.h>

#include <cmath>

namespace keel {
namespace {

TEST(ValidatedNumberTest, FloatTellsZeroTextsFromNoNumber) {
  struct Case {
    const char16* text;
    bool ok;
    float value;
  };
  const Case cases[] = {
      {u"1.5", true, 1.5f},  {u"0", true, 0},     {u"-0", true, 0},     {u".0", true, 0},
      {u"0e5", true, 0},     {u" +.00", true, 0}, {u"\t4", true, 4},    {u"no", false, 0},
      {u".", false, 0},      {u"", false, 0},     {u"- x0", false, 0},  {u"..0", true, 0},
  };
  for (const Case& c : cases) {
    // -7 is no expected value, so still finding it after a failure shows that the output was left
    // alone.
    float value = -7;
    EXPECT_EQ(TryParseNumber(c.text, &value), c.ok);
    EXPECT_EQ(value, c.ok ? c.value : -7.0f);
  }
  float value = 0;
  EXPECT_TRUE(TryParseNumber(u"nan", &value));
  // NaN is unequal even to itself, so the table's EXPECT_EQ could not test it.
  EXPECT_TRUE(std::isnan(value));
  EXPECT_TRUE(TryParseNumber(u"-INFINITY", &value));
  EXPECT_TRUE(std::isinf(value));
  EXPECT_FALSE(TryParseNumber(nullptr, &value));
}

TEST(ValidatedNumberTest, IntNeedsALeadingZeroForZero) {
  struct Case {
    const char16* text;
    bool ok;
    int32 value;
  };
  // ".0" fails here though the float overload takes it, because the first unit after signs and
  // white space must be 0.
  const Case cases[] = {
      {u"0", true, 0},    {u"00", true, 0},    {u"0.5", true, 0},  {u"-0", true, 0},
      {u".0", false, 0},  {u"inf", false, 0},  {u"nan", false, 0}, {u" 56", true, 56},
      {u"5.9", true, 5},  {u"x", false, 0},    {u"", false, 0},
  };
  for (const Case& c : cases) {
    int32 value = -7;
    EXPECT_EQ(TryParseNumber(c.text, &value), c.ok);
    EXPECT_EQ(value, c.ok ? c.value : -7);
  }
}

}  // namespace
}  // namespace keel
