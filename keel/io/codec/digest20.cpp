/*
 * Computes SHA-1 digests, 20 bytes long, over data that may arrive in pieces. The builder keeps
 * the five-word state, the total length and an unfinished 64-byte block; Add passes full blocks to
 * Transform, and Finish pads the message and writes out the state. Transform runs either portable
 * code or the x86 SHA instructions, according to one process-wide choice that starts from the
 * detected CPU features. Both work on the same state layout and must give identical results.
 */
#include "keel/io/codec/digest20.h"

#include <atomic>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "keel/base/cpu_features.h"

namespace keel {

namespace {

// n must be 1 to 31, because a shift by 32 is undefined; the calls here use 1, 5 and 30.
inline uint32 Rotl(uint32 x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32 LoadBigEndian(const uint8* p) {
  return (uint32(p[0]) << 24) | (uint32(p[1]) << 16) | (uint32(p[2]) << 8) | uint32(p[3]);
}

void TransformPortable(uint32 state[5], const uint8* block) {
  uint32 w[80];
  for (int i = 0; i < 16; ++i) w[i] = LoadBigEndian(block + 4 * i);
  for (int i = 16; i < 80; ++i) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32 a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int i = 0; i < 80; ++i) {
    uint32 f, k;
    if (i < 20) {
      // Takes each bit from c where b is set and from d where it is clear.
      f = (b & c) | (~b & d);
      k = 0x5A827999u;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1u;
    } else if (i < 60) {
      // The majority of the three bits.
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDCu;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6u;
    }
    const uint32 t = Rotl(a, 5) + f + e + k + w[i];
    // Moves from the last variable to the first, so each value is read before it is overwritten; t
    // already holds the new a.
    e = d;
    d = c;
    c = Rotl(b, 30);
    b = a;
    a = t;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

#if defined(__x86_64__)
// Enables these instructions for the marked functions alone, so the rest still runs on CPUs
// without them.
#define KEEL_SHA_TARGET __attribute__((target("sha,ssse3,sse4.1")))

// Four of the eighty steps, G counting groups of four. The message words are four registers
// that the schedule rewrites in place: a group's words are finished by the second message
// instruction one group before they are used, after the first message instruction and the xor
// of the two groups before; e alternates between two registers, each taking the state before a
// group to feed the next.
template <int G>
KEEL_SHA_TARGET __attribute__((always_inline)) inline void ShaGroup(__m128i (&m)[4], __m128i (&e)[2],
                                                                    __m128i& abcd) {
  // The first group adds e as it is. Later ones take the state saved before the previous group,
  // whose a, rotated by 30, is the e they need.
  if constexpr (G == 0) {
    e[0] = _mm_add_epi32(e[0], m[0]);
  } else {
    e[G % 2] = _mm_sha1nexte_epu32(e[G % 2], m[G % 4]);
  }
  e[(G + 1) % 2] = abcd;
  // Group 4 shows the order: its words pass the first message instruction in group 1, the xor in
  // group 2 and this step in group 3. The G limits stop the schedule at group 19.
  if constexpr (G >= 3 && G <= 18) m[(G + 1) % 4] = _mm_sha1msg2_epu32(m[(G + 1) % 4], m[G % 4]);
  // G / 5 picks the round function and constant, one for each twenty steps; it must be a
  // compile-time constant, hence the template.
  abcd = _mm_sha1rnds4_epu32(abcd, e[G % 2], G / 5);
  if constexpr (G >= 1 && G <= 16) m[(G + 3) % 4] = _mm_sha1msg1_epu32(m[(G + 3) % 4], m[G % 4]);
  if constexpr (G >= 2 && G <= 17) m[(G + 2) % 4] = _mm_xor_si128(m[(G + 2) % 4], m[G % 4]);
}

// The comma fold runs the groups strictly in order.
template <int... G>
KEEL_SHA_TARGET __attribute__((always_inline)) inline void ShaGroups(
    std::integer_sequence<int, G...>, __m128i (&m)[4], __m128i (&e)[2], __m128i& abcd) {
  (ShaGroup<G>(m, e, abcd), ...);
}

KEEL_SHA_TARGET void TransformWithInstructions(uint32 state[5], const uint8* blocks, uint64 count) {
  // Reverses all 16 bytes, which makes each word big-endian and puts the first word in the highest
  // lane.
  const __m128i bigEndian = _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL);
  // The instructions keep a in the highest lane.
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  for (; count != 0; --count, blocks += 64) {
    const __m128i abcdBefore = abcd;
    const __m128i eBefore = e0;
    __m128i m[4];
    for (int i = 0; i < 4; ++i) {
      m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)),
                              bigEndian);
    }
    __m128i e[2] = {e0, e0};
    ShaGroups(std::make_integer_sequence<int, 20>(), m, e, abcd);
    // e[0] holds the state from before group 19; this rotates its a into the final e and adds the
    // block's starting e in one step.
    e0 = _mm_sha1nexte_epu32(e[0], eBefore);
    abcd = _mm_add_epi32(abcd, abcdBefore);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = static_cast<uint32>(_mm_extract_epi32(e0, 3));
}
#undef KEEL_SHA_TARGET
#endif

Digest20Implementation DetectedImplementation() {
  const CpuFeatures& cpu = GetCpuFeatures();
  return cpu.sha && cpu.ssse3 && cpu.sse41 ? Digest20Implementation::kInstructions
                                           : Digest20Implementation::kPortable;
}

// A local static is initialized on first use, so digests also work during static initialization
// elsewhere.
std::atomic<Digest20Implementation>& ChosenImplementation() {
  static std::atomic<Digest20Implementation> chosen{DetectedImplementation()};
  return chosen;
}

}  // namespace

