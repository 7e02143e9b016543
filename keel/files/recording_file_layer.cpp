#include "keel/files/recording_file_layer.h"

#include "keel/strings/conversion_buffers.h"
#include "keel/strings/string_format.h"

namespace keel {

RecordingFileLayer::~RecordingFileLayer() {
  for (FileHandle* output : outputs_) delete output;
}

void RecordingFileLayer::AddOutput(FileHandle* output) {
  if (output == nullptr) return;
  ScopedLock hold(recordLock_);
  outputs_.Add(output);
}

void RecordingFileLayer::RecordName(const char16* name) {
  ScopedLock hold(recordLock_);
  WideString key(name);
  if (numbers_.Find(key) != nullptr) return;
  ++lastNumber_;
  numbers_.Add(key, int64{lastNumber_});
  const WideString line = StringFormat(u"%s\t%d\n", key, lastNumber_);
  const NarrowConversionBuffer narrow(line.Chars());
  // A lost line in one output does not stop the others.
  for (FileHandle* output : outputs_) output->Write(narrow.Data(), narrow.Length());
}

int64 RecordingFileLayer::NumberOf(const char16* name) {
  ScopedLock hold(recordLock_);
  const int64* number = numbers_.Find(WideString(name));
  return number != nullptr ? *number : 0;
}

FileHandle* RecordingFileLayer::OpenForRead(const char16* path, bool shareWrite) {
  FileHandle* handle = WrapperFileLayer::OpenForRead(path, shareWrite);
  if (handle != nullptr) RecordName(path);
  return handle;
}

}  // namespace keel
