// The performance counter: a monotonic tick count in nanoseconds.
// Timing code converts ticks with PerformanceCounterSecondsPerTick().
#pragma once

#include "keel/platform/types.h"

namespace keel {

uint64 ReadPerformanceCounter();
// Ticks per second of ReadPerformanceCounter (1e9 here).
uint64 PerformanceCounterFrequency();
double PerformanceCounterSecondsPerTick();

}  // namespace keel
