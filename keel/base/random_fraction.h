// RandomFraction: the process-wide pseudo-random fraction in [0, 1) and its seed.
// A cheap generator for effects and jitter, never for anything that must be unpredictable.
#pragma once

#include "keel/base/types.h"

namespace keel {

// seed = seed * 196314165 + 907633515 (wrapping); the low 23 bits of the new seed over 2^23.
// The seed is shared by all threads without a lock: callers at the same time may draw the
// same fraction. The seed is 1 until it is set.
float RandomFraction();
void SetRandomSeed(int32 seed);

}  // namespace keel
