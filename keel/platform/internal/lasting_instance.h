// A process-wide instance built in static storage on first use and never destroyed, for
// services that code running during exit may still reach.
#pragma once

#include <new>

namespace keel {

// Thread-safe on first use (a function-local static); one instance per type.
template <class T>
T* LastingInstance() {
  alignas(T) static unsigned char storage[sizeof(T)];
  static T* const instance = new (storage) T();
  return instance;
}

}  // namespace keel
