// Base64 (RFC 4648 alphabet, '=' padding) between bytes and 8-bit or UTF-16 text.
// The encoder and decoder over caller buffers, and the encoder into a WideString.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/growable_array.h"
#include "keel/strings/wide_string.h"

namespace keel {

// Units of Base64 text for byteCount bytes, the terminator not counted: four per three bytes.
// Computed in 64 bits, so no byte count can wrap it.
constexpr uint64 Base64EncodedLength(uint64 byteCount) { return (byteCount + 2) / 3 * 4; }

// Writes Base64EncodedLength (length) characters and a terminating zero to out, which must
// have room for both; returns the characters written before the zero.
uint32 Base64Encode(const uint8* data, uint32 length, char8* out);
uint32 Base64Encode(const uint8* data, uint32 length, char16* out);

// The bytes that decoding length characters of text gives: trailing '=' are padding, and
// every four other characters give three bytes (three give two, two give one).
uint32 Base64DecodedSize(const char8* text, int32 length);
uint32 Base64DecodedSize(const char16* text, int32 length);

// Decodes length characters of text into out, which must have room for Base64DecodedSize
// bytes; never reads past length nor writes past that size. False for a character outside the
// alphabet, '=' other than at the end, a lone character in the last group, or a negative
// length; bytes written before the fault stay written.
bool Base64Decode(const char8* text, int32 length, uint8* out);
bool Base64Decode(const char16* text, int32 length, uint8* out);

// out := the Base64 text of the bytes; no bytes give a string of count 1 (a lone terminator).
// A text too long for a string is a checked error, raised before anything is allocated.
void Base64EncodeBytes(WideString* out, const uint8* bytes, uint32 length);
void Base64EncodeByteArray(WideString* out, const GrowableArray<uint8>& bytes);
// The Base64 text of the string's 8-bit form ("?" for units outside ASCII), up to its first
// zero unit.
void Base64EncodeText(WideString* out, const WideString& text);

}  // namespace keel
