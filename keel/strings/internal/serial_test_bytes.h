// Test support of the serial stream tests: byte arrays as vectors, to compare stream contents,
// and vectors back into the byte arrays that memory streams read.
#pragma once

#include <vector>

#include "keel/base/types.h"
#include "keel/containers/growable_array.h"

namespace keel::serial_test {

using Bytes = std::vector<uint8>;

inline Bytes ToBytes(const GrowableArray<uint8>& array) {
  return Bytes(array.Data(), array.Data() + array.Count());
}

inline GrowableArray<uint8> ToArray(const Bytes& bytes) {
  return GrowableArray<uint8>(bytes.data(), bytes.data() + bytes.size());
}

}  // namespace keel::serial_test
