/*
 * Gathers appended bytes in a plain tail and, each time the tail holds a full block, moves it to
 * the end of the compressed bytes with a record of its place. A read looks in the cached block
 * first, then searches the records, and falls back to the tail. Both directions rest on one rule:
 * totalSize counts the bytes of all blocks plus the tail, so the tail starts at totalSize -
 * tail.Count().
 */
#include "keel/io/codec/block_compressed_buffer.h"

#include <algorithm>
#include <cstring>

#include "keel/base/check.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/io/codec/compression.h"

namespace keel {
namespace {

// Turns the out parameter into a return value, so that the delegating constructor can use it in
// its initializer.
NameValue FormatFromFlags(uint32 flags) {
  NameValue name;
  CompressionFormatFromLegacyFlags(&name, flags);
  return name;
}

}  // namespace

BlockCompressedBuffer::BlockCompressedBuffer(int32 size, uint32 compressionFlags)
    : BlockCompressedBuffer(size, FormatFromFlags(compressionFlags), compressionFlags) {}

BlockCompressedBuffer::BlockCompressedBuffer(int32 size, const NameValue& format, uint32 compressionFlags)
    : blockSize(size), formatName(format), flags(compressionFlags) {
  KEEL_CHECKF(blockSize >= 0, "block size %d", blockSize);
  // Room for exactly one block. With a block size of 0 nothing is reserved and the tail grows as
  // bytes arrive.
  if (blockSize != 0) tail.SetCapacityExact(blockSize);
}

void BlockCompressedBuffer::CompressTail() {
  // Correct only if totalSize already includes the tail's bytes. With blocks of 64, the second
  // block is compressed at totalSize 128 and gets offset 128 - 64 = 64.
  const int32 uncompressedOffset = totalSize - tail.Count();
  if (formatName.IsNone()) {
    // The empty format stores the block as it is.
    const int32 offset = compressedData.Count();
    KEEL_CHECK(int64(offset) + tail.Count() <= INT32_MAX);
    compressedData.AppendUnset(tail.Count());
    std::memcpy(compressedData.Data() + offset, tail.Data(), size_t(tail.Count()));
    blocks.Add(CompressedBlockRecord{offset, tail.Count(), uncompressedOffset, tail.Count()});
  } else {
    CompressBlock(formatName, flags, blockSize, tail.Data(), tail.Count(), uncompressedOffset, compressedData, blocks);
  }
  tail.SetCount(0, false);
  // The fields are public, so the tail's capacity may have been changed from outside; this brings
  // it back to one block.
  if (tail.Capacity() != blockSize) tail.SetCapacityExact(blockSize);
}

void BlockCompressedBuffer::Append(const void* data, int32 size) {
  KEEL_CHECKF(size >= 0 && int64(totalSize) + size <= INT32_MAX, "appending %d bytes to %d", size, totalSize);
  const uint8* bytes = static_cast<const uint8*>(data);
  while (size > 0) {
    // Never 0 inside the loop, because a tail that fills is emptied at once, so each pass makes
    // progress. With a block size of 0 the room is the whole input and one pass is enough.
    const int32 room = blockSize != 0 ? blockSize - tail.Count() : size;
    const int32 take = std::min(room, size);
    const int32 at = tail.AppendUnset(take);
    std::memcpy(tail.Data() + at, bytes, size_t(take));
    // Must precede CompressTail, which derives the block's offset from it.
    totalSize += take;
    bytes += take;
    size -= take;
    if (blockSize != 0 && tail.Count() == blockSize) CompressTail();
  }
}

uint8* BlockCompressedBuffer::GetByte(int32 position) {
  if (cachedBlock != -1) {
    KEEL_CHECKF(cachedBlock >= 0 && cachedBlock < blocks.Count(), "cached block %d of %d", cachedBlock,
                blocks.Count());
    const CompressedBlockRecord& block = blocks[cachedBlock];
    if (position >= block.uncompressedOffset && position - block.uncompressedOffset < block.uncompressedSize) {
      return blockCache.Data() + (position - block.uncompressedOffset);
    }
    // Also reached when the read is for the tail, so going back to the same block afterwards
    // decompresses it again.
    cachedBlock = -1;
  }
  for (int32 index = 0; index < blocks.Count(); ++index) {
    const CompressedBlockRecord& block = blocks[index];
    if (position < block.uncompressedOffset || position - block.uncompressedOffset >= block.uncompressedSize) continue;
    // The record is checked before a pointer is formed from it, with the sum in 64 bits so that
    // large values cannot wrap.
    if (block.compressedOffset < 0 || block.compressedSize < 0 ||
        int64(block.compressedOffset) + block.compressedSize > compressedData.Count()) {
      KEEL_LOG(CompressionLog, kLogLevelError, u"Block %d of a compressed buffer lies outside its %d bytes", index,
               compressedData.Count());
      return nullptr;
    }
    // Emptied first, so the change of capacity has no old bytes to keep. Pointers handed out for
    // the earlier block end here.
    blockCache.SetCount(0, false);
    blockCache.SetCapacityExact(block.uncompressedSize);
    blockCache.SetCount(block.uncompressedSize, false);
    ++decompressions;
    const uint8* source = compressedData.Data() + block.compressedOffset;
    bool ok;
    if (formatName.IsNone()) {
      // A stored block has the same size on both sides; a record that says otherwise counts as
      // damaged.
      ok = block.compressedSize == block.uncompressedSize;
      if (ok && block.uncompressedSize != 0) std::memcpy(blockCache.Data(), source, size_t(block.uncompressedSize));
    } else {
      ok = UncompressBuffer(formatName, blockCache.Data(), block.uncompressedSize, source, block.compressedSize, flags);
    }
    if (!ok) {
      KEEL_LOG(CompressionLog, kLogLevelError, u"Block %d of a compressed buffer does not decompress", index);
      // cachedBlock is still -1 here, so the half-written cache is not used and the next read of
      // this block tries again.
      return nullptr;
    }
    cachedBlock = index;
    return blockCache.Data() + (position - block.uncompressedOffset);
  }
  const int32 tailStart = totalSize - tail.Count();
  // Negative positions and those past the end match no block and end up here.
  KEEL_CHECKF(position >= tailStart && position < totalSize, "position %d outside a sequence of %d bytes", position,
              totalSize);
  return tail.Data() + (position - tailStart);
}

}  // namespace keel
