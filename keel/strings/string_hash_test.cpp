/*
 * Checks both string hashes against zlib's crc32 as an independent reference. Two helpers spell
 * out the bytes each hash is defined on and pass them to zlib, and a generator supplies units
 * weighted toward ASCII letters. The randomized tests compare whole results, while fixed cases pin
 * the folding limits, empty input and seeds. The random engines start from constants, so a failure
 * repeats on the next run.
 */
#include "keel/strings/string_hash.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace keel {
namespace {

// zlib's crc32 over the bytes the hash is defined on: the CRC without complements is
// ~crc32(0xFFFFFFFF, ...).
uint32 ZlibNoCase(const char16* text, int32 length) {
  std::vector<uint8> bytes = {0};  // never a null buffer: zlib answers 0 for one
  // Clearing keeps the capacity, so at length 0 zlib returns 0xFFFFFFFF unchanged and the
  // complement below gives the expected 0.
  bytes.clear();
  for (int32 i = 0; i < length; ++i) {
    char16 unit = text[i];
    if (unit >= u'a' && unit <= u'z') unit -= 0x20;
    bytes.push_back(static_cast<uint8>(unit));
    bytes.push_back(static_cast<uint8>(unit >> 8));
  }
  bytes.reserve(1);
  // zlib complements the seed on entry and the result on exit: 0xFFFFFFFF starts the register at
  // 0, and the outer ~ undoes the last complement.
  return ~static_cast<uint32>(crc32(0xFFFFFFFFu, bytes.data(), static_cast<uInt>(bytes.size())));
}

uint32 ZlibCrc(const char16* text, uint32 seed) {
  std::vector<uint8> bytes;
  // Gives the empty text a non-null buffer, so zlib hands the seed back instead of 0.
  bytes.reserve(1);
  for (; *text != 0; ++text) {
    bytes.insert(bytes.end(), {static_cast<uint8>(*text), static_cast<uint8>(*text >> 8), 0, 0});
  }
  return static_cast<uint32>(crc32(seed, bytes.data(), static_cast<uInt>(bytes.size())));
}

// Never returns 0, which would end a text early for StringCrc32; the widest case spans 1 to
// 0xFFFF.
char16 RandomUnit(std::mt19937& random) {
  switch (random() % 4) {
    case 0: return static_cast<char16>(u'a' + random() % 26);
    case 1: return static_cast<char16>(u'A' + random() % 26);
    case 2: return static_cast<char16>(1 + random() % 0x7F);
    default: return static_cast<char16>(1 + random() % 0xFFFF);
  }
}

TEST(StringHashTest, NoCaseHashEqualsZlibOverFoldedUnitsAtEveryAlignment) {
  std::mt19937 random(11);
  std::vector<char16> buffer(400);
  for (int round = 0; round < 3000; ++round) {
    const int32 offset = static_cast<int32>(random() % 8);
    // Lengths 0 to 39 crowd around the 8-unit step and the 32-unit threshold; later rounds reach
    // 299, which with offset 7 still fits the buffer.
    const int32 length = static_cast<int32>(random() % (round < 1000 ? 40 : 300));
    for (int32 i = 0; i < length; ++i) buffer[offset + i] = RandomUnit(random);
    ASSERT_EQ(StringHashNoCase(length, buffer.data() + offset),
              ZlibNoCase(buffer.data() + offset, length))
        << "length " << length;
  }
}

TEST(StringHashTest, NoCaseFoldsOnlyAsciiLetters) {
  EXPECT_EQ(StringHashNoCase(3, u"abc"), StringHashNoCase(3, u"ABC"));
  EXPECT_EQ(StringHashNoCase(9, u"MiXeD_kEy"), StringHashNoCase(9, u"mixed_KEY"));
  EXPECT_NE(StringHashNoCase(1, u"\u00E9"), StringHashNoCase(1, u"\u00C9"));
  // These sit just outside a-z: 0x7B and 0x60 would become 0x5B and 0x40 if the range were one
  // unit too wide.
  EXPECT_NE(StringHashNoCase(1, u"{"), StringHashNoCase(1, u"["));  // not letters
  EXPECT_NE(StringHashNoCase(1, u"`"), StringHashNoCase(1, u"@"));
  EXPECT_EQ(StringHashNoCase(0, u"abc"), 0u);
  EXPECT_EQ(StringHashNoCase(-5, u"abc"), 0u);
  // Each unit is folded on its own, also inside the four-unit steps.
  EXPECT_EQ(StringHashNoCase(8, u"a\u0161z{Az\u0141`"), StringHashNoCase(8, u"A\u0161Z{aZ\u0141`"));
}

TEST(StringHashTest, Crc32EqualsZlibWithSeedsAndStopsAtTheFirstZero) {
  std::mt19937 random(5);
  std::vector<char16> text(200);
  for (int round = 0; round < 2000; ++round) {
    const size_t length = random() % 150;
    for (size_t i = 0; i < length; ++i) text[i] = RandomUnit(random);
    text[length] = 0;
    text[length + 1] = u'x';  // past the terminator: must not count
    const uint32 seed = round % 4 == 0 ? 0 : static_cast<uint32>(random());
    ASSERT_EQ(StringCrc32(text.data(), seed), ZlibCrc(text.data(), seed));
  }
  EXPECT_EQ(StringCrc32(u"", 0), 0u);
  EXPECT_EQ(StringCrc32(u"", 0x12345678u), 0x12345678u);
  const uint8 bytes[] = {0x41, 0x01, 0, 0};
  EXPECT_EQ(StringCrc32(u"\u0141", 0), crc32(0, bytes, 4));
  EXPECT_NE(StringCrc32(u"abc", 0), StringCrc32(u"ABC", 0));
}

}  // namespace
}  // namespace keel
