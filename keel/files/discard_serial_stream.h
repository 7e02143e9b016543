// DiscardSerialStream: a saving serial stream that drops every byte and only counts them.
#pragma once

#include "keel/base/types.h"
#include "keel/strings/serial_stream.h"

namespace keel {

// The file service hands one out, already failed, for a file it must not write, so that the
// caller's save runs through and its Close answers false.
class DiscardSerialStream final : public SerialStream {
 public:
  DiscardSerialStream() {
    SetLoading(false);
    SetPersistent(true);
  }

  void Serialize(void*, int64 numBytes) override {
    if (numBytes > 0) position_ += numBytes;
  }
  int64 Tell() override { return position_; }
  void Seek(int64 position) override { position_ = position; }

 private:
  int64 position_ = 0;
};

}  // namespace keel
