/*
 * Checks digest text against known strings: a 20-byte digest goes to hexadecimal and back, texts
 * of the wrong length must fail their check, and MD5 results are compared with fixed values for
 * bytes, text and empty input.
 */
#include "keel/strings/digest_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "keel/base/check_testing.h"

namespace keel {
namespace {

std::string Narrow(const WideString& s) { return std::string(s.Chars(), s.Chars() + s.Len()); }

TEST(DigestTextTest, TwentyBytesBothWays) {
  uint8 digest[kDigestSize];
  // Runs from 0 to 19 * 13 = 247, so no value wraps and the bytes all differ, which would expose
  // swapped or misplaced bytes.
  for (int32 i = 0; i < kDigestSize; ++i) digest[i] = static_cast<uint8>(i * 13);
  const WideString text = DigestToHexText(digest);
  EXPECT_EQ(Narrow(text), "000D1A2734414E5B6875828F9CA9B6C3D0DDEAF7");
  uint8 back[kDigestSize] = {};
  ASSERT_TRUE(DigestFromHexText(back, TextSpan(text.Chars(), text.Len())));
  EXPECT_EQ(0, std::memcmp(back, digest, kDigestSize));
  // Lower case reads too; a bad digit leaves the digest as it was.
  ASSERT_TRUE(DigestFromHexText(back, TextSpan(u"000d1a2734414e5b6875828f9ca9b6c3d0ddeaf7")));
  EXPECT_EQ(0, std::memcmp(back, digest, kDigestSize));
  EXPECT_FALSE(DigestFromHexText(back, TextSpan(u"000D1A2734414E5B6875828F9CA9B6C3D0DDEAFZ")));
  EXPECT_EQ(0, std::memcmp(back, digest, kDigestSize));
}

TEST(DigestTextTest, ADigestTextOfAnyOtherLengthIsACheckedError) {
  // Turns a failed check into an exception for this scope, which EXPECT_THROW can then observe.
  ScopedCheckThrows checks;
  uint8 digest[kDigestSize];
  EXPECT_THROW(DigestFromHexText(digest, TextSpan(u"00")), CheckFailedError);
  // One digit too many: 41 units.
  EXPECT_THROW(DigestFromHexText(digest, TextSpan(u"000D1A2734414E5B6875828F9CA9B6C3D0DDEAF70")),
               CheckFailedError);
}

TEST(DigestTextTest, Md5OfBytesAndOfTheEightBitFormOfText) {
  // Starts with old contents to show that the digest replaces them instead of being appended.
  WideString out(u"old text");
  Md5HexOfBytes(&out, reinterpret_cast<const uint8*>("abc"), 3);
  EXPECT_EQ(Narrow(out), "900150983cd24fb0d6963f7d28e17f72");
  // A null pointer is fine with length 0, since no bytes are added to the digest.
  Md5HexOfBytes(&out, nullptr, 0);
  EXPECT_EQ(Narrow(out), "d41d8cd98f00b204e9800998ecf8427e");
  Md5HexOfText(&out, u"abc");
  EXPECT_EQ(Narrow(out), "900150983cd24fb0d6963f7d28e17f72");
  Md5HexOfText(&out, u"a\u00E9");  // digests "a?"
  EXPECT_EQ(Narrow(out), "771d1f0f5e79495265522d3392ffbadb");
  const std::u16string longText(300, u'x');  // past the conversion buffer's inline bytes
  Md5HexOfText(&out, longText.c_str());
  EXPECT_EQ(Narrow(out), "8a4876ea55d998a5d91ed59db796af28");
}

}  // namespace
}  // namespace keel
