// SharedRecordFile: a fixed-size record kept in a file mapped shared, so that what the process
// last wrote into it survives the process however it ends, and a later run can read a copy.
#pragma once

#include "keel/base/types.h"

namespace keel {

class SharedRecordFile {
 public:
  // Creates the file at path (mode 0600, exclusively, never through a link; a file left there
  // by an earlier run is unlinked first), sizes it to size zero bytes and maps it read-write.
  // Null on any failure.
  static SharedRecordFile* Create(const char16* path, uint64 size);
  // Reads an existing record of size bytes into out, memory of the caller's, so that nothing
  // done to the file afterwards reaches what was read. False, with a line in message (when
  // given, messageUnits long), when path is a link or no regular file of the user's (a pipe or
  // a device is refused without waiting for it), is not size bytes long, or is cut shorter
  // while it is read.
  static bool ReadCopy(const char16* path, void* out, uint64 size, char16* message,
                       int32 messageUnits);
  // Unmaps; the file stays.
  ~SharedRecordFile();
  SharedRecordFile(const SharedRecordFile&) = delete;
  SharedRecordFile& operator=(const SharedRecordFile&) = delete;

  void* Data() { return data_; }
  const void* Data() const { return data_; }
  uint64 Size() const { return size_; }

 private:
  SharedRecordFile(void* data, uint64 size) : data_(data), size_(size) {}

  void* data_;
  uint64 size_;
};

}  // namespace keel
