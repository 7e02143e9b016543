/*
 * Digests a message that may arrive in pieces of any size. Add hands whole 64-byte blocks to
 * Transform, which folds each into state_, and keeps the remainder in pending_, where length_
 * modulo 64 tells how many bytes are held. Finish pads through the same Add, writes out the state
 * and resets the object for another message.
 */
#include "keel/base/md5.h"

#include <cstring>

namespace keel {
namespace {

// floor(abs(sin(i + 1)) * 2^32) for the 64 steps.
constexpr uint32 kSine[64] = {
    0xD76AA478, 0xE8C7B756, 0x242070DB, 0xC1BDCEEE, 0xF57C0FAF, 0x4787C62A, 0xA8304613, 0xFD469501,
    0x698098D8, 0x8B44F7AF, 0xFFFF5BB1, 0x895CD7BE, 0x6B901122, 0xFD987193, 0xA679438E, 0x49B40821,
    0xF61E2562, 0xC040B340, 0x265E5A51, 0xE9B6C7AA, 0xD62F105D, 0x02441453, 0xD8A1E681, 0xE7D3FBC8,
    0x21E1CDE6, 0xC33707D6, 0xF4D50D87, 0x455A14ED, 0xA9E3E905, 0xFCEFA3F8, 0x676F02D9, 0x8D2A4C8A,
    0xFFFA3942, 0x8771F681, 0x6D9D6122, 0xFDE5380C, 0xA4BEEA44, 0x4BDECFA9, 0xF6BB4B60, 0xBEBFBC70,
    0x289B7EC6, 0xEAA127FA, 0xD4EF3085, 0x04881D05, 0xD9D4D039, 0xE6DB99E5, 0x1FA27CF8, 0xC4AC5665,
    0xF4292244, 0x432AFF97, 0xAB9423A7, 0xFC93A039, 0x655B59C3, 0x8F0CCC92, 0xFFEFF47D, 0x85845DD1,
    0x6FA87E4F, 0xFE2CE6E0, 0xA3014314, 0x4E0811A1, 0xF7537E82, 0xBD3AF235, 0x2AD7D2BB, 0xEB86D391};

constexpr int32 kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// The shift must lie in 1 to 31, since 0 would shift right by 32, which is undefined for a 32-bit
// value; kShift holds 4 to 23.
inline uint32 RotateLeft(uint32 value, int32 shift) {
  return (value << shift) | (value >> (32 - shift));
}

}  // namespace

Md5Digest::Md5Digest() { Reset(); }

void Md5Digest::Reset() {
  state_[0] = 0x67452301;
  state_[1] = 0xEFCDAB89;
  state_[2] = 0x98BADCFE;
  state_[3] = 0x10325476;
  length_ = 0;
}

void Md5Digest::Transform(const uint8* block) {
  uint32 x[16];
  for (int32 i = 0; i < 16; ++i) {
    // Assembling the word byte by byte makes it little-endian on any host and lets block be
    // unaligned: 01 02 03 04 gives 0x04030201.
    x[i] = uint32{block[i * 4]} | uint32{block[i * 4 + 1]} << 8 | uint32{block[i * 4 + 2]} << 16 |
           uint32{block[i * 4 + 3]} << 24;
  }
  uint32 a = state_[0];
  uint32 b = state_[1];
  uint32 c = state_[2];
  uint32 d = state_[3];
  for (int32 i = 0; i < 64; ++i) {
    const int32 round = i / 16;
    uint32 f = 0;
    int32 g = 0;
    switch (round) {
      case 0:
        f = (b & c) | (~b & d);
        g = i;
        break;
      case 1:
        f = (b & d) | (c & ~d);
        g = (5 * i + 1) % 16;
        break;
      case 2:
        f = b ^ c ^ d;
        g = (3 * i + 5) % 16;
        break;
      default:
        f = c ^ (b | ~d);
        g = (7 * i) % 16;
        break;
    }
    const uint32 rotated = RotateLeft(a + f + kSine[i] + x[g], kShift[round][i % 4]);
    a = d;
    d = c;
    c = b;
    b = b + rotated;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

void Md5Digest::Add(const void* data, uint64 length) {
  const uint8* bytes = static_cast<const uint8*>(data);
  uint64 used = length_ % 64;
  length_ += length;
  if (used != 0) {
    const uint64 take = length < 64 - used ? length : 64 - used;
    std::memcpy(pending_ + used, bytes, take);
    bytes += take;
    length -= take;
    used += take;
    if (used < 64) return;
    Transform(pending_);
  }
  for (; length >= 64; bytes += 64, length -= 64) Transform(bytes);
  // pending_ is empty by now, so the tail goes to its start.
  if (length != 0) std::memcpy(pending_, bytes, length);
}

void Md5Digest::Finish(uint8 digest[kSize]) {
  // A 1 bit, zeros up to 56 bytes modulo 64, then the message length in bits (little-endian).
  const uint64 bits = length_ * 8;
  // The longest tail fills all 72 bytes: with 56 used, 64 of padding and 8 of length. With 55
  // used, padLength is 1 and one block suffices.
  uint8 padding[72] = {0x80};
  const uint64 used = length_ % 64;
  const uint64 padLength = used < 56 ? 56 - used : 120 - used;
  for (int32 i = 0; i < 8; ++i) padding[padLength + i] = static_cast<uint8>(bits >> (8 * i));
  // This Add advances length_, so bits had to be taken before it. The tail ends on a block
  // boundary, which leaves no byte waiting outside state_.
  Add(padding, padLength + 8);
  for (int32 i = 0; i < 4; ++i) {
    for (int32 k = 0; k < 4; ++k) digest[i * 4 + k] = static_cast<uint8>(state_[i] >> (8 * k));
  }
  Reset();
}

}  // namespace keel
