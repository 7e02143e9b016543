#include "keel/strings/string_hash.h"

#include <array>
#include <cstring>

namespace keel {
namespace {

// Slicing tables: kCrcTables[0] is the classic byte table; kCrcTables[k][b] is the CRC of the
// byte b followed by k zero bytes, so eight bytes are folded in with eight independent loads.
using CrcTable = std::array<uint32, 256>;
constexpr std::array<CrcTable, 8> kCrcTables = [] {
  std::array<CrcTable, 8> tables{};
  for (uint32 b = 0; b < 256; ++b) {
    uint32 c = b;
    for (int32 k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    tables[0][b] = c;
  }
  for (uint32 b = 0; b < 256; ++b) {
    for (int32 k = 1; k < 8; ++k) {
      const uint32 previous = tables[k - 1][b];
      tables[k][b] = (previous >> 8) ^ tables[0][previous & 0xFF];
    }
  }
  return tables;
}();
static_assert(kCrcTables[0][0] == 0 && kCrcTables[0][1] == 0x77073096u);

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

}  // namespace

uint32 StringHashNoCase(int32 length, const char16* text) {
  uint32 crc = 0;
  int32 i = 0;
  for (; i + 4 <= length; i += 4) {
    uint64 units;
    std::memcpy(&units, text + i, sizeof(units));
    units = FoldFourUnits(units);
    const uint32 low = crc ^ static_cast<uint32>(units);
    const uint32 high = static_cast<uint32>(units >> 32);
    crc = kCrcTables[7][low & 0xFF] ^ kCrcTables[6][(low >> 8) & 0xFF] ^
          kCrcTables[5][(low >> 16) & 0xFF] ^ kCrcTables[4][low >> 24] ^
          kCrcTables[3][high & 0xFF] ^ kCrcTables[2][(high >> 8) & 0xFF] ^
          kCrcTables[1][(high >> 16) & 0xFF] ^ kCrcTables[0][high >> 24];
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
