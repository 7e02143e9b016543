// PlainFileWriter: a file opened for writing with the system's own calls and no buffer of its
// own. It is the byte sink under the asynchronous log file writer.
#pragma once

#include "keel/base/types.h"

namespace keel {

class PlainFileWriter {
 public:
  // Creates the file (or opens it to append) at a UTF-8 path; null when that fails.
  static PlainFileWriter* Open(const char8* path, bool append);
  ~PlainFileWriter();
  PlainFileWriter(const PlainFileWriter&) = delete;
  PlainFileWriter& operator=(const PlainFileWriter&) = delete;

  // Writes all bytes; false when the system refused some of them (disk full, closed device).
  bool Write(const void* bytes, uint64 size);
  // The path the file was opened with.
  const char8* Path() const { return path_; }

 private:
  PlainFileWriter(int descriptor, char8* path) : descriptor_(descriptor), path_(path) {}

  int descriptor_;
  char8* path_;
};

}  // namespace keel
