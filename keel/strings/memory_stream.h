// MemoryReaderStream and MemoryWriterStream: serial streams that read from bytes in memory and
// write into a caller's byte array.
#pragma once

#include "keel/base/name_value.h"
#include "keel/base/types.h"
#include "keel/containers/growable_array.h"
#include "keel/strings/serial_stream.h"

namespace keel {

// A loading stream over bytes in memory. A read that would pass the end marks the stream
// failed and overrun, copies nothing and keeps the position; from then on reads do nothing.
//
// Bytes given by pointer or by an array the caller keeps are not owned: they must stay
// unchanged while the stream reads. An array handed over (moved in) is owned: the stream frees
// it at Close or when it is destroyed, so a reader can be made over a temporary.
class MemoryReaderStream : public SerialStream {
 public:
  MemoryReaderStream(const uint8* data, int64 size);
  explicit MemoryReaderStream(const GrowableArray<uint8>& bytes);
  explicit MemoryReaderStream(GrowableArray<uint8>&& bytes);
  // A copy would read another stream's bytes, which may be freed under it.
  MemoryReaderStream(const MemoryReaderStream&) = delete;
  MemoryReaderStream& operator=(const MemoryReaderStream&) = delete;

  void Serialize(void* data, int64 numBytes) override;
  // min(position, size) and the size.
  int64 Tell() override;
  int64 TotalSize() override;
  // A position outside [0, size] marks the stream overrun and is not taken.
  void Seek(int64 position) override;
  // Frees owned bytes (the stream then holds none: its size is 0 and a read overruns); false
  // when the stream has failed. Bytes the stream does not own are left alone. Also met as
  // BufferStreamClose.
  bool Close() override;
  bool OwnsBytes() const { return owned_.Data() != nullptr; }

 private:
  const uint8* data_;
  int64 size_;
  int64 position_ = 0;
  GrowableArray<uint8> owned_;
};

// A saving stream into a byte array it does not own, from position 0: bytes before the end are
// overwritten and the array grows by what passes its end (the new bytes are not cleared). A
// write that would make the array 2147483647 bytes or larger ends the process through the
// fatal path, its message naming the writer.
class MemoryWriterStream : public SerialStream {
 public:
  explicit MemoryWriterStream(GrowableArray<uint8>& bytes, NameValue name = NameValue());

  void Serialize(void* data, int64 numBytes) override;
  int64 Tell() override;
  int64 TotalSize() override;
  // A position outside [0, the array's count] is a checked error.
  void Seek(int64 position) override;
  // The name given at construction.
  WideString GetName() const override;

 private:
  GrowableArray<uint8>* bytes_;
  int64 position_ = 0;
  NameValue name_;
};

}  // namespace keel
