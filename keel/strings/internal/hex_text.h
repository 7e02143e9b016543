// Hexadecimal digit pairs in both directions, shared by the number and digest texts: bytes as
// upper- or lower-case digit pairs, and digit pairs checked and read back into bytes.
#pragma once

#include "keel/base/character_class.h"
#include "keel/strings/wide_string.h"

namespace keel {

inline constexpr char kUpperHexDigits[] = "0123456789ABCDEF";
inline constexpr char kLowerHexDigits[] = "0123456789abcdef";

// Two digits per byte, high nibble first, in a block sized once for them.
WideString BytesAsHex(const uint8* bytes, int32 n, const char* digits);

// length units (an even number) as bytes; false, with out untouched, when one of them is not
// a hexadecimal digit.
bool HexUnitsToBytes(const char16* units, int32 length, uint8* out);

}  // namespace keel
