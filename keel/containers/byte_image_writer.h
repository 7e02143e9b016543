// ByteImageWriter: builds one block of bytes piece by piece, each piece placed at an offset
// aligned as it asks, and remembers the largest alignment asked for.
#pragma once

#include <cstring>

#include "keel/base/check.h"
#include "keel/base/types.h"
#include "keel/containers/growable_array.h"

namespace keel {

class ByteImageWriter {
 public:
  int32 Size() const { return bytes.Count(); }

  // Zero bytes up to the next multiple of alignment (a power of two, else a checked error);
  // answers the new size.
  int32 AlignTo(int32 alignment) {
    KEEL_CHECKF(alignment > 0 && (alignment & (alignment - 1)) == 0, "alignment %d", alignment);
    const int64 aligned = (int64{Size()} + alignment - 1) & ~int64{alignment - 1};
    KEEL_CHECKF(aligned <= INT32_MAX, "an image of %lld bytes", static_cast<long long>(aligned));
    bytes.SetCount(static_cast<int32>(aligned));
    if (alignment > maxAlignment) maxAlignment = alignment;
    return Size();
  }
  // Appends n bytes (n < 0 is a checked error); answers the offset they start at.
  int32 Append(const void* data, int32 n) {
    KEEL_CHECKF(n >= 0, "appending %d bytes", n);
    const int32 offset = Size();
    if (n > 0) {
      const int32 at = bytes.AppendUnset(n);  // before Data(): growing may move the block
      std::memcpy(bytes.Data() + at, data, static_cast<size_t>(n));
    }
    return offset;
  }
  // Zero bytes up to size n; n below the size is a checked error.
  void GrowTo(int32 n) {
    KEEL_CHECKF(n >= Size(), "growing an image of %d bytes to %d", Size(), n);
    bytes.SetCount(n);
  }

  GrowableArray<uint8> bytes;
  int32 maxAlignment = 1;
};

}  // namespace keel
