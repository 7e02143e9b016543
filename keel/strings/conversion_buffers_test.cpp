/*
 * Checks the UTF-8 and 8-bit conversion buffers through their data pointer and length, covering
 * null, empty, inline and heap-sized texts. The count given to the UTF-8 buffer decides whether
 * its result is terminated, so the tests pass it both with and without the source's zero.
 */
#include "keel/strings/conversion_buffers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace keel {
namespace {

TEST(ConversionBuffersTest, Utf8BufferIsTerminatedExactlyWhenTheSourceWas) {
  const char16 text[] = u"a\xE9\x20AC";
  // The count of 4 includes the literal's zero. The three characters take 1 + 2 + 3 = 6 bytes, and
  // the terminator is left out of Length().
  Utf8ConversionBuffer terminated(text, 4);
  EXPECT_EQ(terminated.Length(), 6);
  EXPECT_STREQ(terminated.Data(), "a\xC3\xA9\xE2\x82\xAC");

  Utf8ConversionBuffer bare(text, 3);
  EXPECT_EQ(bare.Length(), 6);
  // Built from an explicit length because this result has no terminator to stop at.
  EXPECT_EQ(std::string(bare.Data(), 6), "a\xC3\xA9\xE2\x82\xAC");

  Utf8ConversionBuffer none(nullptr, 5);
  EXPECT_EQ(none.Data(), nullptr);
  EXPECT_EQ(none.Length(), 0);

  Utf8ConversionBuffer empty(u"", 1);
  ASSERT_NE(empty.Data(), nullptr);
  EXPECT_STREQ(empty.Data(), "");
  EXPECT_EQ(empty.Length(), 0);
}

TEST(ConversionBuffersTest, LongTextsMoveToOneHeapBlock) {
  // These sizes straddle the 128 inline bytes: 126 units give 127 bytes plus a terminator and just
  // fit, while 127 units need 129 and move to the heap.
  for (int32 units : {126, 127, 128, 129, 1000}) {
    std::u16string text(size_t(units), u'x');
    text[0] = 0xE9;  // two bytes
    Utf8ConversionBuffer buffer(text.c_str(), units + 1);
    ASSERT_EQ(buffer.Length(), units + 1);
    const std::string expected = "\xC3\xA9" + std::string(size_t(units - 1), 'x');
    EXPECT_STREQ(buffer.Data(), expected.c_str());
  }
}

TEST(ConversionBuffersTest, NarrowBufferReplacesEverythingOutsideAscii) {
  // Replacement works per unit, so the surrogate pair at the end becomes two question marks.
  NarrowConversionBuffer buffer(u"caf\xE9 \xD83D\xDE00");
  EXPECT_STREQ(buffer.Data(), "caf? ??");
  EXPECT_EQ(buffer.Length(), 7);
  NarrowConversionBuffer empty(u"");
  EXPECT_STREQ(empty.Data(), "");
  EXPECT_EQ(empty.Length(), 0);
  std::u16string longText(300, u'z');
  NarrowConversionBuffer large(longText.c_str());
  EXPECT_EQ(large.Length(), 300);
  EXPECT_EQ(std::strlen(large.Data()), 300u);
  NarrowConversionBuffer none(nullptr);
  EXPECT_EQ(none.Data(), nullptr);
}

}  // namespace
}  // namespace keel
