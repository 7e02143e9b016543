/*
 * Exercises the memory streams alone and then as a pair, where what a writer saved is read back by
 * a reader over the same array. The reader tests fix what a failed read leaves behind: the
 * position, the caller's buffer and the error state. The writer tests fix when the array grows and
 * which calls are fatal. The last group drives the SerialStream operations on top of Serialize:
 * bit transfers, typed values, word blocks and counted byte arrays, with byte swapping off and on
 * where it matters.
 */
#include "keel/strings/memory_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "keel/base/check_testing.h"
#include "keel/strings/internal/serial_test_bytes.h"
#include "keel/strings/wide_string.h"

namespace keel {
namespace {

using serial_test::Bytes;
using serial_test::ToArray;
using serial_test::ToBytes;

TEST(MemoryReaderStreamTest, AShortReadFailsCopiesNothingAndStopsLaterReads) {
  const uint8 source[4] = {1, 2, 3, 4};
  MemoryReaderStream reader(source, 4);
  EXPECT_TRUE(reader.IsLoading());
  uint8 two[2] = {};
  reader.Serialize(two, 2);
  EXPECT_EQ(two[1], 2);
  uint8 three[3] = {9, 9, 9};
  // Two bytes are left and three are asked for. None may arrive, so the 9s stay, and the position
  // stays at 2 and does not move to the end.
  reader.Serialize(three, 3);
  EXPECT_TRUE(reader.HasError());
  EXPECT_TRUE(reader.HasOverrun());
  EXPECT_EQ(three[0], 9);
  EXPECT_EQ(three[2], 9);
  EXPECT_EQ(reader.Tell(), 2);
  uint8 one = 7;
  reader.Serialize(&one, 1);  // would fit, but the stream has failed
  EXPECT_EQ(one, 7);
  // A zero count returns before the pointer is used, so null is fine here.
  reader.Serialize(nullptr, 0);
  EXPECT_EQ(reader.Tell(), 2);
}

TEST(MemoryReaderStreamTest, AtEndOnceThePositionReachesTheSize) {
  const uint8 source[2] = {1, 2};
  MemoryReaderStream reader(source, 2);
  EXPECT_FALSE(reader.AtEnd());
  uint8 byte = 0;
  reader.Serialize(&byte, 1);
  EXPECT_FALSE(reader.AtEnd());
  reader.Serialize(&byte, 1);
  EXPECT_TRUE(reader.AtEnd());
  // With size 0 the position already equals the size, so an empty reader starts at its end.
  MemoryReaderStream empty(nullptr, 0);
  EXPECT_TRUE(empty.AtEnd());
  // A stream that does not know its position is never at its end.
  SerialStream unknown;
  EXPECT_FALSE(unknown.AtEnd());
}

TEST(MemoryReaderStreamTest, HugeCountsAndBadSeeksOverrunWithoutOverflow) {
  const uint8 source[8] = {};
  // Each count is tried at position 1 with 7 bytes left. Adding the largest int64 to the position
  // would overflow, -1 must not pass as a small count, and 9 is simply too many.
  for (int64 n : {std::numeric_limits<int64>::max(), std::numeric_limits<int64>::max() - 2,
                  int64{-1}, int64{9}}) {
    MemoryReaderStream reader(source, 8);
    uint8 byte = 0;
    reader.Serialize(&byte, 1);
    reader.Serialize(&byte, n);
    EXPECT_TRUE(reader.HasOverrun()) << n;
    EXPECT_EQ(reader.Tell(), 1);
  }
  // A refused position is not taken, so Tell still answers 0.
  for (int64 position : {int64{-1}, int64{9}, std::numeric_limits<int64>::min()}) {
    MemoryReaderStream reader(source, 8);
    reader.Seek(position);
    EXPECT_TRUE(reader.HasOverrun()) << position;
    EXPECT_EQ(reader.Tell(), 0);
  }
  MemoryReaderStream reader(source, 8);
  // The size itself is a valid position: it leaves nothing to read but is no error.
  reader.Seek(8);
  EXPECT_FALSE(reader.HasError());
  EXPECT_EQ(reader.RemainingBytes(), 0);
  EXPECT_EQ(reader.TotalSize(), 8);
}

TEST(MemoryReaderStreamTest, AReaderOverAHandedOverArrayOwnsItsBytes) {
  // The array is a temporary: only a reader that took its block can still read it.
  MemoryReaderStream reader(ToArray({5, 6, 7, 8}));
  EXPECT_TRUE(reader.OwnsBytes());
  EXPECT_TRUE(reader.IsLoading());
  uint8 read[4] = {};
  reader.Serialize(read, 4);
  EXPECT_EQ(Bytes(read, read + 4), (Bytes{5, 6, 7, 8}));
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_FALSE(reader.HasError());
}

// Runs the four combinations of owned or borrowed bytes and failed or healthy stream. Close must
// answer by the failure alone and free by the ownership alone.
TEST(MemoryReaderStreamTest, CloseFreesOnlyOwnedBytesAndAnswersWhetherTheStreamFailed) {
  struct Case {
    bool owned;
    bool failed;
  };
  for (const Case c : {Case{true, false}, Case{true, true}, Case{false, false}, Case{false, true}}) {
    GrowableArray<uint8> kept = ToArray({1, 2, 3});
    // Both arms are temporaries of the reader's own type, so the chosen one is built directly in
    // reader; the deleted copy constructor is not needed.
    MemoryReaderStream reader = c.owned ? MemoryReaderStream(std::move(kept))
                                        : MemoryReaderStream(kept);
    uint8 byte = 0;
    reader.Serialize(&byte, 1);
    if (c.failed) reader.MarkFailed();
    EXPECT_EQ(reader.Close(), !c.failed) << c.owned << c.failed;
    EXPECT_FALSE(reader.OwnsBytes());
    EXPECT_EQ(reader.Close(), !c.failed) << "a second close";
    if (c.owned) {
      // Nothing is left to read, so a read cannot reach the freed block.
      EXPECT_EQ(reader.TotalSize(), 0);
      EXPECT_EQ(reader.Tell(), 0);
      // A failed reader returns before its bounds test and would not be marked overrun, so only
      // the healthy one can show that the bytes are gone.
      if (!c.failed) {
        reader.Serialize(&byte, 1);
        EXPECT_TRUE(reader.HasOverrun());
      }
    } else {
      EXPECT_EQ(ToBytes(kept), (Bytes{1, 2, 3}));
      EXPECT_EQ(reader.TotalSize(), 3);
      // Closing over borrowed bytes leaves the position where the one-byte read put it.
      EXPECT_EQ(reader.Tell(), 1);
    }
  }
}

TEST(MemoryWriterStreamTest, WritesBeforeTheEndOverwriteAndGrowOnlyByTheOverflow) {
  GrowableArray<uint8> bytes = ToArray({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  MemoryWriterStream writer(bytes);
  EXPECT_TRUE(writer.IsSaving());
  EXPECT_FALSE(writer.IsLoading());
  uint8 head[2] = {0xA0, 0xA1};
  writer.Serialize(head, 2);
  EXPECT_EQ(bytes.Count(), 10);
  // From position 8 of 10, four bytes overwrite the last two and add two, which makes the count
  // 12.
  writer.Seek(8);
  uint8 tail[4] = {0xB0, 0xB1, 0xB2, 0xB3};
  writer.Serialize(tail, 4);
  EXPECT_EQ(ToBytes(bytes), (Bytes{0xA0, 0xA1, 2, 3, 4, 5, 6, 7, 0xB0, 0xB1, 0xB2, 0xB3}));
  EXPECT_EQ(writer.Tell(), 12);
  EXPECT_EQ(writer.TotalSize(), 12);
  writer.Serialize(nullptr, 0);
  EXPECT_EQ(bytes.Count(), 12);

  // While this object lives, a failed check throws CheckFailedError, so the bad seeks can be
  // tested without ending the process. Position 12 would still be valid; 13 is the first past the
  // end.
  ScopedCheckThrows throws;
  EXPECT_THROW(writer.Seek(13), CheckFailedError);
  EXPECT_THROW(writer.Seek(-1), CheckFailedError);
}

// The first byte moves the position to 1, and 0x7FFFFFFE more would reach the limit exactly. The
// writer must stop before it copies, because the source is a single byte. The expected text is the
// writer's name from the fatal message.
TEST(MemoryWriterStreamTest, AWriterThatWouldReachTwoGibibytesEndsTheProcess) {
  EXPECT_DEATH(
      {
        GrowableArray<uint8> bytes;
        MemoryWriterStream writer(bytes, NameValue::FromText(u"HugeWriter"));
        uint8 byte = 0;
        writer.Serialize(&byte, 1);
        writer.Serialize(&byte, 0x7FFFFFFE);
      },
      "HugeWriter");
}

TEST(MemoryStreamTest, BitTransfersMoveWholeBytesAndClearTheBitsAbove) {
  GrowableArray<uint8> out;
  MemoryWriterStream writer(out);
  uint8 bits[2] = {0xFF, 0xFF};
  // Ten bits take two whole bytes, and the writer stores both as they are. The clearing shows on
  // loading, where only the low two bits of the second byte survive: 0xFF becomes 0x03.
  writer.SerializeBits(bits, 10);
  EXPECT_EQ(ToBytes(out), (Bytes{0xFF, 0xFF}));
  MemoryReaderStream reader(out);
  uint8 loaded[2] = {};
  reader.SerializeBits(loaded, 10);
  EXPECT_EQ(loaded[0], 0xFF);
  EXPECT_EQ(loaded[1], 0x03);
  uint8 kept = 0xFF;
  reader.SerializeBits(&kept, 3);  // past the end: nothing changes
  EXPECT_EQ(kept, 0xFF);
}

// Saves one value of each kind, compares the exact bytes, then loads them with the same swap
// setting. The expected bytes assume a little-endian machine.
TEST(MemoryStreamTest, TypedValuesFollowTheByteSwapFlagAndBoolsNeverSwap) {
  for (bool swap : {false, true}) {
    GrowableArray<uint8> out;
    MemoryWriterStream writer(out);
    writer.SetByteSwapping(swap);
    int16 a = 0x0102;
    uint32 b = 0x03040506;
    int64 c = 0x0708090A0B0C0D0E;
    double d = 2.5;
    bool e = true;
    uint8 f = 0xEE;
    writer << a << b << c << d << e << f;
    // These 14 bytes are a, b and c with the low byte first. Their values were chosen so that the
    // swapped form simply counts from 1 to 14.
    const Bytes plain = {2, 1, 6, 5, 4, 3, 0x0E, 0x0D, 0x0C, 0x0B, 0x0A, 9, 8, 7};
    Bytes expected = plain;
    if (swap) expected = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E};
    double copy = 2.5;
    uint8 raw[8];
    std::memcpy(raw, &copy, 8);
    // The double's bytes are taken from memory and reversed when swapping, so the test does not
    // spell out its encoding.
    for (int i = 0; i < 8; ++i) expected.push_back(raw[swap ? 7 - i : i]);
    // The bool is saved as a four-byte word with the 1 first under either setting; the single byte
    // f has nothing to swap.
    for (uint8 byte : {1, 0, 0, 0, 0xEE}) expected.push_back(byte);
    EXPECT_EQ(ToBytes(out), expected);

    MemoryReaderStream reader(out);
    reader.SetByteSwapping(swap);
    int16 a2 = 0;
    uint32 b2 = 0;
    int64 c2 = 0;
    double d2 = 0;
    bool e2 = false;
    uint8 f2 = 0;
    reader << a2 << b2 << c2 << d2 << e2 << f2;
    EXPECT_EQ(a2, a);
    EXPECT_EQ(b2, b);
    EXPECT_EQ(c2, c);
    EXPECT_EQ(d2, d);
    EXPECT_TRUE(e2);
    EXPECT_EQ(f2, f);
    EXPECT_FALSE(reader.HasError());
  }
  // Read with the low byte first, these bytes are 0x01000000. A loader that looked at the first
  // byte only, or compared with 1, would answer false.
  const GrowableArray<uint8> bigEndianOne = ToArray({0, 0, 0, 1});
  MemoryReaderStream reader(bigEndianOne);
  bool flag = false;
  reader << flag;  // any non-zero word is true
  EXPECT_TRUE(flag);
}

TEST(MemoryStreamTest, ABlockOfSixteenWordsSwapsEachWordOnItsOwn) {
  for (bool swap : {false, true}) {
    uint32 block[16];
    for (uint32 i = 0; i < 16; ++i) block[i] = 0x01020300u + i;
    GrowableArray<uint8> out;
    MemoryWriterStream writer(out);
    writer.SetByteSwapping(swap);
    SerializeInt32Block16(writer, block);
    Bytes expected;
    for (uint32 i = 0; i < 16; ++i) {
      // Word 5 is 0x01020305, so it is stored as 5, 3, 2, 1 and swapped as 1, 2, 3, 5. Reversing
      // the whole block would also reverse the order of the words, which this comparison would
      // catch.
      const Bytes word = {uint8(i), 3, 2, 1};
      if (swap) expected.insert(expected.end(), word.rbegin(), word.rend());
      else expected.insert(expected.end(), word.begin(), word.end());
    }
    EXPECT_EQ(ToBytes(out), expected) << swap;

    uint32 loaded[16] = {};
    MemoryReaderStream reader(out);
    reader.SetByteSwapping(swap);
    SerializeInt32Block16(reader, loaded);
    EXPECT_EQ(std::memcmp(loaded, block, sizeof(block)), 0);
  }
}

TEST(MemoryStreamTest, ByteArraysRoundTripAndHostileCountsFailCleanly) {
  GrowableArray<uint8> out;
  MemoryWriterStream writer(out);
  GrowableArray<uint8> saved = ToArray({5, 6, 7});
  GrowableArray<uint8> empty;
  writer << saved << empty;
  // An array is saved as a four-byte count followed by its bytes, so the empty one adds four
  // zeros.
  EXPECT_EQ(ToBytes(out), (Bytes{3, 0, 0, 0, 5, 6, 7, 0, 0, 0, 0}));

  MemoryReaderStream reader(out);
  // The targets start with other contents to show that loading replaces them and does not append.
  // Loading an empty array also gives up the old block, hence the capacity of 0.
  GrowableArray<uint8> loaded = ToArray({1});
  GrowableArray<uint8> emptied = ToArray({1, 2});
  reader << loaded << emptied;
  EXPECT_FALSE(reader.HasError());
  EXPECT_EQ(ToBytes(loaded), (Bytes{5, 6, 7}));
  EXPECT_EQ(emptied.Count(), 0);
  EXPECT_EQ(emptied.Capacity(), 0);

  struct Case {
    const char* what;
    Bytes bytes;
    bool limits;
  };
  // The counts are read with the low byte first: the first is -1, the second asks for 9 bytes with
  // 4 left, and the third is 0x7FFFFFFF. The fourth, 0x01000001, also exceeds what is left, but
  // with limits on it must trip the size check first. The last has one byte of the four a count
  // needs.
  const Case cases[] = {
      {"negative count", {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}, false},
      {"count past the end", {9, 0, 0, 0, 1, 2, 3, 4}, false},
      {"hostile count", {0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3, 4, 5, 6, 7, 8}, false},
      {"over the size limit", {1, 0, 0, 1, 1, 2, 3, 4}, true},
      {"count cut short", {0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedCheckThrows throws;  // the size limit is a non-fatal check
    const GrowableArray<uint8> bytes = ToArray(c.bytes);
    MemoryReaderStream hostile(bytes);
    hostile.SetFlag(kSerialSizeLimits, c.limits);
    GrowableArray<uint8> kept = ToArray({42});
    hostile << kept;
    EXPECT_TRUE(hostile.HasError());
    // A refused load must leave the target as it was, not emptied or half filled.
    EXPECT_EQ(ToBytes(kept), Bytes{42});
    // Only the size limit reports through a non-fatal check; the other cases fail through the
    // stream state alone.
    EXPECT_EQ(ScopedCheckThrows::Ensures(), c.limits ? 1 : 0);
  }
}

}  // namespace
}  // namespace keel
