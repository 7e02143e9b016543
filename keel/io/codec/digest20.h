// Digest20: the 20-byte digest that container files store for their entries, compression
// blocks and tables of contents (SHA-1, FIPS 180-4). It names and checks data; it is no MAC.
#pragma once

#include "keel/base/types.h"

namespace keel {

inline constexpr int32 kDigest20Bytes = 20;

// The code behind the digest: the processor's SHA instructions where it has them, else portable
// code. Both give the same digest; the choice is made once, at the first digest.
enum class Digest20Implementation : uint8 { kPortable, kInstructions };
Digest20Implementation Digest20CurrentImplementation();
// Chooses the code for later digests (tests check each path against the other). False, and
// nothing changes, when the processor lacks the instructions.
bool Digest20UseImplementation(Digest20Implementation implementation);

// Writes the digest of size bytes at data into out; no shared state, callable from any thread.
void Digest20(const void* data, uint64 size, uint8 out[kDigest20Bytes]);

// The same digest built from pieces: Add any number of times, then Finish once.
class Digest20Builder {
 public:
  Digest20Builder();
  void Add(const void* data, uint64 size);
  void Finish(uint8 out[kDigest20Bytes]);

 private:
  // Folds count whole 64-byte blocks into the state.
  void Transform(const uint8* blocks, uint64 count);

  uint32 state_[5];
  uint64 length_ = 0;  // bytes added
  uint8 pending_[64];
};

}  // namespace keel
