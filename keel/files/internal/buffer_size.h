// The buffer size of the file service's streams for a requested size.
#pragma once

#include <bit>

#include "keel/base/types.h"

namespace keel {

// The smallest power of two not below request (1 for a request below 1), at most 2^62.
inline int64 BufferSizeFor(int64 request) {
  constexpr uint64 kLargest = uint64{1} << 62;
  if (request <= 1) return 1;
  const uint64 wanted = static_cast<uint64>(request);
  return static_cast<int64>(wanted >= kLargest ? kLargest : std::bit_ceil(wanted));
}

}  // namespace keel
