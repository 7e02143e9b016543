// CompressedBlockWriter: turns a stream of writes into blocks of at most blockSize bytes,
// each compressed on its own, with a record of where every block lies.
#pragma once

#include "keel/base/name_value.h"
#include "keel/base/types.h"
#include "keel/containers/growable_array.h"

namespace keel {

struct CompressedBlockRecord {
  int32 compressedOffset;    // into the compressed bytes
  int32 compressedSize;
  int32 uncompressedOffset;  // in the written stream
  int32 uncompressedSize;
};

// Compresses size bytes (at most blockSize) as one block at the end of compressed and adds its
// record, the block starting at uncompressedOffset of the sequence. A failed compression is a
// checked error: the formats the writers are given can always compress.
void CompressBlock(const NameValue& formatName, uint32 flags, int32 blockSize, const uint8* data, int32 size,
                   int32 uncompressedOffset, GrowableArray<uint8>& compressed,
                   GrowableArray<CompressedBlockRecord>& blocks);

// Not thread-safe. The owner flushes the block being filled at the end (Flush).
class CompressedBlockWriter {
 public:
  // blockSize must be above 0 (checked).
  CompressedBlockWriter(int32 blockSize, const NameValue& formatName, uint32 flags = 0);

  // size must not exceed blockSize and the writer must be writing (state 0): checked errors.
  // A write that does not fit the pending block compresses that block first.
  void Write(const void* data, int32 size);
  // Compresses the pending block, when it holds anything. A failed compression is a checked
  // error: the formats the writer is given can always compress.
  void Flush();

  int32 blockSize;
  NameValue formatName;
  uint32 flags;
  int32 totalBytes = 0;
  int32 writeCount = 0;
  GrowableArray<uint8> compressed;
  GrowableArray<uint8> pending;
  int32 state = 0;
  GrowableArray<CompressedBlockRecord> blocks;
};

}  // namespace keel
