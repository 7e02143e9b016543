// SwapElementBytes: exchanges two container elements by their bytes, the way every container
// relocates elements, for the sorts and the other in-place algorithms.
#pragma once

#include <cstring>

namespace keel::internal {

// Nothing is copied, constructed or destroyed, so counted references keep their counts and
// strings their blocks; a and b must not be the same element.
template <typename T>
void SwapElementBytes(T& a, T& b) {
  alignas(T) unsigned char temp[sizeof(T)];
  std::memcpy(temp, static_cast<const void*>(&a), sizeof(T));
  std::memcpy(static_cast<void*>(&a), static_cast<const void*>(&b), sizeof(T));
  std::memcpy(static_cast<void*>(&b), temp, sizeof(T));
}

}  // namespace keel::internal
