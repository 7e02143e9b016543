// Whole-file reads and writes through the file service.
#include "keel/files/whole_file_io.h"

#include <memory>

#include "keel/base/check.h"
#include "keel/base/text_conversion.h"
#include "keel/files/file_service.h"
#include "keel/strings/file_text.h"
#include "keel/strings/serial_stream.h"

namespace keel {

bool LoadFileToBytes(const char16* fileName, GrowableArray<uint8>* out) {
  if (fileName == nullptr || fileName[0] == 0) return false;
  FileService* files = FileService::Get();
  if (!files->HasFile(fileName)) return false;
  std::unique_ptr<SerialStream> reader(files->OpenReader(fileName, 0));
  if (!reader) return false;
  const int64 size = reader->TotalSize();
  // The upper limit, 268435456 bytes, also keeps the size within the int32 that the cast below
  // needs.
  if (size < 0 || size > kMaxWholeFileBytes) return false;
  // Filled apart from *out and moved there only after the error check, so a failed read leaves the
  // caller's array alone.
  GrowableArray<uint8> bytes;
  bytes.AppendUnset(static_cast<int32>(size));
  if (size > 0) reader->Serialize(bytes.Data(), size);
  if (reader->HasError()) return false;
  *out = std::move(bytes);
  return true;
}

bool LoadFileToText(const char16* fileName, WideString* out) {
  GrowableArray<uint8> bytes;
  if (!LoadFileToBytes(fileName, &bytes)) return false;
  TextFromFileBytes(out, bytes.Data(), bytes.Count());
  return true;
}

bool SaveBytesToFile(const uint8* bytes, int64 count, const char16* fileName) {
  KEEL_CHECKF(count >= 0, "saving %lld bytes", static_cast<long long>(count));
  if (fileName == nullptr || fileName[0] == 0) return false;
  std::unique_ptr<SerialStream> writer(FileService::Get()->OpenWriter(fileName, 0));
  if (!writer) return false;
  if (count > 0) writer->Serialize(const_cast<uint8*>(bytes), count);
  // The error is noted before Close, and Close stands first in the return, so the writer is closed
  // even after a failed write.
  const bool failed = writer->HasError();
  return writer->Close() && !failed;
}

bool SaveTextToFile(const WideString& text, const char16* fileName) {
  // The first pass only measures, so that the array has its exact size before the second pass
  // fills it. The 7 units of "[A]\nb=é" need 8 bytes, since é takes two.
  int32 length = 0;
  Utf16ToUtf8Length(&length, 0x7fffffff, text.Chars(), text.Len());
  GrowableArray<uint8> bytes;
  bytes.AppendUnset(length);
  char8* cursor = reinterpret_cast<char8*>(bytes.Data());
  Utf16ToUtf8(&cursor, length, text.Chars(), text.Len());
  return SaveBytesToFile(bytes.Data(), bytes.Count(), fileName);
}

// The list is built on the first call, so hooks can be added even while other globals are still
// being initialised.
TextSaveHookList& TextSaveHooks() {
  static TextSaveHookList hooks;
  return hooks;
}

bool SaveTextFileWithHooks(const char16* fileName, const WideString& text) {
  int32 handled = 0;
  TextSaveHooks().Broadcast(fileName, text, &handled);
  // Saved in a statement of its own: placed directly after the || below, the write would be
  // skipped for handled texts.
  const bool saved = SaveTextToFile(text, fileName);
  return handled > 0 || saved;
}

}  // namespace keel
