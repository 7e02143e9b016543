/*
 * Checks that names and values of both enumerations convert into each other, and how each parser
 * treats case, unknown text and null.
 */
#include "keel/strings/build_enum_names.h"

#include <gtest/gtest.h>

#include "keel/strings/wide_string.h"

namespace keel {
namespace {

TEST(BuildEnumNamesTest, NamesParseBackToTheirValues) {
  for (uint8 value = 0; value <= 5; ++value) {
    // 99 is no value of either enumeration, so a parser that reports success without writing out
    // is caught.
    uint8 out = 99;
    EXPECT_TRUE(BuildEnumA::FromText(&out, BuildEnumA::ToText(value)));
    EXPECT_EQ(out, value);
    EXPECT_TRUE(BuildEnumB::FromText(&out, BuildEnumB::ToText(value)));
    EXPECT_EQ(out, value);
  }
  EXPECT_EQ(std::u16string(BuildEnumA::ToText(0)), std::u16string(BuildEnumB::ToText(0)));
  EXPECT_EQ(std::u16string(BuildEnumA::ToText(6)), u"Unknown");
  EXPECT_EQ(std::u16string(BuildEnumB::ToText(255)), u"Unknown");
}

TEST(BuildEnumNamesTest, OnlyTheFirstIgnoresCaseAndUnknownTextsGiveZero) {
  EXPECT_EQ(BuildEnumAFromString(WideString(u"dEVELOPMENT")), 3);
  EXPECT_EQ(BuildEnumAFromString(WideString(u"unknown")), 0);
  EXPECT_EQ(BuildEnumBFromString(WideString(u"editor")), 0);
  EXPECT_EQ(BuildEnumBFromString(WideString(u"Editor")), 4);
  uint8 out = 7;
  EXPECT_TRUE(BuildEnumA::FromText(&out, u"UNKNOWN"));  // the default name is found
  // Out started at 7, so this 0 was written by the call; the return value alone tells the found
  // name "Unknown" from the failures below, which also give 0.
  EXPECT_EQ(out, 0);
  out = 7;
  EXPECT_FALSE(BuildEnumA::FromText(&out, u"Develop"));
  EXPECT_EQ(out, 0);
  EXPECT_FALSE(BuildEnumB::FromText(&out, nullptr));
  EXPECT_EQ(BuildEnumAFromString(WideString()), 0);
  EXPECT_FALSE(BuildEnumA::FromText(&out, u"D\u00e9bug"));  // units above 127 never fold
}

}  // namespace
}  // namespace keel
