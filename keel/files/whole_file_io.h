// Whole-file reads and writes through the file service: texts decoded by their byte-order
// mark, texts written as UTF-8 without a mark, and raw bytes.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/growable_array.h"
#include "keel/strings/wide_string.h"

namespace keel {

// Files larger than this are refused: the files read whole (configuration, string tables)
// are small, and a huge one is a fault.
inline constexpr int64 kMaxWholeFileBytes = int64{256} << 20;

// The whole file into *out (replaced); false, with *out unchanged, when it cannot be read.
bool LoadFileToText(const char16* fileName, WideString* out);
bool LoadFileToBytes(const char16* fileName, GrowableArray<uint8>* out);
// Replaces the file (through a temporary file renamed over it); false when it fails.
bool SaveTextToFile(const WideString& text, const char16* fileName);
bool SaveBytesToFile(const uint8* bytes, int64 count, const char16* fileName);

}  // namespace keel
