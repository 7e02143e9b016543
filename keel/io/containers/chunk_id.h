// ChunkId: the 12-byte identifier of a chunk in a container file; all zero means no chunk.
// Hashed with djb2 over its 12 bytes wherever chunks are keyed.
#pragma once

#include <cstring>

#include "keel/base/types.h"

namespace keel {

struct ChunkId {
  uint64 high = 0;
  uint32 low = 0;

  static constexpr int32 kBytes = 12;

  bool IsValid() const { return high != 0 || low != 0; }

  // The 12 bytes as stored in a table of contents: the 8-byte part, then the 4-byte part,
  // each little-endian.
  void ToBytes(uint8 out[kBytes]) const {
    std::memcpy(out, &high, 8);
    std::memcpy(out + 8, &low, 4);
  }
  static ChunkId FromBytes(const uint8* bytes) {
    ChunkId id;
    std::memcpy(&id.high, bytes, 8);
    std::memcpy(&id.low, bytes + 8, 4);
    return id;
  }

  // djb2 (seed 5381, h = h * 33 + byte) over the 12 bytes.
  uint32 Hash() const {
    uint8 bytes[kBytes];
    ToBytes(bytes);
    uint32 h = 5381;
    for (uint8 b : bytes) h = h * 33 + b;
    return h;
  }

  friend bool operator==(const ChunkId& a, const ChunkId& b) {
    return a.high == b.high && a.low == b.low;
  }
  friend bool operator!=(const ChunkId& a, const ChunkId& b) { return !(a == b); }
};

}  // namespace keel