Digest20Implementation Digest20CurrentImplementation() {
  return ChosenImplementation().load(std::memory_order_relaxed);
}

// Refuses the instructions on a CPU that lacks them, where they would fault, and leaves the choice
// unchanged.
bool Digest20UseImplementation(Digest20Implementation implementation) {
  if (implementation == Digest20Implementation::kInstructions &&
      DetectedImplementation() != Digest20Implementation::kInstructions) {
    return false;
  }
  ChosenImplementation().store(implementation, std::memory_order_relaxed);
  return true;
}

Digest20Builder::Digest20Builder()
    : state_{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u} {}

void Digest20Builder::Transform(const uint8* blocks, uint64 count) {
#if defined(__x86_64__)
  if (ChosenImplementation().load(std::memory_order_relaxed) == Digest20Implementation::kInstructions) {
    TransformWithInstructions(state_, blocks, count);
    return;
  }
#endif
  for (; count != 0; --count, blocks += 64) TransformPortable(state_, blocks);
}

// With 50 bytes pending, adding 100 uses 14 to complete the block, transforms 64 directly from the
// input and keeps 22.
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
    Transform(pending_, 1);
  }
  const uint64 whole = size / 64;
  if (whole != 0) Transform(bytes, whole);
  bytes += whole * 64;
  size -= whole * 64;
  if (size != 0) std::memcpy(pending_, bytes, size);
}

void Digest20Builder::Finish(uint8 out[kDigest20Bytes]) {
  // Taken before padding, since Add also counts the padding in length_.
  const uint64 bits = length_ * 8;
  static const uint8 kPad[64] = {0x80};
  const uint64 used = length_ % 64;
  // Pads to 56 bytes modulo 64, leaving room for the length. With 55 pending it adds 1 byte, with
  // 56 it adds 64, so kPad is never overrun.
  Add(kPad, used < 56 ? 56 - used : 120 - used);
  uint8 tail[8];
  for (int i = 0; i < 8; ++i) tail[i] = static_cast<uint8>(bits >> (56 - 8 * i));
  // Completes the last block, so state_ is final. It is not reset, so the builder cannot start
  // another message.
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
