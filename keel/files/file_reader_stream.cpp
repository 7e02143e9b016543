/*
 * Reads a file through one buffer that holds a contiguous window of it, starting at bufferStart_.
 * Serialize copies from the window, refills it through Precache when it runs out, or reads
 * straight into the caller's memory. The design rests on one invariant: whenever the file is about
 * to be read, the handle stands at position_. Seek keeps it by placing the handle either at the
 * window's end or at the new position, and reads advance both together.
 */
#include "keel/files/file_reader_stream.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "keel/base/check.h"
#include "keel/base/last_system_error.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/files/internal/buffer_size.h"

namespace keel {

// The size is taken once and a negative answer counts as 0, so later growth of the file is not
// seen. For a request of 1024, a file of 5000 bytes gets a limit of 1024 and one of 100 bytes a
// limit of 100.
FileReaderSerialStream::FileReaderSerialStream(FileHandle* handle, const char16* fileName,
                                               int64 bufferRequest)
    : fileName_(fileName), fileSize_(std::max<int64>(handle->Size(), 0)), handle_(handle) {
  bufferLimit_ = std::min(fileSize_, BufferSizeFor(bufferRequest));
  if (bufferLimit_ > 0) buffer_.Reset(bufferLimit_);
  SetLoading(true);
  SetPersistent(true);
  // What a file says is outside data: its loaded counts and sizes are held to the fixed bounds.
  SetFlag(kSerialSizeLimits, true);
}

FileReaderSerialStream::~FileReaderSerialStream() { CloseHandle(); }

void FileReaderSerialStream::Serialize(void* data, int64 numBytes) {
  // Compared with what is left, not by adding to the position, so a huge numBytes cannot overflow.
  // At 90 of 100 bytes, a read of 20 exceeds the 10 left and fails whole.
  if (numBytes > fileSize_ - position_) {
    MarkOverrun();
    KEEL_LOG(FileLog, kLogLevelError,
             u"Read of %lld bytes with %lld left in %s (%lld bytes): nothing was read",
             static_cast<long long>(numBytes), static_cast<long long>(fileSize_ - position_),
             fileName_.Chars(), static_cast<long long>(fileSize_));
    return;
  }
  bool readDirect = false;
  // An empty window at the current position makes the loop below start with nothing available.
  if (!InWindow(position_)) {
    bufferStart_ = position_;
    buffer_.Reset();
    readDirect = readDirectNext_;
  }
  // Cleared even by a read of no bytes, so the direct read is offered to one call after a seek.
  readDirectNext_ = false;
  if (numBytes < 1) return;

  uint8* destination = static_cast<uint8*>(data);
  int64 remaining = numBytes;
  while (remaining > 0) {
    const int64 available = bufferStart_ + buffer_.Count() - position_;
    const int64 take = std::min(available, remaining);
    if (take <= 0) {
      // A remainder that would fill the buffer gains nothing from passing through it. With a 1024
      // limit and 24 bytes left in the window, a read of 1000 copies 24 and refills for the other
      // 976, while a read of 2000 copies 24 and reads 1976 directly.
      if (remaining >= bufferLimit_ || readDirect) {
        int64 bytesRead = 0;
        if (!ReadHandle(destination, remaining, &bytesRead)) {
          char16 errorText[1024];
          SystemErrorText(LastSystemError(), errorText, 1024);
          MarkFailed();
          KEEL_LOG(FileLog, kLogLevelWarning, u"Read %lld of %lld bytes (%s) from %s",
                   static_cast<long long>(bytesRead), static_cast<long long>(remaining), errorText,
                   fileName_.Chars());
        }
        position_ += remaining;
        return;
      }
      // Precache logs the failed read itself, with the error and the bytes it got.
      if (!Precache(position_)) {
        MarkFailed();
        return;
      }
      if (HasError()) return;
      continue;
    }
    std::memcpy(destination, buffer_.Data() + (position_ - bufferStart_), static_cast<size_t>(take));
    position_ += take;
    destination += take;
    remaining -= take;
  }
}

bool FileReaderSerialStream::Precache(int64 position) {
  // The handle stands ready for position_ only, so no other position can be filled from here.
  if (position != position_) return InWindow(position);
  const int64 toRead = std::min(fileSize_ - position, bufferLimit_);
  if (toRead <= 0) return false;
  if (InWindow(position)) return true;
  buffer_.Reset();
  buffer_.AppendUnset(toRead);
  bufferStart_ = position;
  int64 bytesRead = 0;
  if (!ReadHandle(buffer_.Data(), toRead, &bytesRead)) {
    char16 errorText[1024];
    SystemErrorText(LastSystemError(), errorText, 1024);
    KEEL_LOG(FileLog, kLogLevelWarning, u"Read %lld of %lld bytes (%s) from %s",
             static_cast<long long>(bytesRead), static_cast<long long>(toRead), errorText,
             fileName_.Chars());
    // Drops the unset bytes, which InWindow would otherwise take for file content.
    buffer_.RemoveAt(bytesRead, toRead - bytesRead, false);
  }
  return bytesRead > 0;
}

void FileReaderSerialStream::Seek(int64 position) {
  if (!KEEL_ENSURE_MSG(position >= 0 && position <= fileSize_, "seek outside the file")) {
    MarkFailed();
    return;
  }
  bool moved;
  if (InWindow(position)) {
    // The handle stays where the window ends, where the next fill reads.
    moved = SeekHandle(bufferStart_ + buffer_.Count());
    readDirectNext_ = false;
  } else {
    moved = SeekHandle(position);
    readDirectNext_ = true;
  }
  if (!moved) {
    char16 errorText[1024];
    SystemErrorText(LastSystemError(), errorText, 1024);
    MarkFailed();
    KEEL_LOG(FileLog, kLogLevelError, u"Seek in %s to %lld (of %lld bytes) from %lld failed: %s",
             fileName_.Chars(), static_cast<long long>(position),
             static_cast<long long>(fileSize_), static_cast<long long>(position_), errorText);
  }
  position_ = position;
}

void FileReaderSerialStream::HintPosition(int64 /*position*/, int64 size) {
  if (size < 0) return;
  Precache(position_);
  readDirectNext_ = false;
}

bool FileReaderSerialStream::Close() {
  CloseHandle();
  return !HasError();
}

bool FileReaderSerialStream::SeekHandle(int64 position) {
  return handle_ != nullptr && handle_->Seek(position);
}

void FileReaderSerialStream::CloseHandle() {
  if (handle_ == nullptr) return;
  FileHandle* handle = handle_;
  // Cleared first, so that Close followed by the destructor deletes the handle once.
  handle_ = nullptr;
  delete handle;
}

bool FileReaderSerialStream::ReadHandle(void* destination, int64 byteCount, int64* bytesRead) {
  // The handle reports only success or failure, so the count is all or nothing. After a close this
  // answers false.
  const bool read = handle_ != nullptr && handle_->Read(destination, byteCount);
  *bytesRead = read ? byteCount : 0;
  return read;
}

}  // namespace keel
