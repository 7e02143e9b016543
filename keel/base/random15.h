// Random15: the library's 15-bit pseudo-random numbers, used where the C runtime's rand was.
// Each thread has its own sequence, seeded with 1, so callers never race on the state.
#pragma once

#include "keel/base/types.h"

namespace keel {

// 0 to 32767.
int32 Random15();

}  // namespace keel
