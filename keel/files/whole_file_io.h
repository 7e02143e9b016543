// Whole-file reads and writes through the file service: texts decoded by their byte-order
// mark, texts written as UTF-8 without a mark, raw bytes, and the text save that hooks see.
#pragma once

#include "keel/base/types.h"
#include "keel/callbacks/callback_list.h"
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

// Told of every SaveTextFileWithHooks before the file is written: (file name, text, handled).
// A hook that keeps the text somewhere of its own raises *handled above 0. The list belongs to
// the thread that saves (configuration saves from the main thread) and takes no lock.
using TextSaveHookList = CallbackList<void(const char16*, const WideString&, int32*)>;
TextSaveHookList& TextSaveHooks();
// Broadcasts to TextSaveHooks, then saves the text as SaveTextToFile does, whether or not a
// hook handled it. True when a hook handled the text or the save succeeded.
bool SaveTextFileWithHooks(const char16* fileName, const WideString& text);

}  // namespace keel
