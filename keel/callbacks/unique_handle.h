// UniqueHandle: the process-wide non-zero 64-bit id that names one callback binding and all
// its copies, and the counter that hands them out.
#pragma once

#include <atomic>

#include "keel/base/types.h"

namespace keel {

// 0 means that there is no handle.
using UniqueHandle = uint64;

// Hands out handles in increasing order from any thread, skipping 0 when the count wraps.
class UniqueHandleCounter {
 public:
  constexpr explicit UniqueHandleCounter(uint64 last = 0) : last_(last) {}
  UniqueHandleCounter(const UniqueHandleCounter&) = delete;
  UniqueHandleCounter& operator=(const UniqueHandleCounter&) = delete;

  UniqueHandle Next() {
    UniqueHandle handle = last_.fetch_add(1, std::memory_order_relaxed) + 1;
    if (handle == 0) handle = last_.fetch_add(1, std::memory_order_relaxed) + 1;
    return handle;
  }

 private:
  std::atomic<uint64> last_;
};

// A new handle from the process-wide counter; never 0, safe from any thread.
UniqueHandle NewUniqueHandle();

}  // namespace keel
