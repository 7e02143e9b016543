#include "keel/io/codec/digest20.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "keel/strings/wide_string.h"

namespace keel {
namespace {

std::string Hex(const uint8* bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < kDigest20Bytes; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

// Every test runs once per implementation the processor has: the portable code always, the
// instructions where present (the portable code is thus also forced on a machine with both).
class Digest20Test : public ::testing::TestWithParam<Digest20Implementation> {
 protected:
  void SetUp() override {
    saved_ = Digest20CurrentImplementation();
    if (!Digest20UseImplementation(GetParam())) GTEST_SKIP() << "no SHA instructions here";
  }
  void TearDown() override { Digest20UseImplementation(saved_); }

 private:
  Digest20Implementation saved_ = Digest20Implementation::kPortable;
};

INSTANTIATE_TEST_SUITE_P(Paths, Digest20Test,
                         ::testing::Values(Digest20Implementation::kPortable,
                                           Digest20Implementation::kInstructions),
                         [](const ::testing::TestParamInfo<Digest20Implementation>& info) {
                           return info.param == Digest20Implementation::kPortable ? "Portable" : "Instructions";
                         });

// FIPS 180 examples and the long-message vector of the SHA test suites.
TEST_P(Digest20Test, PublishedVectors) {
  const std::string million(1000000, 'a');
  struct Case {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrl"
       "mnopqrsmnopqrstnopqrstu",
       "a49b2446a02c645bf419f995b67091253a04a259"},
      {million, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
  };
  for (const Case& c : cases) {
    uint8 out[kDigest20Bytes];
    Digest20(c.message.data(), c.message.size(), out);
    EXPECT_EQ(Hex(out), c.digest) << c.message.size();
  }
}

// Pieces that straddle the 64-byte blocks and the 56-byte padding edge give the same digest.
TEST_P(Digest20Test, PiecesGiveTheDigestOfTheWhole) {
  std::string message;
  for (int i = 0; i < 300; ++i) message += static_cast<char>(i * 7 + 3);
  for (size_t length : {size_t(55), size_t(56), size_t(63), size_t(64), size_t(65), size_t(300)}) {
    uint8 whole[kDigest20Bytes];
    Digest20(message.data(), length, whole);
    for (size_t piece : {size_t(1), size_t(7), size_t(64), size_t(100)}) {
      Digest20Builder builder;
      for (size_t at = 0; at < length; at += piece) {
        builder.Add(message.data() + at, std::min(piece, length - at));
      }
      uint8 pieces[kDigest20Bytes];
      builder.Finish(pieces);
      EXPECT_EQ(std::memcmp(whole, pieces, kDigest20Bytes), 0) << length << " " << piece;
    }
  }
}

// OpenSSL as the oracle over random messages of every length up to a few blocks and one long one.
TEST_P(Digest20Test, AgreesWithOpenSsl) {
  std::mt19937 random(7);
  std::vector<uint8> message(1 << 20);
  for (uint8& b : message) b = static_cast<uint8>(random());
  std::vector<size_t> lengths;
  for (size_t length = 0; length <= 300; ++length) lengths.push_back(length);
  lengths.push_back(message.size());
  for (size_t length : lengths) {
    uint8 ours[kDigest20Bytes], theirs[kDigest20Bytes];
    unsigned int size = 0;
    Digest20(message.data(), length, ours);
    ASSERT_EQ(EVP_Digest(message.data(), length, theirs, &size, EVP_sha1(), nullptr), 1);
    EXPECT_EQ(Hex(ours), Hex(theirs)) << length;
  }
}

}  // namespace
}  // namespace keel
