/*
 * Gathers bytes in a memory buffer, writes them to an open file handle and finally puts the file
 * in place. Serialize sends full buffers out through FlushBuffer and large blocks straight to
 * WriteHandle. TotalSize, Seek, Flush and Close empty the buffer before they use the handle.
 * Failures go through Fail, whose error mark stops later writes and makes FinishTemporaryFile drop
 * the temporary file. Close depends on its order: buffer, storage flush, handle, move.
 */
#include "keel/files/file_writer_stream.h"

#include <cstring>
#include <utility>

#include "keel/base/last_system_error.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/files/internal/buffer_size.h"

namespace keel {
FileWriterSerialStream::FileWriterSerialStream(FileLayer* layer, FileHandle* handle,
                                               const char16* fileName, WideString temporaryPath,
                                               WriteFlags flags, int64 bufferRequest)
    : layer_(layer),
      fileName_(fileName),
      temporaryPath_(std::move(temporaryPath)),
      openFlags_(flags),
      position_(handle->Tell()),
      handle_(handle),
      bufferLimit_(BufferSizeFor(bufferRequest)) {
  buffer_.Reset(bufferLimit_);
  SetLoading(false);
  SetPersistent(true);
}

// Close leaves no handle and no temporary path, so a closed stream is not closed again here. The
// result is lost; a caller who must know whether the save worked calls Close itself.
FileWriterSerialStream::~FileWriterSerialStream() {
  if (handle_ != nullptr || !temporaryPath_.IsEmpty()) Close();
}

void FileWriterSerialStream::Serialize(void* data, int64 numBytes) {
  if (numBytes <= 0) return;
  // Counted even when the stream has failed, so Tell follows the bytes handed in, not the bytes
  // stored.
  position_ += numBytes;
  const uint8* source = static_cast<const uint8*>(data);
  if (numBytes >= bufferLimit_) {
    FlushBuffer();
    if (HasError()) return;
    if (!WriteHandle(source, numBytes)) Fail(kFailedDirectWrite, LastSystemError());
    return;
  }
  // Runs at most once, as numBytes is below the limit and the flush leaves the buffer empty. With
  // a limit of 4096, 3000 bytes held and 3000 coming, 1096 fill the buffer, 4096 go out and 1904
  // remain for the copy below.
  while (numBytes > bufferLimit_ - buffer_.Count()) {
    const int64 room = bufferLimit_ - buffer_.Count();
    const int64 at = buffer_.AppendUnset(room);
    std::memcpy(buffer_.Data() + at, source, static_cast<size_t>(room));
    FlushBuffer();
    source += room;
    numBytes -= room;
  }
  const int64 at = buffer_.AppendUnset(numBytes);
  std::memcpy(buffer_.Data() + at, source, static_cast<size_t>(numBytes));
}

bool FileWriterSerialStream::FlushBuffer() {
  if (buffer_.Count() == 0) return false;
  bool written = false;
  if (!HasError()) {
    written = WriteHandle(buffer_.Data(), buffer_.Count());
    if (!written) Fail(kFailedBufferWrite, LastSystemError());
  }
  // Emptied after a failure too: those bytes are dropped, and later small writes find room again.
  buffer_.Reset();
  return written;
}

int64 FileWriterSerialStream::TotalSize() {
  FlushBuffer();
  return handle_ != nullptr ? handle_->Size() : -1;
}

void FileWriterSerialStream::Seek(int64 position) {
  // The held bytes belong at the old position, so they go out before the handle moves.
  FlushBuffer();
  if (!SeekHandle(position)) Fail(kFailedSeek, LastSystemError());
  position_ = position;
}

void FileWriterSerialStream::Flush() {
  if (FlushBuffer() && handle_ != nullptr) handle_->Flush(false);
}

bool FileWriterSerialStream::Close() {
  FlushBuffer();
  // The bytes must be stored before the move makes them the file.
  if (handle_ != nullptr && !temporaryPath_.IsEmpty() && !HasError() && !handle_->Flush(true)) {
    Fail(kFailedClose, LastSystemError());
  }
  if (!CloseHandle()) Fail(kFailedClose, LastSystemError());
  FinishTemporaryFile();
  return !HasError();
}

void FileWriterSerialStream::FinishTemporaryFile() {
  if (temporaryPath_.IsEmpty()) return;
  if (!HasError()) {
    const bool moved = (openFlags_ & kWriteKeepExisting) != 0
                           ? layer_->RenameFile(fileName_.Chars(), temporaryPath_.Chars())
                           : layer_->ReplaceFile(fileName_.Chars(), temporaryPath_.Chars());
    // The error code is read before RemoveFile below, which may change it.
    if (!moved) Fail(kFailedMove, LastSystemError());
  }
  // Asked again because the move itself may just have failed.
  if (HasError()) layer_->RemoveFile(temporaryPath_.Chars());
  temporaryPath_.Clear();
}

const char16* FileWriterSerialStream::FailureText(Failure failure) {
  switch (failure) {
    case kFailedSeek:
      return u"Could not seek in";
    case kFailedClose:
      return u"Could not close";
    case kFailedDirectWrite:
      return u"Could not write to";
    case kFailedBufferWrite:
      return u"Could not write buffered bytes to";
    case kFailedMove:
      break;
  }
  return u"Could not put in place";
}

void FileWriterSerialStream::Fail(Failure failure, int32 errorCode) {
  // Marked before the tests below, so a failure that is not logged still fails the stream. After a
  // failed direct write (4) and a failed seek (1) the mask is 5, and a second failed seek stays
  // silent.
  MarkFailed();
  if (reportingError_ || (openFlags_ & kWriteQuiet) != 0 || (reportedFailures_ & failure) != 0) {
    return;
  }
  reportedFailures_ |= failure;
  // A log that writes to a file through this service must not come back into this report.
  reportingError_ = true;
  if (FileLog.Passes(kLogLevelError)) {
    char16 errorText[1024];
    SystemErrorText(errorCode, errorText, 1024);
    KEEL_LOG(FileLog, kLogLevelError, u"%s %s: %s", FailureText(failure), fileName_.Chars(),
             errorText);
  }
  reportingError_ = false;
}

bool FileWriterSerialStream::SeekHandle(int64 position) {
  return handle_ != nullptr && handle_->Seek(position);
}

bool FileWriterSerialStream::CloseHandle() {
  if (handle_ != nullptr) {
    FileHandle* handle = handle_;
    handle_ = nullptr;
    delete handle;
  }
  return true;
}

bool FileWriterSerialStream::WriteHandle(const void* source, int64 byteCount) {
  return handle_ != nullptr && handle_->Write(source, byteCount);
}

}  // namespace keel
