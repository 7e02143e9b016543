/*
 * Checks the classification, case mapping and folding functions against independent references:
 * the C runtime's ctype functions below 128 and a written-out list of white space. The first two
 * tests sweep all 65536 UTF-16 units.
 */
#include "keel/base/character_class.h"

#include <gtest/gtest.h>

#include <cctype>

namespace keel {
namespace {

TEST(CharacterClassTest, AsciiClassesMatchTheCLocaleAndNothingAboveAscii) {
  // The counter is wider than char16, which would wrap from 0xFFFF to 0 and never end the loop.
  for (uint32 u = 0; u < 0x10000; ++u) {
    const char16 c = char16(u);
    const bool ascii = u < 128;
    // The ascii test comes first because isalpha is undefined for values outside unsigned char
    // other than EOF.
    ASSERT_EQ(IsLetter(c), ascii && std::isalpha(int(u)) != 0) << u;
    ASSERT_EQ(IsDigit(c), ascii && std::isdigit(int(u)) != 0) << u;
    ASSERT_EQ(IsAlphanumeric(c), ascii && std::isalnum(int(u)) != 0) << u;
    ASSERT_EQ(IsHexDigit(c), ascii && std::isxdigit(int(u)) != 0) << u;
    ASSERT_EQ(ToLowerAscii(c), ascii ? char16(std::tolower(int(u))) : c) << u;
    ASSERT_EQ(ToUpperAscii(c), ascii ? char16(std::toupper(int(u))) : c) << u;
  }
}

TEST(CharacterClassTest, WhiteSpaceIsExactlyTheUnicodeSet) {
  const char16 set[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680,
                        0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007,
                        0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  int32 found = 0;
  for (uint32 u = 0; u < 0x10000; ++u) {
    bool expected = false;
    for (char16 s : set) expected = expected || s == u;
    ASSERT_EQ(IsWhiteSpace(char16(u)), expected) << std::hex << u;
    found += expected;
  }
  // 5 + 1 + 2 + 1 + 11 + 5 units, in the order of the list.
  EXPECT_EQ(found, 25);
}

TEST(CharacterClassTest, FoldingSharesOneValuePerLetterAndLeavesTheRest) {
  for (uint32 u = 0; u < 128; ++u) {
    EXPECT_EQ(FoldCase(u), uint32(std::tolower(int(u)))) << u;
  }
  EXPECT_EQ(FoldCase(0xC4), 0xC4u);
  EXPECT_EQ(FoldCase(0xFFFF), 0xFFFFu);
  // Folding to lower case puts '[' '\' ']' '^' '_' '`' before the letters.
  EXPECT_LT(FoldCase(u'_'), FoldCase(u'A'));
}

}  // namespace
}  // namespace keel
