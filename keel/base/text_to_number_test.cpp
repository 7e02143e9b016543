/*
 * Checks the readers that turn UTF-16 text into integers and floating-point numbers, both for the
 * value and for how far they read. Tables of hand-picked texts cover white space, signs, bases,
 * saturation and unfinished input. A seeded random test then holds the floating-point readers to
 * the C library's results. The last test changes the process's numeric locale and restores it
 * afterwards.
 */
#include "keel/base/text_to_number.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <iterator>
#include <limits>
#include <random>
#include <string>

#include "keel/base/internal/c_locale.h"

namespace keel {
namespace {

template <typename T>
struct IntCase {
  const char16* text;
  int32 base;
  T value;
  int32 used;  // units consumed
};

TEST(TextToNumberTest, Int32ReadsSignsBasesAndSaturates) {
  // A row with 0 used expects nothing to be consumed, not even a lone sign; bases 1 and 37 are
  // refused that way. Base 0 takes the base from the prefix, so 017 is octal 15. The white-space
  // literal is split before the 5 because the hexadecimal escape would otherwise swallow that
  // digit.
  const IntCase<int32> cases[] = {
      {u"42", 10, 42, 2},
      {u"  \t-17x", 10, -17, 6},
      {u"+8", 10, 8, 2},
      {u"\x3000\x00A0" u"5", 10, 5, 3},  // Unicode white space is skipped
      {u"99999999999", 10, 2147483647, 11},
      {u"-99999999999", 10, -2147483647 - 1, 12},
      {u"2147483647", 10, 2147483647, 10},
      {u"-2147483648", 10, -2147483647 - 1, 11},
      {u"2147483648", 10, 2147483647, 10},
      {u"0x1F", 0, 31, 4},
      {u"0x1F", 16, 31, 4},
      {u"1F", 16, 31, 2},
      {u"017", 0, 15, 3},
      {u"0x", 0, 0, 1},  // "0" read, the 'x' is not a digit
      {u"0xg", 16, 0, 1},
      {u"z", 36, 35, 1},
      {u"102", 2, 2, 2},
      {u"", 10, 0, 0},
      {u"-", 10, 0, 0},
      {u"abc", 10, 0, 0},
      {u"\xFF11", 10, 0, 0},  // full-width digits are not ASCII digits
      {u"12", 1, 0, 0},
      {u"12", 37, 0, 0},
  };
  for (const IntCase<int32>& c : cases) {
    const char16* end = nullptr;
    EXPECT_EQ(TextToInt32(c.text, &end, c.base), c.value) << int(c.text[0]);
    EXPECT_EQ(end - c.text, c.used);
  }
  EXPECT_EQ(TextToInt32(u"123"), 123);
}

TEST(TextToNumberTest, WiderAndUnsignedReadersSaturateAtTheirOwnType) {
  EXPECT_EQ(TextToInt64(u"99999999999"), 99999999999);
  EXPECT_EQ(TextToInt64(u"9223372036854775807"), std::numeric_limits<int64>::max());
  EXPECT_EQ(TextToInt64(u"9223372036854775808"), std::numeric_limits<int64>::max());
  EXPECT_EQ(TextToInt64(u"-9223372036854775808"), std::numeric_limits<int64>::min());
  EXPECT_EQ(TextToInt64(u"-99999999999999999999"), std::numeric_limits<int64>::min());
  EXPECT_EQ(TextToUInt32(u"4294967295"), 4294967295u);
  EXPECT_EQ(TextToUInt32(u"4294967296"), 4294967295u);
  EXPECT_EQ(TextToUInt32(u"-1"), 4294967295u);
  // Wrapping modulo 2^32 would give 3079215105, so this shows that an oversized negative
  // saturates; -1 gives the same result either way.
  EXPECT_EQ(TextToUInt32(u"-99999999999"), 4294967295u);
  EXPECT_EQ(TextToUInt64(u"18446744073709551615"), std::numeric_limits<uint64>::max());
  EXPECT_EQ(TextToUInt64(u"18446744073709551616"), std::numeric_limits<uint64>::max());
  EXPECT_EQ(TextToUInt64(u"0xFFFFFFFFFFFFFFFF", nullptr, 0), std::numeric_limits<uint64>::max());
  const char16* text = u"123456789012345678901234567890 rest";
  const char16* end = nullptr;
  EXPECT_EQ(TextToUInt64(text, &end), std::numeric_limits<uint64>::max());
  EXPECT_EQ(end, text + 30);  // every digit is consumed even past the saturation
}

TEST(TextToNumberTest, FloatingPointFollowsTheCSyntax) {
  struct Case {
    const char16* text;
    double value;
    int32 used;
  };
  // The values are exact in binary, so they can be compared with ==. The 9 units of the second row
  // are two spaces, the sign, 2.25 and e2.
  const Case cases[] = {
      {u"1.5", 1.5, 3},          {u"  -2.25e2xyz", -225.0, 9}, {u".5", 0.5, 2},
      {u"1e", 1.0, 1},           {u"0x1.8p1", 3.0, 7},         {u"+7", 7.0, 2},
      {u"1,5", 1.0, 1},          {u"abc", 0.0, 0},             {u"", 0.0, 0},
      {u"-", 0.0, 0},            {u"1.5\xFF10", 1.5, 3},
  };
  for (const Case& c : cases) {
    const char16* end = nullptr;
    EXPECT_EQ(TextToDouble(c.text, &end), c.value) << int(c.text[0]);
    EXPECT_EQ(end - c.text, c.used) << int(c.text[0]);
  }
  EXPECT_TRUE(std::isinf(TextToDouble(u"1e999")));
  EXPECT_LT(TextToDouble(u"-1e999"), 0);
  EXPECT_TRUE(std::isinf(TextToDouble(u"-Infinity")));
  EXPECT_TRUE(std::isnan(TextToDouble(u"nan")));
  EXPECT_TRUE(std::isinf(TextToFloat(u"1e39")));
  EXPECT_EQ(TextToFloat(u"0.25"), 0.25f);
}

// Random texts of every decimal form read exactly as the C library reads them, value bits and
// end alike, and so do the forms only the C library reads (hexadecimal, inf, nan).
TEST(TextToNumberTest, FloatingPointReadsAgreeWithTheCLibraryBitForBit) {
  std::mt19937_64 random(5);
  const auto digits = [&](int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += char('0' + random() % 10);
    return text;
  };
  const char* const others[] = {"0x1.8p3", "-0X1P-1074", "0x.8", "inf", "-Infinity", "nan",
                                "NaN(123)", "0x", "-", ".", "e5", "+.e1", "1e+", "1e-x"};
  // A tail may extend the number or end it: .5 after 12 makes 12.5, but after 1.2 it stays unread.
  const char* const ends[] = {"", " ", "x", "e", "e+", ".5", ",5", "\t1"};
  for (int round = 0; round < 200000; ++round) {
    std::string text(random() % 3, ' ');
    const int form = int(random() % 16);
    if (form == 0) {
      text += others[random() % std::size(others)];
    } else {
      if (random() % 3 == 0) text += random() % 2 ? '-' : '+';
      text += digits(int(random() % 41));
      if (random() % 2) text += '.' + digits(int(random() % 41));
      if (random() % 2) {
        text += random() % 2 ? 'e' : 'E';
        if (random() % 2) text += random() % 2 ? '-' : '+';
        // Forms 1 to 3 draw exponents up to 399, far enough to overflow or underflow a double; the
        // others stop at 39, near the float limit.
        text += std::to_string(random() % (form < 4 ? 400 : 40));
      }
    }
    text += ends[random() % std::size(ends)];
    // The text is pure ASCII, so one char becomes one unit and the two end offsets can be
    // compared.
    const std::u16string wide(text.begin(), text.end());
    char* cEnd = nullptr;
    const double cDouble = strtod_l(text.c_str(), &cEnd, CLocale());
    const char16* end = nullptr;
    const double value = TextToDouble(wide.c_str(), &end);
    // Comparing bits tells -0.0 from 0.0 and lets equal NaNs match, which == would not.
    ASSERT_EQ(std::bit_cast<uint64>(value), std::bit_cast<uint64>(cDouble)) << text;
    ASSERT_EQ(end - wide.c_str(), cEnd - text.c_str()) << text;
    // Read from the text again, because narrowing the double would round twice and could differ in
    // the last bit.
    const float cFloat = strtof_l(text.c_str(), &cEnd, CLocale());
    const float single = TextToFloat(wide.c_str(), &end);
    ASSERT_EQ(std::bit_cast<uint32>(single), std::bit_cast<uint32>(cFloat)) << text;
    ASSERT_EQ(end - wide.c_str(), cEnd - text.c_str()) << text;
  }
}

TEST(TextToNumberTest, LongNumbersAreReadWhole) {
  // The digits alone mean 1e-401, which underflows a double, and 1e401 alone overflows; only
  // combining the two exponents gives 1.
  std::u16string text = u"0.";
  text.append(400, u'0');
  text += u"1e401";
  const char16* end = nullptr;
  EXPECT_DOUBLE_EQ(TextToDouble(text.c_str(), &end), 1.0);
  EXPECT_EQ(end, text.c_str() + text.size());
}

TEST(TextToNumberTest, TheDecimalPointDoesNotFollowTheProcessLocale) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because a later setlocale call may overwrite the string it returned.
  std::string saved = previous != nullptr ? previous : "C";
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
    GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  }
  // This locale's decimal point is a comma, so a reader that followed it would swap these two
  // results. EXPECT rather than ASSERT lets a failure still reach the restore below.
  EXPECT_EQ(TextToDouble(u"1.5"), 1.5);
  EXPECT_EQ(TextToDouble(u"1,5"), 1.0);
  std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
}  // namespace keel
