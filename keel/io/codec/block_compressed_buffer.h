// BlockCompressedBuffer: a long byte sequence kept mostly compressed, block by block, with the
// last incomplete block plain and one decompressed block cached for random reads.
#pragma once

#include "keel/base/name_value.h"
#include "keel/base/types.h"
#include "keel/containers/growable_array.h"
#include "keel/io/codec/compressed_block_writer.h"

namespace keel {

// Not thread-safe: a read may replace the cached block another caller's pointer points into.
class BlockCompressedBuffer {
 public:
  // The format comes from flags & 15 (CompressionFormatFromLegacyFlags: 1 zlib, 2 gzip,
  // 4 "Custom", anything else the empty name, stored bytes). A blockSize of 0 never
  // compresses: every byte stays in the tail.
  BlockCompressedBuffer(int32 blockSize, uint32 flags);
  BlockCompressedBuffer(int32 blockSize, const NameValue& formatName, uint32 flags);

  // Appends bytes; every block that fills is compressed as the block writer compresses.
  void Append(const void* data, int32 size);

  // The byte at position, valid until a read of another block. A position outside the
  // sequence is a checked error. A block that does not decompress, or whose record points
  // outside the compressed bytes, gives null with an error: its bytes come from outside.
  uint8* GetByte(int32 position);

  // The bytes the buffer's blocks hold, spare room included (capacities, not counts).
  uint64 AllocatedBytes() const {
    return uint64(int64(compressedData.Capacity())) + uint64(int64(tail.Capacity())) +
           uint64(int64(blockCache.Capacity())) +
           sizeof(CompressedBlockRecord) * uint64(int64(blocks.Capacity()));
  }

  int32 blockSize;
  NameValue formatName;
  uint32 flags;
  int32 totalSize = 0;
  int32 reserved = 0;
  GrowableArray<uint8> compressedData;
  GrowableArray<uint8> tail;
  GrowableArray<uint8> blockCache;
  int32 cachedBlock = -1;
  GrowableArray<CompressedBlockRecord> blocks;
  // Blocks decompressed so far: sequential reads decompress each block once.
  int32 decompressions = 0;

 private:
  void CompressTail();
};

}  // namespace keel
