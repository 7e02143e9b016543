/*
 * Feeds small byte arrays to the file decoder and checks both the text and the array behind it.
 * One test covers the byte-order marks, plain UTF-8 and cut-off input; the other covers inputs
 * without characters, which must leave no block allocated.
 */
#include "keel/strings/file_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keel {
namespace {

TEST(FileTextTest, EachByteOrderMarkSelectsItsDecoding) {
  struct Case {
    std::vector<uint8> bytes;
    std::u16string text;
  };
  const Case cases[] = {
      {{0xFF, 0xFE, 0x41, 0x00}, u"A"},
      {{0xFE, 0xFF, 0x00, 0x41}, u"A"},
      {{0xFF, 0xFE, 0xAC, 0x20, 0x3D, 0xD8}, u"\x20AC\xD83D"},  // units are not validated
      {{0xFE, 0xFF, 0x20, 0xAC, 0x00, 0x00, 0x00, 0x42}, std::u16string(u"\x20AC\0B", 3)},
      {{0xEF, 0xBB, 0xBF, 0x41}, u"A"},
      {{0xEF, 0xBB, 0xBF, 0xE2, 0x82, 0xAC}, u"\x20AC"},
      {{0x61, 0xC3, 0xA9}, u"a\xE9"},
      {{0xC3}, u"?"},
      // A UTF-16 file that lost its last byte keeps its whole units.
      {{0xFF, 0xFE, 0x41}, u"?"},
      {{0xFF, 0xFE, 0x41, 0x00, 0x42}, u"A?"},
      {{0xFE, 0xFF, 0x00, 0x41, 0x00}, u"A?"},
  };
  for (const Case& c : cases) {
    WideString out(u"old text");
    TextFromFileBytes(&out, c.bytes.data(), int32(c.bytes.size()));
    // Built from the length, not up to the first zero, so the zero unit inside the fourth case is
    // compared too.
    EXPECT_EQ(std::u16string(out.Chars(), size_t(out.Len())), c.text);
    // The count includes the terminator, so "A?" has a count of 3.
    EXPECT_EQ(out.Count(), int32(c.text.size()) + 1);
    EXPECT_EQ(out.Chars()[out.Len()], 0);
  }
}

TEST(FileTextTest, NoCharactersGiveTheEmptyStringWithoutABlock) {
  const std::vector<std::vector<uint8>> inputs = {
      {0xFF, 0xFE}, {0xFE, 0xFF}, {0xEF, 0xBB, 0xBF}, {}, {0x41}};
  for (const auto& bytes : inputs) {
    WideString out(u"old");
    TextFromFileBytes(&out, bytes.data(), int32(bytes.size()));
    // The lone 0x41 is the contrast: it decodes to "A" plus its terminator.
    if (bytes.size() == 1) {
      EXPECT_EQ(out.Count(), 2);
      continue;
    }
    EXPECT_EQ(out.Count(), 0);
    EXPECT_EQ(out.Data(), nullptr);
  }
  WideString out(u"old");
  // The size is tested before the pointer, so a null pointer with a negative size passes no check
  // and just empties out.
  TextFromFileBytes(&out, nullptr, -3);
  EXPECT_EQ(out.Count(), 0);
}

}  // namespace
}  // namespace keel
