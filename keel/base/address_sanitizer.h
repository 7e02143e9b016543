// Marks for the address sanitizer: bytes of a heap block that no caller owns (an allocator's
// slack) are poisoned so that writes into them are reported. Without the sanitizer: nothing.
#pragma once

#include "keel/base/sanitizer_build.h"
#include "keel/base/types.h"

#if defined(KEEL_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

namespace keel {

inline void PoisonUnownedBytes(const void* start, uint64 size) {
#if defined(KEEL_ADDRESS_SANITIZER)
  __asan_poison_memory_region(start, size);
#else
  (void)start, (void)size;
#endif
}

}  // namespace keel
