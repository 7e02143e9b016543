// Whole-file reads and writes of the configuration code, through the file service: texts
// decoded by their byte-order mark, texts written as UTF-8, and raw bytes.
#pragma once

#include "keel/base/types.h"
#include "keel/callbacks/callback_list.h"
#include "keel/containers/growable_array.h"
#include "keel/strings/wide_string.h"

namespace keel {

// Files larger than this are refused: configuration is small, and a huge file is a fault.
inline constexpr int64 kMaxConfigFileBytes = int64{256} << 20;

// The whole file into *out (replaced); false, with *out unchanged, when it cannot be read.
bool LoadFileToText(const char16* fileName, WideString* out);
bool LoadFileToBytes(const char16* fileName, GrowableArray<uint8>* out);
// Replaces the file (through a temporary file renamed over it); false when it fails.
bool SaveTextToFile(const WideString& text, const char16* fileName);
bool SaveBytesToFile(const uint8* bytes, int64 count, const char16* fileName);
// Whether the file exists: a hook counts it (raising the count), or the file service has it;
// the library's built-in default layer always exists.
bool ConfigFileExists(const char16* fileName);
// Hooks asked first by ConfigFileExists, last added first: (file name, count to raise).
CallbackList<void(const char16*, int32*)>& ConfigFileExistsHooks();

}  // namespace keel
