// The bounded load that the string and byte-array transfers share: a count read from a stream
// never allocates more than the stream can still deliver.
#pragma once

#include "keel/containers/growable_array.h"
#include "keel/strings/serial_stream.h"

namespace keel::serial_internal {

// While the stream's remaining bytes are unknown, a load grows by at most this much at a time,
// so that a hostile count costs no more memory than the bytes that really arrive.
inline constexpr int64 kUnboundedLoadStepBytes = 65536;

// Reads count elements of T (count >= 0) into the end of out. A count larger than the bytes
// the stream still holds marks it overrun without reading. False when the stream has failed;
// out then holds a partial read that the caller drops.
template <typename Array>
bool LoadElements(SerialStream& stream, Array& out, int32 count) {
  using T = typename Array::ElementType;
  const int64 bytes = int64{count} * int64{sizeof(T)};
  const int64 remaining = stream.RemainingBytes();
  if (remaining >= 0) {
    if (bytes > remaining) {
      stream.MarkOverrun();
      return false;
    }
    out.ReserveAtLeast(out.Count() + count);
    const int32 first = out.AppendUnset(count);
    stream.Serialize(out.Data() + first, bytes);
    return !stream.HasError();
  }
  constexpr int32 kStep = static_cast<int32>(kUnboundedLoadStepBytes / sizeof(T));
  for (int32 done = 0; done < count && !stream.HasError();) {
    const int32 step = count - done < kStep ? count - done : kStep;
    const int32 first = out.AppendUnset(step);
    stream.Serialize(out.Data() + first, int64{step} * int64{sizeof(T)});
    done += step;
  }
  return !stream.HasError();
}

}  // namespace keel::serial_internal
