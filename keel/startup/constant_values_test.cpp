/*
 * Checks that the constant empty name equals the names made by default, from empty text and from
 * predefined number 0.
 */
#include "keel/startup/constant_values.h"

#include <gtest/gtest.h>

namespace keel {
namespace {

TEST(ConstantValuesTest, EmptyNameValueIsTheEmptyName) {
  EXPECT_TRUE(EmptyNameValue.IsNone());
  EXPECT_EQ(EmptyNameValue, NameValue{});
  EXPECT_EQ(EmptyNameValue, NameValue::FromText(u""));
  EXPECT_EQ(EmptyNameValue, NameValue::FromPredefined(0));
  EXPECT_EQ(EmptyNameValue.entry, 0u);
}

}  // namespace
}  // namespace keel
