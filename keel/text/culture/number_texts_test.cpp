/*
 * Compares finished texts with literal strings, from the makers' arguments through to ToString.
 * The fixture brings up the culture manager before each test, because the makers check for it. A
 * hand-built culture with swapped separators is passed in some cases, so the result shows whether
 * the given culture or the format culture was used. The other expectations rely on a format
 * culture that writes a comma between groups and a point before decimals.
 */
#include "keel/text/culture/number_texts.h"

#include <gtest/gtest.h>

#include <limits>

#include "keel/base/check_testing.h"
#include "keel/base/local_time.h"
#include "keel/strings/text_testing.h"
#include "keel/text/culture/culture_manager.h"
#include "keel/text/values/localized_text.h"

namespace keel {
namespace {

// A culture with its own separators and digits, to tell it from the format culture.
CountedRef<Culture> GermanLike() {
  TableCultureData data;
  data.name = u"de-DE";
  data.languageCode = u"de";
  // Starts from the invariant rules, so only the fields changed below differ from them.
  data.decimalRules = *GetInvariantNumberFormattingRules();
  data.decimalRules.groupingSeparator = u'.';
  data.decimalRules.decimalSeparator = u',';
  // Copied after the separators are set; copying earlier would leave percent and currency texts
  // with the invariant separators.
  data.percentRules = data.decimalRules;
  data.percentRules.positiveSuffix = u"\u00A0%";
  data.percentRules.negativeSuffix = u"\u00A0%";
  data.currencyRules = data.decimalRules;
  // U+00A4 is the generic currency sign; the expected strings below show the currency code in its
  // place.
  data.currencyRules.positiveSuffix = u"\u00A0\u00A4";
  data.currencyRules.negativeSuffix = u"\u00A0\u00A4";
  // Two digits pad -3 to "-3,00" and also set how many digits the minor units carry.
  data.currencyRules.defaultSettings.minimumFractionalDigits = 2;
  data.currencyRules.defaultSettings.maximumFractionalDigits = 2;
  return Culture::MakeShared(std::make_unique<TableCultureProfile>(std::move(data)));
}

class NumberTextsTest : public ::testing::Test {
 protected:
  // The returned manager is not needed; the call is made so that the makers' initialisation check
  // passes.
  void SetUp() override { CultureManager::Get(); }
};

TEST_F(NumberTextsTest, NumbersPercentagesAndCurrencies) {
  const CountedRef<Culture> german = GermanLike();
  // The magnitude of this value does not fit in int64, so it exercises the unsigned negation.
  EXPECT_EQ(Text(LocalizedText::FromNumber(std::numeric_limits<int64>::min()).ToString()), u"-9,223,372,036,854,775,808");
  EXPECT_EQ(Text(LocalizedText::FromNumber(uint64(~0ull)).ToString()), u"18,446,744,073,709,551,615");
  EXPECT_EQ(Text(LocalizedText::FromNumber(int8(-5)).ToString()), u"-5");
  // With no options, the culture's default settings round to three decimals: 1234.5678 ends in
  // 568.
  EXPECT_EQ(Text(LocalizedText::FromNumber(1234.5678, nullptr, german).ToString()), u"1.234,568");
  NumberFormatSettings two;
  two.minimumFractionalDigits = 2;
  EXPECT_EQ(Text(LocalizedText::FromNumber(7, &two, german).ToString()), u"7,00");
  EXPECT_EQ(Text(LocalizedText::FromPercent(0.5f).ToString()), u"50%");
  EXPECT_EQ(Text(LocalizedText::FromPercent(0.25, nullptr, german).ToString()), u"25\u00A0%");
  EXPECT_EQ(Text(LocalizedText::FromCurrency(12.5, WideString(u"USD")).ToString()), u"USD12.5");
  EXPECT_EQ(Text(LocalizedText::FromCurrency(-3, WideString(u"EUR"), nullptr, german).ToString()), u"-3,00\u00A0EUR");
  // The digits come from the culture's currency rules: -12345 with two digits is -123,45.
  EXPECT_EQ(Text(LocalizedText::FromCurrencyMinorUnits(-12345, WideString(u"EUR"), german).ToString()), u"-123,45\u00A0EUR");
  EXPECT_TRUE(LocalizedText::FromNumber(1).IsGenerated());
  EXPECT_EQ(NumberArgumentOf(uint16(7)).tag, FormatArgValue::kInt64);
  EXPECT_EQ(NumberArgumentOf(uint32(7)).tag, FormatArgValue::kUInt64);
  // Multiplied values wrap like the integers they are; texts give nothing.
  EXPECT_EQ(Text(BuildNumberString(FormatArgValue::FromText(LocalizedText()),
                                   *GetInvariantNumberFormattingRules(), nullptr, 1)),
            u"");
  // From here to the end of the scope a failed check throws instead of stopping the program, which
  // the next expectation needs.
  ScopedCheckThrows checks;
  EXPECT_THROW(BuildNumberString(FormatArgValue::FromInt64(1), *GetInvariantNumberFormattingRules(),
                                 nullptr, 0),
               CheckFailedError);
}

TEST_F(NumberTextsTest, MemorySizes) {
  struct Case {
    uint64 bytes;
    int32 standard;
    const char16* expected;
  };
  // The cases sit around the limits of 1000 and 1,000,000 and at the largest uint64. Standards 2
  // and -1 show that values other than 1 give binary units.
  const Case cases[] = {
      {999, 0, u"999 B"},
      {999, 1, u"999 B"},
      {1000, 1, u"1 kB"},
      {1000, 0, u"0.977 KiB"},
      {1536, 0, u"1.5 KiB"},
      {1000000, 1, u"1 MB"},
      {999999, 1, u"999.999 kB"},
      {1048575, 0, u"0.999 MiB"},
      {1048575, 2, u"0.999 MiB"},
      {1048575, -1, u"0.999 MiB"},
      {~0ull, 0, u"15.999 EiB"},
      {~0ull, 1, u"18.446 EB"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text(LocalizedText::FromMemorySize(c.bytes, c.standard).ToString()), c.expected)
        << c.bytes << " standard " << c.standard;
  }
  // Uses the longer overload to show that the culture reaches the number: 1536 / 1024 is written
  // with a comma.
  EXPECT_EQ(Text(LocalizedText::FromMemorySize(1536, nullptr, GermanLike(), 0).ToString()), u"1,5 KiB");
}

TEST_F(NumberTextsTest, TimeSpans) {
  const int64 second = kTicksPerSecond;
  struct Case {
    int64 ticks;
    const char16* expected;
  };
  // Covers dropped fractions, hours beyond a day, a sign before a zero minute, a negative half
  // second that shows no sign, and both ends of int64.
  const Case cases[] = {
      {0, u"0:00"},
      {125 * second, u"2:05"},
      {3600 * second, u"1:00:00"},
      {3725 * second + second * 9 / 10, u"1:02:05"},
      {100 * 3600 * second, u"100:00:00"},
      {-125 * second, u"-2:05"},
      {-3725 * second, u"-1:02:05"},
      {-30 * second, u"-0:30"},
      {-second / 2, u"0:00"},
      {std::numeric_limits<int64>::max(), u"256,204,778:48:05"},
      {std::numeric_limits<int64>::min(), u"-256,204,778:48:05"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text(LocalizedText::FromTimeSpan(c.ticks).ToString()), c.expected) << c.ticks;
  }
}

TEST_F(NumberTextsTest, DatesAndTimes) {
  struct Case {
    int64 ticks;
    const char16* expected;
  };
  // Covers the epoch, the last second of a leap day in a century year, a five-digit year, and a
  // negative count that falls in year 0.
  const Case cases[] = {
      {0, u"0001-01-01 00:00:00"},
      {kUnixEpochTicks, u"1970-01-01 00:00:00"},
      {kUnixEpochTicks + (951782400LL + 86399) * kTicksPerSecond, u"2000-02-29 23:59:59"},
      {kUnixEpochTicks + 4102444800LL * kTicksPerSecond, u"2100-01-01 00:00:00"},
      {std::numeric_limits<int64>::max(), u"29228-09-14 02:48:05"},
      {-kTicksPerSecond, u"0000-12-31 23:59:59"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(DateTimeToPlainString(c.ticks)), c.expected) << c.ticks;
  EXPECT_EQ(Text(DateToPlainString(kUnixEpochTicks)), u"1970-01-01");
  // 3661 seconds are one hour, one minute and one second, so each field is checked with its
  // padding.
  EXPECT_EQ(Text(TimeToPlainString(kUnixEpochTicks + 3661 * kTicksPerSecond)), u"01:01:01");
}

}  // namespace
}  // namespace keel
