/*
 * Exercises the wide and narrow buffer formatters at the edge where text just fits, on rejected
 * arguments, and under a locale with a decimal comma. Size counts the terminator, so a size of 4
 * holds three characters.
 */
#include "keel/base/buffer_format.h"

#include <locale.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace keel {
namespace {

TEST(BufferFormatTest, WideTextThatFitsAndTextThatDoesNot) {
  char16 buffer[8];
  EXPECT_EQ(WideFormatToBuffer(buffer, 4, u"abc"), 3);
  EXPECT_EQ(std::u16string(buffer), u"abc");
  EXPECT_EQ(WideFormatToBuffer(buffer, 4, u"abcd"), -1);
  EXPECT_EQ(WideFormatToBuffer(buffer, 4, u"%d", 123), 3);
  EXPECT_EQ(WideFormatToBuffer(buffer, 4, u"%d", 1234), -1);
  EXPECT_EQ(WideFormatToBuffer(buffer, 8, u"%s-%hs", u"ab", "cd"), 5);
  EXPECT_EQ(std::u16string(buffer), u"ab-cd");
  EXPECT_EQ(WideFormatToBuffer(buffer, 1, u""), 0);
  EXPECT_EQ(WideFormatToBuffer(buffer, 8, u"%n"), -1);  // a formatting error
  EXPECT_EQ(WideFormatToBuffer(buffer, 0, u"a"), -1);
  EXPECT_EQ(WideFormatToBuffer(nullptr, 8, u"a"), -1);
}

TEST(BufferFormatTest, NarrowTextThatFitsAndTextThatDoesNot) {
  char buffer[8];
  std::memset(buffer, 'x', sizeof(buffer));
  EXPECT_EQ(NarrowFormatToBuffer(buffer, 4, "%s", "abc"), 3);
  EXPECT_STREQ(buffer, "abc");
  // "abc4" has length 4, not below size 4, so the result is -1; the three characters and
  // terminator written fill bytes 0 to 3.
  EXPECT_EQ(NarrowFormatToBuffer(buffer, 4, "abc%d", 4), -1);
  EXPECT_STREQ(buffer, "abc");  // a terminated prefix
  EXPECT_EQ(buffer[4], 'x');
  EXPECT_EQ(NarrowFormatToBuffer(buffer, 0, "a"), -1);
  EXPECT_EQ(NarrowFormatToBuffer(nullptr, 8, "a"), -1);
}

TEST(BufferFormatTest, DecimalPointIgnoresTheLocale) {
  const char* previous = setlocale(LC_NUMERIC, nullptr);
  // Copied, because a later setlocale call may overwrite the string it returned.
  const std::string saved = previous != nullptr ? previous : "C";
  if (setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE locale";
  char narrow[16];
  char16 wide[16];
  EXPECT_EQ(NarrowFormatToBuffer(narrow, 16, "%.1f", 1.5), 3);
  EXPECT_EQ(WideFormatToBuffer(wide, 16, u"%.1f", 1.5), 3);
  // The locale is process-wide, so it is restored before the text comparisons.
  setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_STREQ(narrow, "1.5");
  EXPECT_EQ(std::u16string(wide), u"1.5");
}

}  // namespace
}  // namespace keel
