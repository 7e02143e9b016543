// The statistics record an allocator fills through Allocator::CollectStatistics: named 64-bit
// figures, added one by one. Whoever asks keeps them (a map of names, a log line, a test).
#pragma once

#include "keel/base/types.h"

namespace keel {

class AllocatorStatistics {
 public:
  // The name stays valid for the call only; an entry of an existing name replaces it.
  virtual void Add(const char16* name, int64 value) = 0;

 protected:
  ~AllocatorStatistics() = default;
};

}  // namespace keel
