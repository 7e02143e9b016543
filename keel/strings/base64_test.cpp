/*
 * Checks the Base64 encoder and decoder against fixed tables, against each other and through the
 * functions that write a WideString. The table rows are 8-bit literals widened unit by unit, so
 * one row drives both the char8 and the char16 overloads. Output arrays are prefilled with a
 * marker value that shows where writing stopped. The round trip follows the order a caller needs:
 * ask for the size, make a buffer of that size, then decode into it.
 */
#include "keel/strings/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "keel/base/check_testing.h"

namespace keel {
namespace {

const uint8* Bytes(const char* text) { return reinterpret_cast<const uint8*>(text); }

TEST(Base64Test, EncodesTheRfc4648VectorsInBothWidths) {
  const struct {
    const char* bytes;
    const char* text;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
               {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},   {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"}, {"\xFF\xFE\xFD", "//79"}, {"a", "YQ=="}};
  for (const auto& c : cases) {
    const uint32 length = static_cast<uint32>(std::char_traits<char>::length(c.bytes));
    // The longest text in the table has 8 characters, so 16 units hold it with its terminator and
    // leave a unit beyond to inspect.
    char8 narrow[16];
    char16 wide[16];
    std::fill(std::begin(wide), std::end(wide), u'#');
    const uint32 written = Base64Encode(Bytes(c.bytes), length, narrow);
    EXPECT_EQ(written, Base64EncodedLength(length));
    EXPECT_STREQ(narrow, c.text);
    EXPECT_EQ(Base64Encode(Bytes(c.bytes), length, wide), written);
    // The left string is built up to the first zero unit, so a missing or early terminator makes
    // the comparison fail.
    EXPECT_EQ(std::u16string(wide), std::u16string(c.text, c.text + written));
    EXPECT_EQ(wide[written + 1], u'#');  // the terminator is the last unit written
  }
}

TEST(Base64Test, EncodedLengthDoesNotWrap) {
  EXPECT_EQ(Base64EncodedLength(0), 0u);
  EXPECT_EQ(Base64EncodedLength(1), 4u);
  EXPECT_EQ(Base64EncodedLength(2), 4u);
  EXPECT_EQ(Base64EncodedLength(3), 4u);
  EXPECT_EQ(Base64EncodedLength(4), 8u);
  // (4294967295 + 2) / 3 * 4 is 1431655765 * 4; both the sum and the product pass 2^32, so 32-bit
  // arithmetic would give a smaller number.
  EXPECT_EQ(Base64EncodedLength(0xFFFFFFFFu), 5726623060ull);
}

TEST(Base64Test, DecodedSizeCountsPaddingOnce) {
  // Malformed text has a size too: the first four characters of "YWJjZ" give 3 bytes and the lone
  // fifth adds none, while "====" is padding alone and gives 0.
  const struct {
    const char* text;
    uint32 size;
  } cases[] = {{"", 0},      {"YQ==", 1}, {"YWJj", 3},     {"YWI=", 2}, {"YQ", 1},
               {"YWI", 2},   {"====", 0}, {"Zm9vYmFy", 6}, {"Y", 0},    {"YWJjZ", 3}};
  for (const auto& c : cases) {
    const int32 length = static_cast<int32>(std::char_traits<char>::length(c.text));
    EXPECT_EQ(Base64DecodedSize(c.text, length), c.size) << c.text;
    const std::u16string wide(c.text, c.text + length);
    EXPECT_EQ(Base64DecodedSize(wide.c_str(), length), c.size) << c.text;
  }
  EXPECT_EQ(Base64DecodedSize("YWJj", -1), 0u);
}

TEST(Base64Test, DecodesValidTextAndRefusesTheRest) {
  const struct {
    const char* text;
    bool valid;
    const char* bytes;
  } cases[] = {{"YWJj", true, "abc"},     {"YQ==", true, "a"},      {"YWI=", true, "ab"},
               {"YQ", true, "a"},         {"", true, ""},           {"====", true, ""},
               {"Zm9vYmFy", true, "foobar"}, {"YWJjZ", false, ""},  {"Y===", false, ""},
               {"YW Jj", false, ""},      {"YQ==YQ==", false, ""},  {"YW\x80j", false, ""},
               {"Y=Jj", false, ""},       {"YWJ*", false, ""}};
  for (const auto& c : cases) {
    const int32 length = static_cast<int32>(std::char_traits<char>::length(c.text));
    for (int width = 0; width < 2; ++width) {
      uint8 out[16];
      std::fill(std::begin(out), std::end(out), 0xAA);
      // Each char is converted to a UTF-16 unit, so where char is signed "\x80" becomes 0xFF80; as
      // 0x80 or 0xFF80 it lies outside the alphabet.
      const std::u16string wide(c.text, c.text + length);
      const bool ok = width == 0 ? Base64Decode(c.text, length, out)
                                 : Base64Decode(wide.c_str(), length, out);
      ASSERT_EQ(ok, c.valid) << c.text;
      const uint32 size = Base64DecodedSize(c.text, length);
      if (ok) {
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), size), c.bytes) << c.text;
      }
      // Refused texts are held to the same bound: "Y===" has size 0, so its failed decode may not
      // change a single byte of out.
      for (uint32 i = size; i < 16; ++i) ASSERT_EQ(out[i], 0xAA) << c.text;  // nothing past it
    }
  }
  // UTF-16 units whose low byte is in the alphabet are still outside it.
  const char16 wide[] = {u'Y', u'W', static_cast<char16>(0x100 + u'J'), u'j'};
  uint8 out[3];
  EXPECT_FALSE(Base64Decode(wide, 4, out));
  EXPECT_FALSE(Base64Decode("YWJj", -4, out));
}

TEST(Base64Test, RoundTripsEveryByteValueAtManyLengths) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(9);
  // Successive lengths pass through the three remainders modulo 3, and so through texts with no,
  // one and two padding characters.
  for (uint32 length = 0; length < 200; ++length) {
    std::vector<uint8> bytes(length);
    for (uint8& b : bytes) b = static_cast<uint8>(random());
    std::vector<char16> text(Base64EncodedLength(length) + 1);
    const uint32 units = Base64Encode(bytes.data(), length, text.data());
    std::vector<uint8> back(Base64DecodedSize(text.data(), static_cast<int32>(units)));
    ASSERT_EQ(back.size(), length);
    ASSERT_TRUE(Base64Decode(text.data(), static_cast<int32>(units), back.data()));
    ASSERT_EQ(back, bytes);
  }
}

}  // namespace
}  // namespace keel

