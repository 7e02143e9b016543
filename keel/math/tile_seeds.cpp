/*
 * Both functions are pure XOR folds without state, so the order of the terms does not matter. One
 * looks up a constant for each set coordinate bit; the other adds and folds four words at a time
 * with SSE2.
 */
#include "keel/math/tile_seeds.h"

#include <emmintrin.h>

#include "keel/base/check.h"

namespace keel {

namespace {

// Per row: the constants of x bits 0..3, then of y bits 0..3.
constexpr uint16 kTileSeedBits[2][8] = {
    {0xF68E, 0x8E56, 0x1135, 0x220A, 0x94C4, 0x4AC2, 0xFB57, 0x0454},
    {0x4414, 0x8828, 0xE69E, 0xAE76, 0xA28A, 0x265E, 0xE69E, 0xAE76},
};

}  // namespace

uint16 TileCellSeed16(int32 x, int32 y, int32 index) {
  KEEL_CHECKF(x >= 0 && x < 16 && y >= 0 && y < 16, "tile cell (%d, %d) outside 16 x 16", x, y);
  KEEL_CHECKF(index == 0 || index == 1, "tile seed row %d is not 0 or 1", index);
  uint16 seed = 0;
  for (int32 bit = 0; bit < 4; ++bit) {
    // In row 1 the constants of bits 2 and 3 are the same for x and y, so cell (4, 4) gives 0 just
    // as cell (0, 0) does.
    if ((x >> bit) & 1) seed ^= kTileSeedBits[index][bit];
    if ((y >> bit) & 1) seed ^= kTileSeedBits[index][4 + bit];
  }
  return seed;
}

uint32 Words16Hash(const uint32 words[16]) {
  // Four lanes at a time, then folded.
  __m128i acc = _mm_setzero_si128();
  for (int32 i = 0; i < 16; i += 4) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + i));
    acc = _mm_xor_si128(acc, _mm_add_epi32(w, _mm_set_epi32(i + 3, i + 2, i + 1, i)));
  }
  // Swapping the halves gives lane 0 the XOR of lanes 0 and 2; the neighbour swap after it brings
  // in lanes 1 and 3.
  acc = _mm_xor_si128(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
  acc = _mm_xor_si128(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(2, 3, 0, 1)));
  return static_cast<uint32>(_mm_cvtsi128_si32(acc));
}

}  // namespace keel
