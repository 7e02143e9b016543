#include "keel/strings/string_hash.h"

#include <immintrin.h>

#include <array>
#include <cstring>

namespace keel {
namespace {

// Slicing tables: kCrcTables[0] is the classic byte table; kCrcTables[k][b] is the CRC of the
// byte b followed by k zero bytes, so sixteen bytes are folded in with independent loads.
using CrcTable = std::array<uint32, 256>;
constexpr int32 kSlices = 16;
constexpr std::array<CrcTable, kSlices> kCrcTables = [] {
  std::array<CrcTable, kSlices> tables{};
  for (uint32 b = 0; b < 256; ++b) {
    uint32 c = b;
    for (int32 k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    tables[0][b] = c;
  }
  for (uint32 b = 0; b < 256; ++b) {
    for (int32 k = 1; k < kSlices; ++k) {
      const uint32 previous = tables[k - 1][b];
      tables[k][b] = (previous >> 8) ^ tables[0][previous & 0xFF];
    }
  }
  return tables;
}();
static_assert(kCrcTables[0][0] == 0 && kCrcTables[0][1] == 0x77073096u);

inline uint32 Slice(uint64 bytes, int32 table) { return kCrcTables[table][bytes & 0xFF]; }

inline uint32 Step(uint32 crc, uint32 byte) {
  return (crc >> 8) ^ kCrcTables[0][(crc ^ byte) & 0xFF];
}

// a-z lowered to A-Z in each of the four 16-bit lanes of a word.
inline uint64 FoldFourUnits(uint64 units) {
  constexpr uint64 kHigh = 0x8000800080008000ull;
  const uint64 atLeastA = (units | kHigh) - 0x0061006100610061ull;
  const uint64 pastZ = (units | kHigh) - 0x007B007B007B007Bull;
  const uint64 lower = atLeastA & ~pastZ & ~units & kHigh;  // 0x61 <= unit <= 0x7A
  return units - (lower >> 10);                              // 0x8000 >> 10 = 0x20
}

inline char16 FoldUnit(char16 unit) {
  return static_cast<char16>(unit - ((unit - 0x61u) < 26u ? 0x20 : 0));
}

#define KEEL_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

// Eight units with a-z lowered; units of 0x8000 and above compare as negative, never in range.
KEEL_CLMUL_TARGET inline __m128i LoadFolded(const char16* p) {
  const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i lower = _mm_and_si128(_mm_cmpgt_epi16(units, _mm_set1_epi16(0x60)),
                                      _mm_cmplt_epi16(units, _mm_set1_epi16(0x7B)));
  return _mm_sub_epi16(units, _mm_and_si128(lower, _mm_set1_epi16(0x20)));
}

// x times the two halves of k, added to next: one 128-bit fold step.
KEEL_CLMUL_TARGET inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  const __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), low), next);
}

// Long texts fold 64 bytes at a time with carry-less multiplication: the same CRC as the
// tables, computed as polynomial products modulo the CRC polynomial (the constants are powers
// of x modulo it, bit-reflected). length is a multiple of 8 units and at least 32.
KEEL_CLMUL_TARGET uint32 FoldedCrcByMultiplication(const char16* p, int32 length, uint32 crc) {
  __m128i x1 = _mm_xor_si128(LoadFolded(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = LoadFolded(p + 8);
  __m128i x3 = LoadFolded(p + 16);
  __m128i x4 = LoadFolded(p + 24);
  p += 32;
  length -= 32;
  __m128i k = _mm_set_epi64x(0x01C6E41596, 0x0154442BD4);  // x^(4*128+32), x^(4*128-32)
  for (; length >= 32; p += 32, length -= 32) {
    x1 = Fold(x1, k, LoadFolded(p));
    x2 = Fold(x2, k, LoadFolded(p + 8));
    x3 = Fold(x3, k, LoadFolded(p + 16));
    x4 = Fold(x4, k, LoadFolded(p + 24));
  }
  // Four lanes into one, then the remaining 16-byte blocks.
  k = _mm_set_epi64x(0x00CCAA009E, 0x01751997D0);  // x^(128+32), x^(128-32)
  x1 = Fold(x1, k, x2);
  x1 = Fold(x1, k, x3);
  x1 = Fold(x1, k, x4);
  for (; length >= 8; p += 8, length -= 8) x1 = Fold(x1, k, LoadFolded(p));
  // 128 bits to 64, then a Barrett reduction to 32.
  const __m128i mask32 = _mm_setr_epi32(~0, 0, ~0, 0);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k, 0x10));
  const __m128i k5 = _mm_set_epi64x(0, 0x0163CD6124);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k5, 0x00),
                     _mm_srli_si128(x1, 4));
  const __m128i poly = _mm_set_epi64x(0x01F7011641, 0x01DB710641);  // mu, P(x)
  const __m128i quotient =
      _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly, 0x10), mask32);
  x1 = _mm_xor_si128(x1, _mm_clmulepi64_si128(quotient, poly, 0x00));
  return static_cast<uint32>(_mm_extract_epi32(x1, 1));
}

bool HasCarrylessMultiply() {
  static const bool has = [] {
    __builtin_cpu_init();  // a shared library may run before the processor model is read
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  }();
  return has;
}

}  // namespace

const uint32* StringHashByteTable() { return kCrcTables[0].data(); }

uint32 StringHashNoCase(int32 length, const char16* text) {
  uint32 crc = 0;
  int32 i = 0;
  if (length >= 32 && HasCarrylessMultiply()) {
    i = length & ~7;
    crc = FoldedCrcByMultiplication(text, i, crc);
  }
  for (; i + 8 <= length; i += 8) {
    uint64 units[2];
    std::memcpy(units, text + i, sizeof(units));
    const uint64 first = FoldFourUnits(units[0]) ^ crc;
    const uint64 second = FoldFourUnits(units[1]);
    crc = Slice(first, 15) ^ Slice(first >> 8, 14) ^ Slice(first >> 16, 13) ^
          Slice(first >> 24, 12) ^ Slice(first >> 32, 11) ^ Slice(first >> 40, 10) ^
          Slice(first >> 48, 9) ^ Slice(first >> 56, 8) ^ Slice(second, 7) ^
          Slice(second >> 8, 6) ^ Slice(second >> 16, 5) ^ Slice(second >> 24, 4) ^
          Slice(second >> 32, 3) ^ Slice(second >> 40, 2) ^ Slice(second >> 48, 1) ^
          Slice(second >> 56, 0);
  }
  for (; i < length; ++i) {
    const char16 unit = FoldUnit(text[i]);
    crc = Step(crc, unit & 0xFF);
    crc = Step(crc, unit >> 8);
  }
  return crc;
}

uint32 StringCrc32(const char16* text, uint32 seed) {
  uint32 crc = ~seed;
  for (; *text != 0; ++text) {
    // The unit and its two zero bytes: one four-byte slice.
    const uint32 word = crc ^ *text;
    crc = kCrcTables[3][word & 0xFF] ^ kCrcTables[2][(word >> 8) & 0xFF] ^
          kCrcTables[1][(word >> 16) & 0xFF] ^ kCrcTables[0][word >> 24];
  }
  return ~crc;
}

}  // namespace keel
