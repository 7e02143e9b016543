#include "keel/io/codec/digest20.h"

#include <cstring>

namespace keel {

namespace {

inline uint32 Rotl(uint32 x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32 LoadBigEndian(const uint8* p) {
  return (uint32(p[0]) << 24) | (uint32(p[1]) << 16) | (uint32(p[2]) << 8) | uint32(p[3]);
}

}  // namespace

Digest20Builder::Digest20Builder()
    : state_{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u} {}

void Digest20Builder::Transform(const uint8* block) {
  uint32 w[80];
  for (int i = 0; i < 16; ++i) w[i] = LoadBigEndian(block + 4 * i);
  for (int i = 16; i < 80; ++i) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32 a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
  for (int i = 0; i < 80; ++i) {
    uint32 f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999u;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1u;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDCu;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6u;
    }
    const uint32 t = Rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = Rotl(b, 30);
    b = a;
    a = t;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
}

void Digest20Builder::Add(const void* data, uint64 size) {
  const uint8* bytes = static_cast<const uint8*>(data);
  uint64 used = length_ % 64;
  length_ += size;
  if (used != 0) {
    const uint64 take = size < 64 - used ? size : 64 - used;
    std::memcpy(pending_ + used, bytes, take);
    bytes += take;
    size -= take;
    used += take;
    if (used < 64) return;
    Transform(pending_);
  }
  for (; size >= 64; bytes += 64, size -= 64) Transform(bytes);
  if (size != 0) std::memcpy(pending_, bytes, size);
}

void Digest20Builder::Finish(uint8 out[kDigest20Bytes]) {
  const uint64 bits = length_ * 8;
  static const uint8 kPad[64] = {0x80};
  const uint64 used = length_ % 64;
  Add(kPad, used < 56 ? 56 - used : 120 - used);
  uint8 tail[8];
  for (int i = 0; i < 8; ++i) tail[i] = static_cast<uint8>(bits >> (56 - 8 * i));
  Add(tail, 8);
  for (int i = 0; i < 5; ++i) {
    out[4 * i] = static_cast<uint8>(state_[i] >> 24);
    out[4 * i + 1] = static_cast<uint8>(state_[i] >> 16);
    out[4 * i + 2] = static_cast<uint8>(state_[i] >> 8);
    out[4 * i + 3] = static_cast<uint8>(state_[i]);
  }
}

void Digest20(const void* data, uint64 size, uint8 out[kDigest20Bytes]) {
  Digest20Builder builder;
  builder.Add(data, size);
  builder.Finish(out);
}

}  // namespace keel
