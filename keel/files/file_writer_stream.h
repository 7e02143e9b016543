// FileWriterSerialStream: the saving serial stream the file service hands out, writing through
// a buffer into a temporary file that replaces the target when the stream closes.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/growable_array.h"
#include "keel/files/file_open_flags.h"
#include "keel/platform/file_layer.h"
#include "keel/strings/serial_stream.h"
#include "keel/strings/wide_string.h"

namespace keel {

// Bytes are gathered in the buffer and written when it is full; a write of at least the
// buffer's size goes straight to the file after the buffered bytes.
//
// A stream made with a temporary path writes there; a successful Close (or the destructor)
// flushes the file to storage and moves it over the target in one step, so a crash or a
// failure never leaves half a file at the target. A stream that has failed drops the temporary
// file at its close and leaves the target as it was. Without a temporary path (appending) the
// stream writes the target in place.
//
// Once failed, a stream writes nothing more. Each kind of failure is logged once on FileLog
// (level 2, with the system's error text), never with kWriteQuiet. Used by one thread at a time.
class FileWriterSerialStream final : public SerialStream {
 public:
  // Takes the handle, open on temporaryPath (empty: on fileName itself). The buffer holds the
  // smallest power of two not below bufferRequest bytes. The layer makes the final move.
  FileWriterSerialStream(FileLayer* layer, FileHandle* handle, const char16* fileName,
                         WideString temporaryPath, WriteFlags flags, int64 bufferRequest);
  ~FileWriterSerialStream() override;
  FileWriterSerialStream(const FileWriterSerialStream&) = delete;
  FileWriterSerialStream& operator=(const FileWriterSerialStream&) = delete;

  void Serialize(void* data, int64 numBytes) override;
  int64 Tell() override { return position_; }
  // Writes out the buffer, then answers the file's size (-1 once closed).
  int64 TotalSize() override;
  void Seek(int64 position) override;
  // Writes out the buffer and flushes the file when there was something to write.
  void Flush() override;
  // Writes out the buffer, closes the file and puts it in place; false when the stream has
  // failed at any point.
  bool Close() override;

  int64 BufferLimit() const { return bufferLimit_; }

 private:
  enum Failure : uint8 {
    kFailedSeek = 1,
    kFailedClose = 2,
    kFailedDirectWrite = 4,
    kFailedBufferWrite = 8,
    kFailedMove = 16,
  };

  static const char16* FailureText(Failure failure);
  // Writes the buffered bytes and empties the buffer (keeping its block). False when the
  // buffer was empty or the write failed.
  bool FlushBuffer();
  // Marks the stream failed and logs the failure of that kind, with the system's error code,
  // when it is the first of its kind.
  void Fail(Failure failure, int32 errorCode);
  // Moves the temporary file over the target, or drops it when the stream has failed.
  void FinishTemporaryFile();
  // The three operations on the handle the buffering is built on.
  bool SeekHandle(int64 position);
  bool CloseHandle();
  bool WriteHandle(const void* source, int64 byteCount);

  FileLayer* layer_;
  WideString fileName_;
  WideString temporaryPath_;
  WriteFlags openFlags_;
  int64 position_;
  FileHandle* handle_;
  GrowableArray64<uint8> buffer_;
  int64 bufferLimit_;
  uint8 reportedFailures_ = 0;
  bool reportingError_ = false;
};

}  // namespace keel
