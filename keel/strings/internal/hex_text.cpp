/*
 * Writes bytes as pairs of hexadecimal digits and reads such pairs back into bytes.
 */
#include "keel/strings/internal/hex_text.h"

#include "keel/base/check.h"
#include "keel/strings/text_search.h"

namespace keel {

WideString BytesAsHex(const uint8* bytes, int32 n, const char* digits) {
  WideString text;
  if (bytes == nullptr || n <= 0) return text;
  // Keeps 2 * n + 1 within int32: the largest n, 1073741823, gives exactly INT32_MAX.
  KEEL_CHECK_MSG(n <= (INT32_MAX - 1) / 2, "too many bytes for one string");
  text.Clear(2 * n + 1);
  for (int32 i = 0; i < n; ++i) {
    const char16 pair[2] = {static_cast<char16>(digits[bytes[i] >> 4]),
                            static_cast<char16>(digits[bytes[i] & 15])};
    text.AppendUnits(pair, 2);
  }
  return text;
}

bool HexUnitsToBytes(const char16* units, int32 length, uint8* out) {
  // Every unit is checked before the first write, so a failure leaves out untouched.
  for (int32 i = 0; i < length; ++i) {
    if (!IsHexDigit(units[i])) return false;
  }
  for (int32 i = 0; i < length; i += 2) {
    // "2F" becomes 2 << 4 | 15 = 47.
    out[i / 2] = static_cast<uint8>(HexDigitValue(units[i]) << 4 | HexDigitValue(units[i + 1]));
  }
  return true;
}

}  // namespace keel
