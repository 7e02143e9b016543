// MemoryReaderStream and MemoryWriterStream: serial streams that read from bytes in memory and
// write into a caller's byte array.
#pragma once

#include "keel/base/name_value.h"
#include "keel/base/types.h"
#include "keel/containers/growable_array.h"
#include "keel/strings/serial_stream.h"

namespace keel {

// A loading stream over bytes it does not own, which must stay unchanged while it reads. A
// read that would pass the end marks the stream failed and overrun, copies nothing and keeps
// the position; from then on reads do nothing.
class MemoryReaderStream : public SerialStream {
 public:
  MemoryReaderStream(const uint8* data, int64 size);
  explicit MemoryReaderStream(const GrowableArray<uint8>& bytes);

  void Serialize(void* data, int64 numBytes) override;
  // min(position, size) and the size.
  int64 Tell() override;
  int64 TotalSize() override;
  // A position outside [0, size] marks the stream overrun and is not taken.
  void Seek(int64 position) override;

 private:
  const uint8* data_;
  int64 size_;
  int64 position_ = 0;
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
