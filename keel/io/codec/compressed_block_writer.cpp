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

void CompressedBlockWriter::Flush() {
  if (pending.Count() == 0) return;
  // A third more than the block covers the built-in formats' worst case; the format's own
  // bound covers the rest. In 64 bits, so a large block cannot wrap the capacity.
  const int64 capacity64 = std::max<int64>(int64(blockSize) * 4 / 3,
                                           CompressionBound(formatName, pending.Count(), flags));
  KEEL_CHECK(capacity64 <= INT32_MAX);
  int32 size = static_cast<int32>(capacity64);
  uint8* buffer = static_cast<uint8*>(MemoryAlloc(uint64(size), 0));
  const bool ok =
      CompressBuffer(formatName, buffer, size, pending.Data(), pending.Count(), flags, 0);
  KEEL_CHECK_MSG(ok, "a block failed to compress");
  const int32 offset = compressed.Count();
  KEEL_CHECK(int64(offset) + size <= INT32_MAX);
  compressed.AppendUnset(size);
  std::memcpy(compressed.Data() + offset, buffer, size_t(size));
  MemoryFree(buffer);
  blocks.Add(CompressedBlockRecord{offset, size, totalBytes - pending.Count(), pending.Count()});
  pending.SetCount(0, false);
  if (pending.Capacity() != blockSize) pending.SetCapacityExact(blockSize);
}

void CompressedBlockWriter::Write(const void* data, int32 size) {
  KEEL_CHECK_MSG(state == 0, "writing to a block writer that is not writing");
  KEEL_CHECKF(size >= 0 && size <= blockSize, "a write of %d bytes into blocks of %d", size,
              blockSize);
  ++writeCount;
  if (blockSize - pending.Count() < size) Flush();
  const int32 at = pending.Count();
  pending.AppendUnset(size);
  if (size != 0) std::memcpy(pending.Data() + at, data, size_t(size));
  totalBytes += size;
}

}  // namespace keel
