/*
 * Checks that a format argument can be read only through the getter of its own tag, and that any
 * other getter raises a checked error, which ScopedCheckThrows turns into an exception the test
 * can expect.
 */
#include "keel/text/culture/format_argument.h"

#include <gtest/gtest.h>

#include "keel/base/check_testing.h"

namespace keel {
namespace {

TEST(FormatArgValueTest, EachGetterReadsItsOwnTagOnly) {
  ScopedCheckThrows throws;
  const FormatArgValue values[] = {FormatArgValue::FromInt64(-5), FormatArgValue::FromUInt64(7),
                                   FormatArgValue::FromFloat(1.5f), FormatArgValue::FromDouble(2.25),
                                   FormatArgValue::FromText(LocalizedText()),
                                   FormatArgValue::FromEnum(9)};
  EXPECT_EQ(values[0].GetInt64(), -5);
  EXPECT_EQ(values[1].GetUInt64(), 7u);
  EXPECT_EQ(values[2].GetFloat(), 1.5f);
  EXPECT_EQ(values[3].GetDouble(), 2.25);
  EXPECT_TRUE(values[4].GetText().IsEmpty());
  EXPECT_EQ(values[5].GetEnumByte(), 9);
  // Tries every getter on every value. Of the 36 pairs the 6 matching ones are skipped, as they
  // were read above, and the other 30 must throw.
  for (int32 tag = 0; tag < 6; ++tag) {
    for (const FormatArgValue& value : values) {
      if (value.tag == tag) continue;
      SCOPED_TRACE(::testing::Message() << "value tag " << value.tag << " read as " << tag);
      switch (tag) {
        case 0: EXPECT_THROW(value.GetInt64(), CheckFailedError); break;
        case 1: EXPECT_THROW(value.GetUInt64(), CheckFailedError); break;
        case 2: EXPECT_THROW(value.GetFloat(), CheckFailedError); break;
        case 3: EXPECT_THROW(value.GetDouble(), CheckFailedError); break;
        case 4: EXPECT_THROW(value.GetText(), CheckFailedError); break;
        default: EXPECT_THROW(value.GetEnumByte(), CheckFailedError); break;
      }
    }
  }
  FormatArgValue textless = FormatArgValue::FromText(LocalizedText());
  // The tag is still kText, so the tag check passes and it is the missing text that must be
  // caught.
  textless.hasText = 0;
  EXPECT_THROW(textless.GetText(), CheckFailedError);
}

}  // namespace
}  // namespace keel
