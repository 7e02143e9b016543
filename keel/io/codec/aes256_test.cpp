/*
 * Checks the AES code at two levels: single blocks through the key setup and block functions, then
 * whole buffers. The published vectors fix the expected bytes, OpenSSL serves as a second opinion
 * on random data, and decrypting must give back the input. The buffer tests run through a
 * parameterized fixture that switches the implementation for the whole test and puts the earlier
 * one back afterwards. The misuse test depends on failed checks being turned into exceptions, and
 * the last test covers the Base64 helpers.
 */
#include "keel/io/codec/aes256.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "keel/base/check_testing.h"

namespace keel {
namespace {

// Takes two digits per byte, so "0a1b" gives 0x0a, 0x1b. A last digit without a partner is
// dropped: "abc" gives only 0xab.
std::vector<uint8> FromHex(const char* hex) {
  std::vector<uint8> bytes;
  // The order of the two tests matters: hex[i + 1] is read only once hex[i] is known not to be the
  // terminator, so the loop never looks past the end of the text.
  for (size_t i = 0; hex[i] != 0 && hex[i + 1] != 0; i += 2) {
    bytes.push_back(static_cast<uint8>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
  }
  return bytes;
}

// FIPS-197 appendix C (one vector per key size) and the ECB-AES256 vectors of SP 800-38A.
TEST(AesTest, PublishedBlockVectors) {
  struct Case {
    int32 bits;
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      {128, "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
       "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {192, "000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
       "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {256, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
      {256, "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "6bc1bee22e409f96e93d7e117393172a", "f3eed1bdb5d2a03c064b5a7e3db181f8"},
      {256, "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "30c81c46a35ce411e5fbc1191a0a52ef", "b6ed21b99ca6f4f9f153e7b1beafed1d"},
  };
  for (const Case& c : cases) {
    const std::vector<uint8> key = FromHex(c.key), plain = FromHex(c.plain),
                             cipher = FromHex(c.cipher);
    uint32 roundKeys[kAesRoundKeyWords];
    // The number of rounds is bits / 32 + 6: 10 for 128 bits, 12 for 192 and 14 for 256. The setup
    // function returns the same number, and the block functions need it to know how much of the
    // schedule to use.
    ASSERT_EQ(AesSetupEncryptKey(roundKeys, key.data(), c.bits), c.bits / 32 + 6);
    uint8 block[16];
    AesEncryptBlock(roundKeys, c.bits / 32 + 6, plain.data(), block);
    EXPECT_EQ(std::memcmp(block, cipher.data(), 16), 0) << c.cipher;
    // Reuses the same array, so the encryption schedule is gone from here on. Decryption needs its
    // own schedule, built again from the raw key.
    AesSetupDecryptKey(roundKeys, key.data(), c.bits);
    AesDecryptBlock(roundKeys, c.bits / 32 + 6, block, block);  // in place
    EXPECT_EQ(std::memcmp(block, plain.data(), 16), 0) << c.cipher;
  }
}

// FIPS-197 appendix A.3: the last words of the expanded 256-bit key.
TEST(AesTest, KeyExpansionMatchesTheStandard) {
  // A 256-bit key has 14 rounds and so 15 round keys of four words, 60 in all. Words 0 to 7 are
  // the key itself, which makes w[8] the first derived word and w[59] the last.
  const std::vector<uint8> key =
      FromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  uint32 w[kAesRoundKeyWords];
  AesSetupEncryptKey(w, key.data(), 256);
  EXPECT_EQ(w[8], 0x9ba35411u);
  EXPECT_EQ(w[56], 0xfe4890d1u);
  EXPECT_EQ(w[59], 0x706c631eu);
}

// Bytes 0 to 31 in order: a fixed, valid key for tests in which the key's value does not matter.
AesKey CountingKey() {
  uint8 bytes[32];
  for (int i = 0; i < 32; ++i) bytes[i] = static_cast<uint8>(i);
  return AesKey::FromBytes(bytes);
}

// Every buffer test runs once per implementation the processor has: the tables always, the
// instructions where present (the tables are thus also forced on a machine that has both).
class AesPathTest : public ::testing::TestWithParam<AesImplementation> {
 protected:
  void SetUp() override {
    // Must come before the switch, since TearDown restores whatever was read here. GoogleTest runs
    // TearDown after a skipped SetUp too, so the restoring happens on both paths.
    saved_ = AesCurrentImplementation();
    if (!AesUseImplementation(GetParam())) GTEST_SKIP() << "no AES instructions here";
  }
  void TearDown() override { AesUseImplementation(saved_); }

 private:
  AesImplementation saved_ = AesImplementation::kTables;
};

INSTANTIATE_TEST_SUITE_P(Paths, AesPathTest,
                         ::testing::Values(AesImplementation::kTables, AesImplementation::kInstructions),
                         [](const ::testing::TestParamInfo<AesImplementation>& info) {
                           // The returned text becomes the suffix of the test's name, so a failure
                           // shows which implementation it came from.
                           return info.param == AesImplementation::kTables ? "Tables" : "Instructions";
                         });

// SP 800-38A's ECB-AES256 blocks through the buffer routines, then OpenSSL as the oracle over
// random keys and sizes that leave every count of blocks modulo the eight in flight.
TEST_P(AesPathTest, BuffersMatchTheVectorsAndOpenSsl) {
  // Not const, because the loop below refills this vector with random bytes for each size.
  std::vector<uint8> key = FromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  std::vector<uint8> data = FromHex("6bc1bee22e409f96e93d7e117393172a30c81c46a35ce411e5fbc1191a0a52ef");
  // The first 32 is the length of the data, two blocks; the second is the length of the key in
  // bytes.
  AesEncryptBufferWithKeyBytes(data.data(), 32, key.data(), 32);
  EXPECT_EQ(data, FromHex("f3eed1bdb5d2a03c064b5a7e3db181f8b6ed21b99ca6f4f9f153e7b1beafed1d"));

  // The fixed seed makes each run use the same keys and data, so a failure can be repeated.
  std::mt19937 random(42);
  // 7, 8 and 9 lie just below, at and just above one group of eight blocks; 23 is two groups and
  // seven left over. 4096 blocks are 64 KiB, a long run of full groups.
  for (uint32 blocks : {1u, 7u, 8u, 9u, 16u, 23u, 4096u}) {
    for (uint8& b : key) b = static_cast<uint8>(random());
    std::vector<uint8> plain(blocks * 16);
    for (uint8& b : plain) b = static_cast<uint8>(random());
    std::vector<uint8> ours = plain, theirs(plain.size());
    AesEncryptBufferWithKeyBytes(ours.data(), static_cast<uint32>(ours.size()), key.data(), 32);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    int written = 0;
    ASSERT_EQ(EVP_EncryptInit_ex(context, EVP_aes_256_ecb(), nullptr, key.data(), nullptr), 1);
    // With padding off, the update call puts out all the whole blocks it is given. That is why
    // theirs needs no extra block and no final call follows.
    EVP_CIPHER_CTX_set_padding(context, 0);
    ASSERT_EQ(EVP_EncryptUpdate(context, theirs.data(), &written, plain.data(), static_cast<int>(plain.size())), 1);
    EVP_CIPHER_CTX_free(context);
    EXPECT_EQ(ours, theirs) << blocks << " blocks";
    // Decrypts our own output in place, so the comparison with plain checks the inverse under the
    // same random key.
    AesDecryptBufferWithKeyBytes(ours.data(), static_cast<uint32>(ours.size()), key.data(), 32);
    EXPECT_EQ(ours, plain) << blocks << " blocks";
  }
}

TEST_P(AesPathTest, BuffersRoundTripBlockByBlock) {
  std::vector<uint8> data(64);
  // i % 16 restarts in each block, so all four blocks hold the bytes 0 to 15.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8>(i % 16);  // equal blocks
  const std::vector<uint8> original = data;
  AesEncryptBuffer(data.data(), 64, CountingKey());
  EXPECT_NE(data, original);
  // Equal plain blocks must give equal encrypted ones. Chaining between blocks or a counter would
  // make the first two differ.
  EXPECT_EQ(std::memcmp(data.data(), data.data() + 16, 16), 0);  // each block on its own
  AesDecryptBuffer(data.data(), 64, CountingKey());
  EXPECT_EQ(data, original);

  // A length of 0 is allowed even though the array is smaller than a block: nothing may be
  // written.
  uint8 untouched[4] = {1, 2, 3, 4};
  AesEncryptBuffer(untouched, 0, CountingKey());
  EXPECT_EQ(untouched[0], 1);
}

TEST(AesTest, KeyTextsUseTheirFirst32Bytes) {
  // The first 32 characters end at 'v'. The trailing "WXYZ0123" must not affect the result, which
  // is compared with that of the same 32 bytes given as a raw key.
  const char* longText = "0123456789abcdefghijklmnopqrstuvWXYZ0123";  // 40 characters
  std::vector<uint8> a(32, 0x5a), b(32, 0x5a);
  AesEncryptBuffer(a.data(), 32, longText);
  AesEncryptBufferWithKeyBytes(b.data(), 32, reinterpret_cast<const uint8*>(longText), 32);
  EXPECT_EQ(a, b);
  AesDecryptBuffer(a.data(), 32, longText);
  EXPECT_EQ(a, std::vector<uint8>(32, 0x5a));
}

TEST(AesTest, MisuseIsACheckedError) {
  // Has to live as long as the calls below: it makes a failed check throw CheckFailedError, which
  // EXPECT_THROW can catch.
  ScopedCheckThrows throws;
  uint8 data[32] = {};
  const AesKey zero;
  EXPECT_FALSE(zero.IsValid());
  EXPECT_THROW(AesEncryptBuffer(data, 32, zero), CheckFailedError);
  // The cast selects the overload that takes the key as text.
  EXPECT_THROW(AesDecryptBuffer(data, 32, static_cast<const char*>(nullptr)), CheckFailedError);
  EXPECT_THROW(AesEncryptBuffer(data, 32, "too short"), CheckFailedError);
  // 17 is not a multiple of the 16-byte block. The key is valid here, so the length alone must
  // trigger the check.
  EXPECT_THROW(AesEncryptBuffer(data, 17, CountingKey()), CheckFailedError);
}

TEST(AesBase64Test, DecodedSizesAndTexts) {
  struct Case {
    const char16* text;
    int32 size;
  } cases[] = {{u"", 0}, {u"TWFu", 3}, {u"TWE=", 2}, {u"TQ==", 1}, {u"====", 0}, {u"TWFuTQ", 4}};
  // Four characters carry three bytes and each '=' takes one away. Text without padding rounds
  // down: the six characters of "TWFuTQ" give 6 * 3 / 4 = 4.
  for (const Case& c : cases) EXPECT_EQ(Base64DecodedSize(WideString(c.text)), c.size) << c.size;

  GrowableArray<uint8> bytes;
  ASSERT_TRUE(Base64DecodeToBytes(WideString(u"TWFu"), bytes));
  ASSERT_EQ(bytes.Count(), 3);
  EXPECT_EQ(bytes[2], 'n');

  WideString text(u"kept");
  EXPECT_TRUE(Base64DecodeToString(WideString(u"TWFu"), text));
  EXPECT_TRUE(WideString::Equals(text, WideString(u"Man"), false));
  // '*' is not in the Base64 alphabet. The failed call must leave the text from the earlier
  // success in place, which the next line checks.
  EXPECT_FALSE(Base64DecodeToString(WideString(u"T*Fu"), text));
  EXPECT_TRUE(WideString::Equals(text, WideString(u"Man"), false));
  // The byte 0x80 is not ASCII and comes out as '?'. The zero byte after it adds nothing that the
  // comparison sees.
  EXPECT_TRUE(Base64DecodeToString(WideString(u"gAA="), text));  // 0x80 0x00
  EXPECT_TRUE(WideString::Equals(text, WideString(u"?"), false));
}

}  // namespace
}  // namespace keel
