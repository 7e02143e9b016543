/*
 * Checks Md5Digest against known digests, at the lengths where padding spills into a further
 * block, and with one message cut into up to three pieces. Md5Of runs a fresh object over a whole
 * message and gives lower-case hex text, the form in which all digests here are compared; Pattern
 * supplies messages of a chosen length.
 */
#include "keel/base/md5.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keel {
namespace {

std::string Hex(const uint8* digest) {
  std::string text;
  for (int32 i = 0; i < Md5Digest::kSize; ++i) {
    text += "0123456789abcdef"[digest[i] >> 4];
    text += "0123456789abcdef"[digest[i] & 15];
  }
  return text;
}

std::string Md5Of(const std::string& message) {
  Md5Digest md5;
  md5.Add(message.data(), message.size());
  uint8 digest[Md5Digest::kSize];
  md5.Finish(digest);
  return Hex(digest);
}

std::string Pattern(size_t n) {
  std::string bytes;
  // Bytes run 3, 10, 17 and so on, wrapping from 255 at index 36 to 6 at index 37. Neighbours
  // differ, so misplaced bytes change the message.
  for (size_t i = 0; i < n; ++i) bytes += static_cast<char>((i * 7 + 3) & 0xFF);
  return bytes;
}

TEST(Md5Test, Rfc1321Vectors) {
  EXPECT_EQ(Md5Of(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5Of("a"), "0cc175b9c0f1b6a831c399e269772661");
  EXPECT_EQ(Md5Of("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Md5Of("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
  EXPECT_EQ(Md5Of("abcdefghijklmnopqrstuvwxyz"), "c3fcd3d76192e4007dfb496cca67e13b");
  EXPECT_EQ(Md5Of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
            "d174ab98d277d9f5a5611c2c9f419d9f");
  EXPECT_EQ(Md5Of("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
            "57edf4a22be3c955ac49da2e2107b67a");
  // Exactly 15625 blocks in one Add, so the padding forms a block of its own.
  EXPECT_EQ(Md5Of(std::string(1000000, 'a')), "7707d6ae4e027c70eea2a935c2296f21");
}

// Messages around the padding boundaries (55, 56 and 64 bytes), against another implementation.
TEST(Md5Test, LengthsAroundThePaddingBoundaries) {
  // 119 and 120 repeat the 55 and 56 cases after one full block.
  const struct {
    size_t length;
    const char* digest;
  } cases[] = {{55, "52c0e574e1198de5fe3f8f11440dcb1b"},  {56, "46c9907fc908ee68b1e7b8e71286a518"},
               {57, "1c805dd236c35cab25fcb1bc73802c51"},  {63, "a62f6d59e837867693f042f5b8f5a236"},
               {64, "7160b8fb5e9e4023d549c3971fbaeead"},  {65, "70bd662e7aefbda85a0f7244167b7897"},
               {119, "e84905d4214f4d1ca56c2cdcc152b143"}, {120, "e3eb5a6c8669ea01a8c185b8abc8a5dc"},
               {128, "10b2da1a82f16d99a81a7203fe9f02cb"}};
  for (const auto& c : cases) EXPECT_EQ(Md5Of(Pattern(c.length)), c.digest) << c.length;
}

TEST(Md5Test, PiecesGiveTheSameDigestAsOneAddAndFinishStartsAgain) {
  const std::string message = Pattern(200);
  const std::string whole = Md5Of(message);
  // Shared by all rounds, so state left over from one Finish would spoil the next digest.
  Md5Digest md5;
  for (size_t split = 0; split <= message.size(); split += 7) {
    // Starting at split makes the middle piece empty at first. Split 7 with second 36 gives pieces
    // of 7, 29 and 164 bytes: the third completes a block with 28, then leaves two blocks and 8
    // bytes.
    for (size_t second = split; second <= message.size(); second += 29) {
      md5.Add(message.data(), split);
      md5.Add(message.data() + split, second - split);
      md5.Add(message.data() + second, message.size() - second);
      uint8 digest[Md5Digest::kSize];
      md5.Finish(digest);  // also resets for the next message
      ASSERT_EQ(Hex(digest), whole) << split << " " << second;
    }
  }
}

}  // namespace
}  // namespace keel
