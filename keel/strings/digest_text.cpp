/*
 * Converts 20-byte digests to hexadecimal text and back, and writes MD5 digests as text, with the
 * text form narrowed first and then hashed as bytes.
 */
#include "keel/strings/digest_text.h"

#include "keel/base/check.h"
#include "keel/base/md5.h"
#include "keel/strings/conversion_buffers.h"
#include "keel/strings/internal/hex_text.h"

namespace keel {

WideString DigestToHexText(const uint8 digest[kDigestSize]) {
  return WideString::FromBytesAsHex(digest, kDigestSize);
}

bool DigestFromHexText(uint8 digest[kDigestSize], TextSpan text) {
  // Decoding writes one byte per two units, so a longer text would run past digest.
  KEEL_CHECK_MSG(text.length == 2 * kDigestSize, "a digest text has 40 hexadecimal digits");
  return HexUnitsToBytes(text.data, text.length, digest);
}

void Md5HexOfBytes(WideString* out, const uint8* bytes, int32 length) {
  Md5Digest md5;
  // A negative length would become huge as uint64; without bytes the result is the MD5 of empty
  // input.
  if (length > 0) md5.Add(bytes, static_cast<uint64>(length));
  uint8 digest[Md5Digest::kSize];
  md5.Finish(digest);
  *out = BytesAsHex(digest, Md5Digest::kSize, kLowerHexDigits);
}

void Md5HexOfText(WideString* out, const char16* text) {
  const NarrowConversionBuffer narrow(text);
  Md5HexOfBytes(out, reinterpret_cast<const uint8*>(narrow.Data()), narrow.Length());
}

}  // namespace keel
