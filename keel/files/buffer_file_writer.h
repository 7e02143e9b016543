// BufferFileWriter: a serial stream that collects its bytes in memory and, when it is closed or
// destroyed, hands them to a save that runs on the process's thread pool (or at once).
#pragma once

#include "keel/base/types.h"
#include "keel/containers/growable_array.h"
#include "keel/files/file_open_flags.h"
#include "keel/strings/memory_stream.h"
#include "keel/strings/wide_string.h"

namespace keel {

namespace internal {
// The bytes come first, so they exist before the stream that writes into them.
struct BufferFileWriterBytes {
  GrowableArray<uint8> bytes;
};
}  // namespace internal

// One save of collected bytes to a file: the bytes are the request's own.
struct BufferSaveRequest {
  GrowableArray<uint8> bytes;
  WideString path;
  WriteFlags flags = 0;

  // Gives the bytes' memory back now, before the request itself goes.
  void ReleaseData() { bytes = GrowableArray<uint8>(); }
};

// Writes the request's bytes to its path through the file service (replacing the file through
// a temporary one); false when the file cannot be written.
bool SaveBufferNow(const BufferSaveRequest& request);

// Used by one thread at a time. The save runs once: at the first Close, else at destruction.
class BufferFileWriter final : private internal::BufferFileWriterBytes, public MemoryWriterStream {
 public:
  BufferFileWriter(const WideString& path, WriteFlags flags);
  // Saves what was not saved yet.
  ~BufferFileWriter() override;
  BufferFileWriter(const BufferFileWriter&) = delete;
  BufferFileWriter& operator=(const BufferFileWriter&) = delete;

  // Hands the bytes over to their save (the first time); true unless the stream has failed.
  bool Close() override;

  // Whether the bytes were handed over.
  bool HandedOver() const { return handedOver_; }

 private:
  void HandOver();

  WideString path_;
  WriteFlags flags_;
  bool handedOver_ = false;
};

}  // namespace keel
