// The CRC-32 string hashes: StringHashNoCase keys every case-insensitive string container,
// StringCrc32 is the case-sensitive hash of a text.
#pragma once

#include "keel/base/types.h"

namespace keel {

// Both use the reflected polynomial 0xEDB88320 (zlib's), byte by byte in little-endian order.

// The hash of length units with a-z folded to A-Z (only ASCII letters fold): two bytes per
// unit, no initial or final complement. A length of 0 or less gives 0.
uint32 StringHashNoCase(int32 length, const char16* text);

// The CRC-32 of a zero-terminated text, each unit taken as a 32-bit little-endian value (its
// low byte, its high byte, two zero bytes); the seed is the CRC so far (0 to start), as in
// zlib's crc32. The empty text gives the seed back.
uint32 StringCrc32(const char16* text, uint32 seed);

// The 256-entry byte table behind both hashes, for the few hashes built on it by hand.
const uint32* StringHashByteTable();

}  // namespace keel
