/*
 * Exercises the block buffer through its public fields as well as its methods, counting
 * decompressions to see when the cache is used. The fixture holds 202 patterned bytes in zlib
 * blocks of 64, so the position alone decides whether a read meets a block or the tail. Further
 * tests cover damaged records, the choice of format from flags, stored blocks and positions
 * outside the sequence.
 */
#include "keel/io/codec/block_compressed_buffer.h"

#include <gtest/gtest.h>

#include <vector>

#include "keel/io/codec/compression.h"

namespace keel {
namespace {

std::vector<uint8> Pattern(int32 size) {
  std::vector<uint8> data(static_cast<size_t>(size));
  // i * 7 alone would repeat every 256 bytes. The i / 13 term breaks this: position 0 holds 0 and
  // position 256 holds 19, so a read from the wrong place shows up.
  for (int32 i = 0; i < size; ++i) data[size_t(i)] = static_cast<uint8>((i * 7 + i / 13) & 0xFF);
  return data;
}

// Three full blocks of 64 bytes and a tail of 10, compressed with zlib.
class BlockCompressedBufferTest : public ::testing::Test {
 protected:
  static constexpr int32 kBlock = 64;
  void SetUp() override {
    data_ = Pattern(3 * kBlock + 10);
    // Appends of odd sizes cross block boundaries.
    for (size_t at = 0; at < data_.size(); at += 37) {
      // 202 bytes make five appends of 37 and a last one of 17. The second covers positions 37 to
      // 73 and so has to be split at 64.
      buffer_.Append(data_.data() + at, static_cast<int32>(std::min<size_t>(37, data_.size() - at)));
    }
  }
  // Reports null as a test failure and returns 0 instead of reading through it. ASSERT_NE cannot
  // be used here because it needs a function that returns void.
  uint8 At(int32 position) {
    const uint8* byte = buffer_.GetByte(position);
    EXPECT_NE(byte, nullptr);
    return byte != nullptr ? *byte : 0;
  }
  std::vector<uint8> data_;
  BlockCompressedBuffer buffer_{kBlock, 1u};
};

TEST_F(BlockCompressedBufferTest, AppendsFillBlocksAndTheTail) {
  EXPECT_EQ(buffer_.totalSize, 3 * kBlock + 10);
  ASSERT_EQ(buffer_.blocks.Count(), 3);
  EXPECT_EQ(buffer_.tail.Count(), 10);
  for (int32 i = 0; i < 3; ++i) {
    EXPECT_EQ(buffer_.blocks[i].uncompressedOffset, i * kBlock);
    EXPECT_EQ(buffer_.blocks[i].uncompressedSize, kBlock);
  }
  // Compressed blocks lie back to back: the second starts where the first one's bytes end.
  EXPECT_EQ(buffer_.blocks[1].compressedOffset, buffer_.blocks[0].compressedSize);
  // Stops at the first wrong byte, instead of reporting up to 202 of them.
  for (int32 i = 0; i < buffer_.totalSize; ++i) ASSERT_EQ(At(i), data_[size_t(i)]) << i;
  EXPECT_EQ(buffer_.decompressions, 3);  // a sequential read decompresses each block once
}

TEST_F(BlockCompressedBufferTest, AllocatedBytesCountCapacitiesNotCounts) {
  // Ties the 16u in the expected sum below to the real size of a record.
  static_assert(sizeof(CompressedBlockRecord) == 16);
  // Pushes the tail's capacity far above its 10 bytes, so that a sum over counts could not pass.
  buffer_.tail.ReserveAtLeast(1000);
  const uint64 expected = uint64(buffer_.compressedData.Capacity()) +
                          uint64(buffer_.tail.Capacity()) + uint64(buffer_.blockCache.Capacity()) +
                          16u * uint64(buffer_.blocks.Capacity());
  EXPECT_GE(buffer_.tail.Capacity(), 1000);
  EXPECT_EQ(buffer_.AllocatedBytes(), expected);
  // Without a block size or any data, none of the arrays has reserved anything.
  EXPECT_EQ(BlockCompressedBuffer(0, 0u).AllocatedBytes(), 0u);
}

TEST_F(BlockCompressedBufferTest, ReadsDecompressOnlyWhenTheyLeaveTheCachedBlock) {
  struct Step {
    int32 position;
    int32 decompressions;  // after the read
  };
  // The steps share one buffer, so their order matters: each count depends on the block that the
  // step before left in the cache.
  const Step steps[] = {
      {0, 1}, {1, 1}, {kBlock - 1, 1},               // the first block, once
      {3 * kBlock + 5, 1},                           // the tail never decompresses
      {2 * kBlock, 2}, {kBlock, 3}, {2 * kBlock + 1, 4},  // block 2, 1, 2: one block is cached
      {0, 5},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(At(step.position), data_[size_t(step.position)]) << step.position;
    EXPECT_EQ(buffer_.decompressions, step.decompressions) << step.position;
  }
}

TEST_F(BlockCompressedBufferTest, DamagedBlocksGiveNullAndTheRestStaysReadable) {
  // A block whose bytes are damaged, and one whose record points past the compressed bytes.
  buffer_.compressedData[buffer_.blocks[1].compressedOffset + 2] ^= 0x5A;
  // The two changed bytes follow the two-byte zlib header, so the damage hits the deflate data.
  // The read then gives null because failOnUncompressError is true by default.
  buffer_.compressedData[buffer_.blocks[1].compressedOffset + 3] ^= 0xA5;
  // With the offset at the very end, a block of even one byte reaches outside. This is caught
  // before any decompression.
  buffer_.blocks[2].compressedOffset = buffer_.compressedData.Count();
  EXPECT_EQ(buffer_.GetByte(kBlock + 1), nullptr);
  EXPECT_EQ(buffer_.GetByte(2 * kBlock), nullptr);
  EXPECT_EQ(buffer_.cachedBlock, -1);
  EXPECT_EQ(At(3), data_[3]);
  EXPECT_EQ(At(3 * kBlock), data_[size_t(3 * kBlock)]);
}

TEST(BlockCompressedBufferFormatTest, FlagsChooseTheFormat) {
  struct Row {
    uint32 flags;
    NameValue format;
  };
  const Row rows[] = {
      {1, ZlibFormatName()},
      {2, GzipFormatName()},
      {4, NameValue::FromText(u"Custom")},
      {8, NameValue()},
      {0x11, ZlibFormatName()},  // only the low four bits choose
  };
  for (const Row& row : rows) {
    BlockCompressedBuffer buffer(16, row.flags);
    EXPECT_TRUE(buffer.formatName == row.format) << row.flags;
    // The flags are kept whole: 0x11 selects zlib through its low bits but is stored as 0x11.
    EXPECT_EQ(buffer.flags, row.flags);
    EXPECT_EQ(buffer.tail.Capacity(), 16);
    EXPECT_EQ(buffer.cachedBlock, -1);
  }
  BlockCompressedBuffer named(0, Lz4FormatName(), 0);
  EXPECT_TRUE(named.formatName == Lz4FormatName());
  // Without a block size nothing is compressed.
  const std::vector<uint8> data = Pattern(100);
  named.Append(data.data(), 100);
  EXPECT_EQ(named.blocks.Count(), 0);
  // Position 99 is the last byte and comes straight from the tail.
  EXPECT_EQ(*named.GetByte(99), data[99]);
}

TEST(BlockCompressedBufferFormatTest, StoredBlocksOfTheEmptyFormatReadBack) {
  BlockCompressedBuffer buffer(8, 0u);
  const std::vector<uint8> data = Pattern(20);
  buffer.Append(data.data(), 20);
  // 20 bytes in blocks of 8 make two stored blocks and leave 4 bytes in the tail, so the loop
  // reads both kinds.
  ASSERT_EQ(buffer.blocks.Count(), 2);
  for (int32 i = 0; i < 20; ++i) ASSERT_EQ(*buffer.GetByte(i), data[size_t(i)]) << i;
}

TEST(BlockCompressedBufferDeathTest, PositionsOutsideTheSequenceAreCheckedErrors) {
  BlockCompressedBuffer buffer(8, 1u);
  const uint8 byte = 1;
  buffer.Append(&byte, 1);
  // The buffer holds one byte, so 1 is the first position past the end. "outside" has to appear in
  // the check's message.
  EXPECT_DEATH(buffer.GetByte(1), "outside");
  EXPECT_DEATH(buffer.GetByte(-1), "outside");
}

}  // namespace
}  // namespace keel
