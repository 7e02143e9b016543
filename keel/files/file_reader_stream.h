// FileReaderSerialStream: the loading serial stream over an open file that the file service
// hands out, reading through a buffer that keeps a window of the file.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/growable_array.h"
#include "keel/platform/file_layer.h"
#include "keel/strings/serial_stream.h"
#include "keel/strings/wide_string.h"

namespace keel {

// Small reads are served from the window; a read of at least the buffer's size, or the first
// read after a seek that left the window, goes straight from the file into the caller's memory.
// A read past the end fails (overrun) and reads nothing; a failed read of the file fails the
// stream. Failures are logged on FileLog and leave the failed flag set for good. Used by one
// thread at a time.
class FileReaderSerialStream final : public SerialStream {
 public:
  // Takes the handle. The buffer holds min(file size, the smallest power of two not below
  // bufferRequest) bytes.
  FileReaderSerialStream(FileHandle* handle, const char16* fileName, int64 bufferRequest);
  ~FileReaderSerialStream() override;
  FileReaderSerialStream(const FileReaderSerialStream&) = delete;
  FileReaderSerialStream& operator=(const FileReaderSerialStream&) = delete;

  void Serialize(void* data, int64 numBytes) override;
  int64 Tell() override { return position_; }
  // The size of the file when it was opened.
  int64 TotalSize() override { return fileSize_; }
  // A position outside [0, size] is reported (a non-fatal check), fails the stream and is not
  // taken.
  void Seek(int64 position) override;
  // Fills the window from the current position (the hint's position is not used), so that
  // the next read is served from the buffer.
  void HintPosition(int64 position, int64 size) override;
  // Closes the file; false when the stream has failed.
  bool Close() override;

  int64 BufferLimit() const { return bufferLimit_; }

 private:
  bool InWindow(int64 position) const {
    return position >= bufferStart_ && position < bufferStart_ + buffer_.Count();
  }
  // Fills the window at position, which must be the current one; true when the window holds
  // it afterwards.
  bool Precache(int64 position);
  // The three operations on the handle the buffering is built on.
  bool SeekHandle(int64 position);
  void CloseHandle();
  bool ReadHandle(void* destination, int64 byteCount, int64* bytesRead);

  WideString fileName_;
  int64 fileSize_;
  int64 position_ = 0;
  int64 bufferStart_ = 0;
  FileHandle* handle_;
  GrowableArray64<uint8> buffer_;
  int64 bufferLimit_;
  bool readDirectNext_ = false;
};

}  // namespace keel