namespace keel {
namespace {

TEST(Base64StringTest, EncodesBytesArraysAndText) {
  WideString out(u"previous");
  Base64EncodeBytes(&out, Bytes("abc"), 3);
  EXPECT_EQ(std::u16string(out.Chars()), u"YWJj");
  // Count includes the terminator: four characters and the zero.
  EXPECT_EQ(out.Count(), 5);
  Base64EncodeBytes(&out, Bytes("a"), 1);
  EXPECT_EQ(std::u16string(out.Chars()), u"YQ==");
  Base64EncodeBytes(&out, nullptr, 0);
  EXPECT_EQ(out.Count(), 1);  // a lone terminator
  EXPECT_TRUE(out.IsEmpty());
  GrowableArray<uint8> array;
  for (char c : std::string("foobar")) array.Add(static_cast<uint8>(c));
  Base64EncodeByteArray(&out, array);
  EXPECT_EQ(std::u16string(out.Chars()), u"Zm9vYmFy");
  Base64EncodeText(&out, WideString(u"a\u00E9"));  // the 8-bit form "a?"
  EXPECT_EQ(std::u16string(out.Chars()), u"YT8=");
}

TEST(Base64StringTest, TooLongATextIsRefusedBeforeAllocating) {
  ScopedCheckThrows checks;
  WideString out;
  const uint8 byte = 0;
  // 0xFFFFFFFF bytes would need 5,726,623,060 units: the check comes before any read.
  EXPECT_THROW(Base64EncodeBytes(&out, &byte, 0xFFFFFFFFu), CheckFailedError);
  // 1610612736 / 3 * 4 is 2147483648, one more than an int32 can hold.
  EXPECT_THROW(Base64EncodeBytes(&out, &byte, 1610612736u), CheckFailedError);  // 2^31 units
  // Still the count of a default string, not the 1 that encoding no bytes gives, so the refused
  // calls left out alone.
  EXPECT_EQ(out.Count(), 0);
}

}  // namespace
}  // namespace keel
