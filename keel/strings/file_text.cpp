// File bytes to text.
#include "keel/strings/file_text.h"

#include "keel/base/check.h"
#include "keel/base/text_conversion.h"

namespace keel {

void TextFromFileBytes(WideString* out, const uint8* bytes, int32 size) {
  out->Clear(0);
  if (size <= 0) return;
  KEEL_CHECK_MSG(bytes != nullptr, "decoding a null byte buffer");
  GrowableArray<char16>& units = out->CharArray();

  const bool littleEndian = size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
  const bool bigEndian = size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF;
  if (littleEndian || bigEndian) {
    // The mark wins even when a byte is missing at the end: the whole units are decoded and
    // the dangling byte becomes "?" instead of the file being read as UTF-8.
    const int32 whole = size / 2 - 1;
    const bool dangling = (size & 1) != 0;
    const int32 count = whole + int32(dangling) + 1;
    if (count == 1) return;
    units.SetCapacityExact(count);
    units.AppendUnset(count);
    char16* text = units.Data();
    const uint8* pair = bytes + 2;
    for (int32 i = 0; i < whole; ++i, pair += 2) {
      text[i] = littleEndian ? char16(pair[0] | (pair[1] << 8)) : char16((pair[0] << 8) | pair[1]);
    }
    if (dangling) text[whole] = u'?';
    text[count - 1] = 0;
    return;
  }

  int32 skip = 0;
  if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) skip = 3;
  int32 n = 0;
  Utf8ToUtf16Length(&n, 0x7fffffff, bytes + skip, size - skip);
  if (n == 0) return;
  units.SetCapacityExact(n + 1);
  units.AppendUnset(n + 1);
  char16* cursor = units.Data();
  Utf8ToUtf16(&cursor, n + 1, bytes + skip, size - skip);
  units[n] = 0;
}

}  // namespace keel
