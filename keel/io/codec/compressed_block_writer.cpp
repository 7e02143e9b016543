/*
 * Packs writes into a pending block and compresses it when the next write would not fit, or when
 * the owner flushes. CompressBlock does the compression and the bookkeeping and is shared with the
 * block buffer. A write is never split, so blocks may be shorter than blockSize.
 */
#include "keel/io/codec/compressed_block_writer.h"

#include <algorithm>
#include <cstring>

#include "keel/base/check.h"
#include "keel/io/codec/compression.h"
#include "keel/memory/memory_front_end.h"

namespace keel {

CompressedBlockWriter::CompressedBlockWriter(int32 size, const NameValue& format, uint32 writeFlags)
    : blockSize(size), formatName(format), flags(writeFlags) {
  KEEL_CHECKF(blockSize > 0, "block size %d", blockSize);
  pending.SetCapacityExact(blockSize);
}

void CompressBlock(const NameValue& formatName, uint32 flags, int32 blockSize, const uint8* data, int32 size,
                   int32 uncompressedOffset, GrowableArray<uint8>& compressed,
                   GrowableArray<CompressedBlockRecord>& blocks) {
  // A third more than the block covers the built-in formats' worst case; the format's own
  // bound covers the rest. In 64 bits, so a large block cannot wrap the capacity.
  const int64 capacity64 = std::max<int64>(int64(blockSize) * 4 / 3, CompressionBound(formatName, size, flags));
  KEEL_CHECK(capacity64 <= INT32_MAX);
  // Goes in as the room available and comes back as the size really used.
  int32 compressedSize = static_cast<int32>(capacity64);
  uint8* buffer = static_cast<uint8*>(MemoryAlloc(uint64(compressedSize), 0));
  const bool ok = CompressBuffer(formatName, buffer, compressedSize, data, size, flags, 0);
  KEEL_CHECK_MSG(ok, "a block failed to compress");
  const int32 offset = compressed.Count();
  // Offsets are 32-bit, so the total must still fit before the array grows.
  KEEL_CHECK(int64(offset) + compressedSize <= INT32_MAX);
  compressed.AppendUnset(compressedSize);
  std::memcpy(compressed.Data() + offset, buffer, size_t(compressedSize));
  MemoryFree(buffer);
  blocks.Add(CompressedBlockRecord{offset, compressedSize, uncompressedOffset, size});
}

void CompressedBlockWriter::Flush() {
  // Without this, an empty flush would add a record for no bytes.
  if (pending.Count() == 0) return;
  CompressBlock(formatName, flags, blockSize, pending.Data(), pending.Count(), totalBytes - pending.Count(), compressed,
                blocks);
  pending.SetCount(0, false);
  if (pending.Capacity() != blockSize) pending.SetCapacityExact(blockSize);
}

void CompressedBlockWriter::Write(const void* data, int32 size) {
  KEEL_CHECK_MSG(state == 0, "writing to a block writer that is not writing");
  KEEL_CHECKF(size >= 0 && size <= blockSize, "a write of %d bytes into blocks of %d", size,
              blockSize);
  ++writeCount;
  // With blocks of 64 and 50 bytes pending, a write of 20 finds room for only 14. The 50 bytes
  // become a block and the write starts the next one.
  if (blockSize - pending.Count() < size) Flush();
  const int32 at = pending.Count();
  pending.AppendUnset(size);
  if (size != 0) std::memcpy(pending.Data() + at, data, size_t(size));
  // Must follow the flush, which takes totalBytes - pending.Count() as the block's start.
  totalBytes += size;
}

}  // namespace keel
