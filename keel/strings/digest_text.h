// Digests as hexadecimal text: 20-byte digests in both directions, and the MD5 digest of
// bytes or of a text's 8-bit form.
#pragma once

#include "keel/strings/text_span.h"
#include "keel/strings/wide_string.h"

namespace keel {

constexpr int32 kDigestSize = 20;

// 40 upper-case hexadecimal digits.
WideString DigestToHexText(const uint8 digest[kDigestSize]);
// The text must be 40 units long (a checked error otherwise). False, with digest untouched,
// when a unit is not a hexadecimal digit.
bool DigestFromHexText(uint8 digest[kDigestSize], TextSpan text);

// out := the MD5 digest as 32 lower-case hexadecimal digits: of length bytes, or of the 8-bit
// form of a zero-terminated text (a unit outside ASCII counts as "?").
void Md5HexOfBytes(WideString* out, const uint8* bytes, int32 length);
void Md5HexOfText(WideString* out, const char16* text);

}  // namespace keel
