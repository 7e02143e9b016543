/*
 * Checks number and byte texts against tables of expected results, then sends bytes through both
 * text forms and back. The tables lean on the edges: group boundaries, the ends of the integer
 * ranges, zero with a sign, NaN and infinities. For the readers, a refused text must also leave
 * the output buffer unchanged, so the tests look at the whole buffer and not just at the result.
 */
#include "keel/strings/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "keel/strings/string_format.h"

namespace keel {
namespace {

// Narrows unit by unit, which loses nothing as long as the text is ASCII.
std::string Narrow(const WideString& s) { return std::string(s.Chars(), s.Chars() + s.Len()); }

TEST(NumberTextTest, SeparatorsGroupDigitsOnly) {
  // INT32_MIN has no positive counterpart in int32, so it would catch a grouping that negates the
  // value to get rid of the sign.
  const struct {
    int32 value;
    const char* text;
  } cases[] = {{0, "0"},           {999, "999"},           {1000, "1,000"},
               {-999, "-999"},     {-1000, "-1,000"},      {-1, "-1"},
               {100000, "100,000"}, {1234567, "1,234,567"}, {-123456, "-123,456"},
               {INT32_MAX, "2,147,483,647"}, {INT32_MIN, "-2,147,483,648"}};
  for (const auto& c : cases) EXPECT_EQ(Narrow(FormatIntWithSeparators(c.value)), c.text);
}

TEST(NumberTextTest, FloatsLoseTrailingZerosButKeepTheMinimumFraction) {
  const double inf = std::numeric_limits<double>::infinity();
  // 1e-7 is all zeros at six fraction digits and so ends as "0". The infinity with a minimum of 2
  // stays "inf", since it has no point to pad after.
  const struct {
    double value;
    int32 minFraction;
    const char* text;
  } cases[] = {{1.5, 0, "1.5"},       {2.0, 0, "2"},         {2.0, 1, "2.0"},
               {2.0, 3, "2.000"},     {-0.0, 1, "0.0"},      {-0.0, 0, "0"},
               {std::nan(""), 0, "0"}, {std::nan(""), 2, "0.00"}, {0.125, 1, "0.125"},
               {-2.5, 0, "-2.5"},     {1e-7, 0, "0"},        {100.0, 0, "100"},
               {0.1, 4, "0.1000"},    {123456789.0, 0, "123456789"}, {inf, 2, "inf"},
               {-inf, 0, "-inf"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Narrow(FloatToTextTrimZeros(c.value, c.minFraction)), c.text)
        << c.value << " " << c.minFraction;
  }
}

TEST(NumberTextTest, NumberToTextOfEachWidth) {
  EXPECT_EQ(Narrow(NumberToText(int32{-5})), "-5");
  // The same bits read as signed would give -1.
  EXPECT_EQ(Narrow(NumberToText(uint32{4294967295u})), "4294967295");
  EXPECT_EQ(Narrow(NumberToText(int64{-9000000000000000000})), "-9000000000000000000");
}

TEST(NumberTextTest, BytesToTextSizedOnce) {
  const uint8 bytes[] = {65, 66, 0, 255};
  const WideString decimal = BytesToDecimalText(bytes, 4);
  EXPECT_EQ(Narrow(decimal), "065066000255");
  WideString probe;
  // 13 is three digits for each of 4 bytes plus one. Equal capacities show that the text was sized
  // up front and did not grow while it was filled.
  probe.Clear(13);
  EXPECT_EQ(decimal.Capacity(), probe.Capacity());
  const uint8 hex[] = {0x0A, 0xF0};
  EXPECT_EQ(Narrow(BytesToHexText(hex, 2)), "0AF0");
  EXPECT_EQ(Narrow(WideString::FromBytesAsHex(hex, 2)), "0AF0");
  EXPECT_TRUE(BytesToDecimalText(bytes, 0).IsEmpty());
  // A null pointer gives an empty text even with a count above 0.
  EXPECT_TRUE(BytesToHexText(nullptr, 3).IsEmpty());
}

TEST(NumberTextTest, TextToBytesValidatesEveryGroupFirst) {
  // In "065256" the first group is valid and the second is above 255; the call must fail without
  // having stored the 65.
  const struct {
    const char16* text;
    bool hex;
    int32 outSize;
    bool ok;
    std::vector<uint8> bytes;
  } cases[] = {
      {u"065066", false, 2, true, {65, 66}},  {u"065066", false, 1, false, {}},
      {u"0650", false, 4, false, {}},         {u"065256", false, 2, false, {}},
      {u"06a066", false, 2, false, {}},       {u"-12000", false, 2, false, {}},
      {u" 65066", false, 2, false, {}},       {u"", false, 0, true, {}},
      {u"255000", false, 2, true, {255, 0}},  {u"0aFF", true, 2, true, {10, 255}},
      {u"abc", true, 2, false, {}},           {u"0g", true, 1, false, {}},
      {u"0aFF", true, 1, false, {}},          {u"", true, 0, true, {}},
      {u"+1", true, 1, false, {}},            {u"ffee", true, 5, true, {255, 238}}};
  for (const auto& c : cases) {
    uint8 out[8];
    // A marker that is in none of the expected results, so any stray write stands out.
    std::fill(std::begin(out), std::end(out), 0xAA);
    const WideString text(c.text);
    const bool ok = c.hex ? HexTextToBytes(text, out, c.outSize)
                          : DecimalTextToBytes(text, out, c.outSize);
    ASSERT_EQ(ok, c.ok) << std::u16string(c.text).size();
    for (size_t i = 0; i < c.bytes.size(); ++i) EXPECT_EQ(out[i], c.bytes[i]);
    // A refused text has no expected bytes, so this loop then covers all eight.
    for (size_t i = c.bytes.size(); i < 8; ++i) EXPECT_EQ(out[i], 0xAA);  // untouched
  }
}

TEST(NumberTextTest, BytesRoundTripThroughBothTexts) {
  // The fixed seed gives the same bytes on every run.
  std::mt19937 random(4);
  std::vector<uint8> bytes(64);
  for (uint8& b : bytes) b = static_cast<uint8>(random());
  std::vector<uint8> back(64);
  ASSERT_TRUE(DecimalTextToBytes(BytesToDecimalText(bytes.data(), 64), back.data(), 64));
  EXPECT_EQ(back, bytes);
  // Cleared so that the hexadecimal round cannot pass on bytes left from the decimal one.
  std::fill(back.begin(), back.end(), 0);
  ASSERT_TRUE(HexTextToBytes(BytesToHexText(bytes.data(), 64), back.data(), 64));
  EXPECT_EQ(back, bytes);
}

}  // namespace
}  // namespace keel
