/*
 * Computes 32-bit and 64-bit CityHash values of a byte range, choosing a routine by length. Short
 * inputs go to helpers that mostly read overlapping words from both ends. Longer ones load their
 * state from the tail, then run over whole blocks from the start, the last of which may overlap
 * that tail. Words are read in the machine's own byte order, so machines of different byte order
 * get different hashes. The seeded forms mix their seeds into a finished 64-bit hash.
 */
#include "keel/strings/city_hash.h"

#include <cstring>
#include <utility>

namespace keel {
namespace {

// These constants, like the shift counts below, are part of the hash's definition: changing one
// changes the results.
constexpr uint64 k0 = 0xC3A5C85C97CB3127ull;
constexpr uint64 k1 = 0xB492B66FBE98F273ull;
constexpr uint64 k2 = 0x9AE16A3B2F90404Full;
constexpr uint32 c1 = 0xCC9E2D51u;
constexpr uint32 c2 = 0x1B873593u;

inline uint64 Fetch64(const uint8* p) {
  uint64 value;
  // Copying the bytes allows a read at any address; dereferencing a cast pointer would need an
  // aligned one.
  std::memcpy(&value, p, sizeof(value));
  return value;
}
inline uint32 Fetch32(const uint8* p) {
  uint32 value;
  std::memcpy(&value, p, sizeof(value));
  return value;
}

inline uint32 Rotate32(uint32 value, int shift) {
  // A shift by the full width of the type is undefined, so a rotation by 0 is answered separately.
  return shift == 0 ? value : (value >> shift) | (value << (32 - shift));
}
inline uint64 Rotate64(uint64 value, int shift) {
  return shift == 0 ? value : (value >> shift) | (value << (64 - shift));
}

// The finaliser of MurmurHash3.
inline uint32 Fmix(uint32 h) {
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

inline uint32 Mur(uint32 a, uint32 h) {
  a *= c1;
  a = Rotate32(a, 17);
  a *= c2;
  h ^= a;
  h = Rotate32(h, 19);
  return h * 5 + 0xE6546B64u;
}

uint32 Hash32Len0to4(const uint8* s, uint32 length) {
  uint32 b = 0;
  uint32 c = 9;
  for (uint32 i = 0; i < length; ++i) {
    const int8 v = static_cast<int8>(s[i]);  // the reference reads signed bytes here
    // The sign extension shows here: a byte 0xFF adds 0xFFFFFFFF, not 255.
    b = b * c1 + static_cast<uint32>(v);
    c ^= b;
  }
  return Fmix(Mur(b, Mur(length, c)));
}

uint32 Hash32Len5to12(const uint8* s, uint32 length) {
  uint32 a = length;
  uint32 b = length * 5;
  uint32 c = 9;
  const uint32 d = b;
  a += Fetch32(s);
  b += Fetch32(s + length - 4);
  // The offset is 0 for lengths 5 to 7, where a word at 4 would pass the end, and 4 for 8 to 12.
  // At length 12 the three reads cover bytes 0-3, 8-11 and 4-7.
  c += Fetch32(s + ((length >> 1) & 4));
  return Fmix(Mur(c, Mur(b, Mur(a, d))));
}

uint32 Hash32Len13to24(const uint8* s, uint32 length) {
  // Six overlapping words cover the input: at length 24 they start at 8, 4, 16, 12, 0 and 20 and
  // touch each byte once.
  const uint32 a = Fetch32(s - 4 + (length >> 1));
  const uint32 b = Fetch32(s + 4);
  const uint32 c = Fetch32(s + length - 8);
  const uint32 d = Fetch32(s + (length >> 1));
  const uint32 e = Fetch32(s);
  const uint32 f = Fetch32(s + length - 4);
  const uint32 h = length;
  return Fmix(Mur(f, Mur(e, Mur(d, Mur(c, Mur(b, Mur(a, h)))))));
}

inline uint64 ShiftMix(uint64 value) { return value ^ (value >> 47); }

inline uint64 HashLen16(uint64 u, uint64 v, uint64 mul) {
  uint64 a = (u ^ v) * mul;
  // Multiplication carries changes only towards higher bits; the shift brings them back down
  // before the next multiplication.
  a ^= a >> 47;
  uint64 b = (v ^ a) * mul;
  b ^= b >> 47;
  b *= mul;
  return b;
}

// The 128-to-64-bit mix of (low u, high v).
inline uint64 HashLen16(uint64 u, uint64 v) { return HashLen16(u, v, 0x9DDFEA08EB382D69ull); }

uint64 HashLen0to16(const uint8* s, uint32 length) {
  if (length >= 8) {
    // k2 is odd and twice the length is even, so the multiplier stays odd and multiplying by it
    // modulo 2^64 loses no information.
    const uint64 mul = k2 + uint64{length} * 2;
    const uint64 a = Fetch64(s) + k2;
    const uint64 b = Fetch64(s + length - 8);
    const uint64 c = Rotate64(b, 37) * mul + a;
    const uint64 d = (Rotate64(a, 25) + b) * mul;
    return HashLen16(c, d, mul);
  }
  if (length >= 4) {
    const uint64 mul = k2 + uint64{length} * 2;
    const uint64 a = Fetch32(s);
    return HashLen16(length + (a << 3), Fetch32(s + length - 4), mul);
  }
  if (length > 0) {
    const uint8 a = s[0];
    // Length 1 reads the same byte three times, length 2 reads bytes 0, 1 and 1, and length 3
    // reads each byte once.
    const uint8 b = s[length >> 1];
    const uint8 c = s[length - 1];
    const uint32 y = uint32{a} + (uint32{b} << 8);
    const uint32 z = length + (uint32{c} << 2);
    return ShiftMix(y * k2 ^ z * k0) * k2;
  }
  // Reached only for length 0, without reading s.
  return k2;
}

uint64 HashLen17to32(const uint8* s, uint32 length) {
  const uint64 mul = k2 + uint64{length} * 2;
  const uint64 a = Fetch64(s) * k1;
  const uint64 b = Fetch64(s + 8);
  const uint64 c = Fetch64(s + length - 8) * mul;
  const uint64 d = Fetch64(s + length - 16) * k2;
  return HashLen16(Rotate64(a + b, 43) + Rotate64(c, 30) + d, a + Rotate64(b + k2, 18) + c, mul);
}

std::pair<uint64, uint64> WeakHashLen32WithSeeds(uint64 w, uint64 x, uint64 y, uint64 z, uint64 a,
                                                 uint64 b) {
  a += w;
  b = Rotate64(b + a + z, 21);
  // Keeps a + w from before x and y are added; the second result needs this earlier sum.
  const uint64 c = a;
  a += x;
  a += y;
  b += Rotate64(a, 44);
  return {a + z, b + c};
}

std::pair<uint64, uint64> WeakHashLen32WithSeeds(const uint8* s, uint64 a, uint64 b) {
  return WeakHashLen32WithSeeds(Fetch64(s), Fetch64(s + 8), Fetch64(s + 16), Fetch64(s + 24), a,
                                b);
}

uint64 HashLen33to64(const uint8* s, uint32 length) {
  const uint64 mul = k2 + uint64{length} * 2;
  uint64 a = Fetch64(s) * k2;
  uint64 b = Fetch64(s + 8);
  // Four words from the start and four from the end cover up to 64 bytes, overlapping when there
  // are fewer.
  const uint64 c = Fetch64(s + length - 24);
  const uint64 d = Fetch64(s + length - 32);
  const uint64 e = Fetch64(s + 16) * k2;
  const uint64 f = Fetch64(s + 24) * 9;
  const uint64 g = Fetch64(s + length - 8);
  const uint64 h = Fetch64(s + length - 16) * mul;
  const uint64 u = Rotate64(a + g, 43) + (Rotate64(b, 30) + c) * 9;
  const uint64 v = ((a + g) ^ d) + f + 1;
  // The byte swap moves the high bytes, which the product mixes best, to the low end, where the
  // next multiplication can spread them.
  const uint64 w = __builtin_bswap64((u + v) * mul) + h;
  const uint64 x = Rotate64(e + f, 42) + c;
  const uint64 y = (__builtin_bswap64((v + w) * mul) + g) * mul;
  const uint64 z = e + f + c;
  a = __builtin_bswap64((x + z) * mul + y) + b;
  b = ShiftMix((z + a) * mul + d + h) * mul;
  return b + x;
}

}  // namespace

uint32 CityHash32(const void* data, uint32 length) {
  const uint8* s = static_cast<const uint8*>(data);
  if (length <= 24) {
    if (length <= 12) return length <= 4 ? Hash32Len0to4(s, length) : Hash32Len5to12(s, length);
    return Hash32Len13to24(s, length);
  }
  uint32 h = length;
  uint32 g = c1 * length;
  uint32 f = g;
  // The last 20 bytes enter the state first, so the loop can leave out a final partial block.
  const uint32 a0 = Rotate32(Fetch32(s + length - 4) * c1, 17) * c2;
  const uint32 a1 = Rotate32(Fetch32(s + length - 8) * c1, 17) * c2;
  const uint32 a2 = Rotate32(Fetch32(s + length - 16) * c1, 17) * c2;
  const uint32 a3 = Rotate32(Fetch32(s + length - 12) * c1, 17) * c2;
  const uint32 a4 = Rotate32(Fetch32(s + length - 20) * c1, 17) * c2;
  h ^= a0;
  h = Rotate32(h, 19);
  h = h * 5 + 0xE6546B64u;
  h ^= a2;
  h = Rotate32(h, 19);
  h = h * 5 + 0xE6546B64u;
  g ^= a1;
  g = Rotate32(g, 19);
  g = g * 5 + 0xE6546B64u;
  g ^= a3;
  g = Rotate32(g, 19);
  g = g * 5 + 0xE6546B64u;
  f += a4;
  f = Rotate32(f, 19);
  f = f * 5 + 0xE6546B64u;
  // Lengths 25 to 40 give 1 block and 41 gives 2; the 1 to 20 bytes left over were read with the
  // tail. More than 24 bytes means at least one block, so the countdown cannot start at 0.
  uint32 iterations = (length - 1) / 20;
  do {
    const uint32 b0 = Rotate32(Fetch32(s) * c1, 17) * c2;
    const uint32 b1 = Fetch32(s + 4);
    const uint32 b2 = Rotate32(Fetch32(s + 8) * c1, 17) * c2;
    const uint32 b3 = Rotate32(Fetch32(s + 12) * c1, 17) * c2;
    const uint32 b4 = Fetch32(s + 16);
    h ^= b0;
    h = Rotate32(h, 18);
    h = h * 5 + 0xE6546B64u;
    f += b1;
    f = Rotate32(f, 19);
    f = f * c1;
    g += b2;
    g = Rotate32(g, 18);
    g = g * 5 + 0xE6546B64u;
    h ^= b3 + b1;
    h = Rotate32(h, 19);
    h = h * 5 + 0xE6546B64u;
    g ^= b4;
    g = __builtin_bswap32(g) * 5;
    h += b4 * 5;
    h = __builtin_bswap32(h);
    f += b0;
    // (f, h, g) := (g, f, h)
    const uint32 t = f;
    f = g;
    g = h;
    h = t;
    s += 20;
  } while (--iterations != 0);
  g = Rotate32(g, 11) * c1;
  g = Rotate32(g, 17) * c1;
  f = Rotate32(f, 11) * c1;
  f = Rotate32(f, 17) * c1;
  h = Rotate32(h + g, 19);
  h = h * 5 + 0xE6546B64u;
  h = Rotate32(h, 17) * c1;
  h = Rotate32(h + f, 19);
  h = h * 5 + 0xE6546B64u;
  h = Rotate32(h, 17) * c1;
  return h;
}

uint64 CityHash64(const void* data, uint32 length) {
  const uint8* s = static_cast<const uint8*>(data);
  if (length <= 32) return length <= 16 ? HashLen0to16(s, length) : HashLen17to32(s, length);
  if (length <= 64) return HashLen33to64(s, length);

  // Over 64 bytes: 56 bytes of state (v, w, x, y, z), the tail first, then 64-byte chunks.
  uint64 x = Fetch64(s + length - 40);
  uint64 y = Fetch64(s + length - 16) + Fetch64(s + length - 56);
  uint64 z = HashLen16(Fetch64(s + length - 48) + length, Fetch64(s + length - 24));
  std::pair<uint64, uint64> v = WeakHashLen32WithSeeds(s + length - 64, length, z);
  std::pair<uint64, uint64> w = WeakHashLen32WithSeeds(s + length - 32, y + k1, x);
  x = x * k1 + Fetch64(s);
  // Rounds length - 1 down to a multiple of 64: 65 and 128 give one chunk, 129 gives two. The 1 to
  // 64 bytes left over are in the tail read above.
  uint32 remaining = (length - 1) & ~uint32{63};
  do {
    x = Rotate64(x + y + v.first + Fetch64(s + 8), 37) * k1;
    y = Rotate64(y + v.second + Fetch64(s + 48), 42) * k1;
    x ^= w.second;
    y += v.first + Fetch64(s + 40);
    z = Rotate64(z + w.first, 33) * k1;
    // v must be replaced before w, because it takes the w.first of the previous round.
    v = WeakHashLen32WithSeeds(s, v.second * k1, x + w.first);
    w = WeakHashLen32WithSeeds(s + 32, z + w.second, y + Fetch64(s + 16));
    std::swap(z, x);
    s += 64;
    remaining -= 64;
  } while (remaining != 0);
  return HashLen16(HashLen16(v.first, w.first) + ShiftMix(y) * k1 + z,
                   HashLen16(v.second, w.second) + x);
}

uint64 CityHash64WithSeed(const void* data, uint32 length, uint64 seed) {
  return CityHash64WithSeeds(data, length, k2, seed);
}

uint64 CityHash64WithSeeds(const void* data, uint32 length, uint64 seed0, uint64 seed1) {
  // The data is hashed without the seeds, so a known CityHash64 could be given other seeds without
  // reading the bytes again.
  return HashLen16(CityHash64(data, length) - seed0, seed1);
}

}  // namespace keel
