// The MD5 message digest (RFC 1321): the digest service behind the library's digest texts.
// Not for security: MD5 only names and checks data here.
#pragma once

#include "keel/base/types.h"

namespace keel {

class Md5Digest {
 public:
  static constexpr int32 kSize = 16;

  Md5Digest();
  // Adds length bytes to the message.
  void Add(const void* data, uint64 length);
  // Writes the 16 digest bytes; the object then starts a new message.
  void Finish(uint8 digest[kSize]);

 private:
  void Reset();
  void Transform(const uint8* block);

  uint32 state_[4];
  uint64 length_;  // bytes added so far
  uint8 pending_[64];
};

}  // namespace keel
