// TextFromFileBytes: the text of a file's bytes, decoded by its byte-order mark: UTF-16
// little- or big-endian after FF FE or FE FF, otherwise UTF-8 with or without EF BB BF.
#pragma once

#include "keel/base/types.h"
#include "keel/strings/wide_string.h"

namespace keel {

// out is replaced by the text. UTF-16 units are not validated; a byte left over after the
// last whole unit becomes "?". Malformed UTF-8 becomes "?" by the converter's rules. A
// negative size reads as no bytes.
void TextFromFileBytes(WideString* out, const uint8* bytes, int32 size);

}  // namespace keel
