/*
 * Converts bytes to padded Base64 and back, for narrow and UTF-16 text alike. The public overloads
 * forward to templates on the unit type, which share one alphabet and a reverse table derived from
 * it. The WideString functions size the string first, then let the encoder fill it and write the
 * terminator. Decoding works on raw buffers: the caller sizes the output with Base64DecodedSize
 * and must check the result of Base64Decode.
 */
#include "keel/strings/base64.h"

#include <array>
#include <type_traits>

#include "keel/base/check.h"
#include "keel/strings/conversion_buffers.h"

namespace keel {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8 kInvalid = 255;

// Built from kAlphabet at compile time, so the two cannot disagree. '=' stays invalid, which makes
// padding in the middle of a text an error.
constexpr std::array<uint8, 256> kDecodeTable = [] {
  std::array<uint8, 256> table{};
  for (uint8& entry : table) entry = kInvalid;
  for (int32 i = 0; i < 64; ++i) table[static_cast<uint8>(kAlphabet[i])] = static_cast<uint8>(i);
  return table;
}();

template <class Unit>
uint32 Encode(const uint8* data, uint32 length, Unit* out) {
  Unit* cursor = out;
  uint32 i = 0;
  // Each three bytes form 24 bits, cut into four sextets from the top: "Man" is 0x4D616E, giving
  // 19, 22, 5, 46 and so "TWFu".
  for (; i + 3 <= length; i += 3) {
    const uint32 group = uint32{data[i]} << 16 | uint32{data[i + 1]} << 8 | data[i + 2];
    cursor[0] = static_cast<Unit>(kAlphabet[group >> 18]);
    cursor[1] = static_cast<Unit>(kAlphabet[(group >> 12) & 0x3F]);
    cursor[2] = static_cast<Unit>(kAlphabet[(group >> 6) & 0x3F]);
    cursor[3] = static_cast<Unit>(kAlphabet[group & 0x3F]);
    cursor += 4;
  }
  const uint32 left = length - i;
  if (left != 0) {
    // Missing bytes count as zero bits: a lone "M" becomes 0x4D0000, sextets 19 and 16, written
    // "TQ==".
    const uint32 group = uint32{data[i]} << 16 | (left == 2 ? uint32{data[i + 1]} << 8 : 0);
    cursor[0] = static_cast<Unit>(kAlphabet[group >> 18]);
    cursor[1] = static_cast<Unit>(kAlphabet[(group >> 12) & 0x3F]);
    cursor[2] = left == 2 ? static_cast<Unit>(kAlphabet[(group >> 6) & 0x3F]) : Unit('=');
    cursor[3] = Unit('=');
    cursor += 4;
  }
  *cursor = 0;
  // The count leaves out the terminator, so out needs room for one unit more.
  return static_cast<uint32>(cursor - out);
}

// The characters before the trailing padding.
template <class Unit>
int32 UnpaddedLength(const Unit* text, int32 length) {
  while (length > 0 && text[length - 1] == Unit('=')) --length;
  return length;
}

template <class Unit>
uint32 DecodedSize(const Unit* text, int32 length) {
  if (length <= 0) return 0;
  const uint32 j = static_cast<uint32>(UnpaddedLength(text, length));
  // Two leftover characters carry one byte and three carry two: "TWE=" has 3 without padding, so 2
  // bytes.
  return j / 4 * 3 + (j % 4 == 3 ? 2 : 0) + (j % 4 == 2 ? 1 : 0);
}

template <class Unit>
inline uint32 Sextet(Unit unit) {
  // Units of 256 and above (UTF-16) and bytes of 128 and above are outside the alphabet.
  const uint32 code = static_cast<std::make_unsigned_t<Unit>>(unit);
  return code < 256 ? kDecodeTable[code] : kInvalid;
}

// Padding is optional, as it is stripped before the length is judged. On false, groups decoded
// before the bad character have already been written to out.
template <class Unit>
bool Decode(const Unit* text, int32 length, uint8* out) {
  if (length < 0) return false;
  int32 n = UnpaddedLength(text, length);
  // One leftover character holds just 6 bits, too few for a byte.
  if (n % 4 == 1) return false;
  for (; n > 3; n -= 4, text += 4) {
    const uint32 a = Sextet(text[0]);
    const uint32 b = Sextet(text[1]);
    const uint32 c = Sextet(text[2]);
    const uint32 d = Sextet(text[3]);
    if ((a | b | c | d) > 63) return false;  // one of them is kInvalid
    const uint32 group = a << 18 | b << 12 | c << 6 | d;
    out[0] = static_cast<uint8>(group >> 16);
    out[1] = static_cast<uint8>(group >> 8);
    out[2] = static_cast<uint8>(group);
    out += 3;
  }
  if (n >= 2) {
    uint32 group = 0;
    for (int32 i = 0; i < n; ++i) {
      const uint32 sextet = Sextet(text[i]);
      if (sextet == kInvalid) return false;
      group = group << 6 | sextet;
    }
    // Moves the bits to the top of the 24-bit group: "TQ" gives 0x4D0, shifted by 12 to 0x4D0000,
    // whose top byte is "M". Spare low bits are ignored, so "TR" decodes the same.
    group <<= 6 * (4 - n);
    out[0] = static_cast<uint8>(group >> 16);
    if (n == 3) out[1] = static_cast<uint8>(group >> 8);
  }
  return true;
}

}  // namespace

uint32 Base64Encode(const uint8* data, uint32 length, char8* out) {
  return Encode(data, length, out);
}
uint32 Base64Encode(const uint8* data, uint32 length, char16* out) {
  return Encode(data, length, out);
}
uint32 Base64DecodedSize(const char8* text, int32 length) { return DecodedSize(text, length); }
uint32 Base64DecodedSize(const char16* text, int32 length) { return DecodedSize(text, length); }
bool Base64Decode(const char8* text, int32 length, uint8* out) {
  return Decode(text, length, out);
}
bool Base64Decode(const char16* text, int32 length, uint8* out) {
  return Decode(text, length, out);
}

void Base64EncodeBytes(WideString* out, const uint8* bytes, uint32 length) {
  // In 64 bits, and checked before the block is sized: four units per three bytes passes the
  // 32-bit count long before the byte count itself does.
  const uint64 units = Base64EncodedLength(length);
  KEEL_CHECK_MSG(units < static_cast<uint64>(INT32_MAX), "Base64 text too long for a string");
  out->Clear(static_cast<int32>(units) + 1);
  // The extra unit is for the zero that Encode writes; the strict limit above keeps this sum
  // within int32.
  out->CharArray().AppendUnset(static_cast<int32>(units) + 1);
  const uint32 written = Base64Encode(bytes, length, out->Data());
  KEEL_CHECK(written == units);
}

void Base64EncodeByteArray(WideString* out, const GrowableArray<uint8>& bytes) {
  Base64EncodeBytes(out, bytes.Data(), static_cast<uint32>(bytes.Count()));
}

// Encodes the bytes of the narrow conversion, not the UTF-16 units.
void Base64EncodeText(WideString* out, const WideString& text) {
  const NarrowConversionBuffer narrow(text.Chars());
  Base64EncodeBytes(out, reinterpret_cast<const uint8*>(narrow.Data()),
                    static_cast<uint32>(narrow.Length()));
}

}  // namespace keel
