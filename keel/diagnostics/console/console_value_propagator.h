// ConsoleValuePropagator: what writes the second value copy of variables flagged
// HandlerPropagated, when the registry has one (for example a write deferred to another thread).
#pragma once

#include "keel/base/types.h"

namespace keel {

// Worker threads read the targets while the value is written, so a propagator stores with
// std::atomic_ref<T>(*target).store(value, std::memory_order_relaxed) (or stronger). Text
// variables never carry HandlerPropagated, so no text passes through here.
class ConsoleValuePropagator {
 public:
  virtual ~ConsoleValuePropagator() = default;
  virtual void Write(bool* target, bool value) = 0;
  virtual void Write(float* target, float value) = 0;
  virtual void Write(int32* target, int32 value) = 0;
};

}  // namespace keel
