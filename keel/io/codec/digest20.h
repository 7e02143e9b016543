// Digest20: the 20-byte digest that container files store for their entries, compression
// blocks and tables of contents (SHA-1, FIPS 180-4). It names and checks data; it is no MAC.
#pragma once

#include "keel/base/types.h"

namespace keel {

inline constexpr int32 kDigest20Bytes = 20;

// Writes the digest of size bytes at data into out; no shared state, callable from any thread.
void Digest20(const void* data, uint64 size, uint8 out[kDigest20Bytes]);

// The same digest built from pieces: Add any number of times, then Finish once.
class Digest20Builder {
 public:
  Digest20Builder();
  void Add(const void* data, uint64 size);
  void Finish(uint8 out[kDigest20Bytes]);

 private:
  void Transform(const uint8* block);

  uint32 state_[5];
  uint64 length_ = 0;  // bytes added
  uint8 pending_[64];
};

}  // namespace keel
