/*
 * Folds the seconds and nanoseconds of CLOCK_MONOTONIC into one count: 2 s and 5 ns give
 * 2000000005.
 */
#include "keel/platform/performance_counter.h"

#include <time.h>

namespace keel {

uint64 ReadPerformanceCounter() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64>(now.tv_sec) * 1000000000ull + static_cast<uint64>(now.tv_nsec);
}

uint64 PerformanceCounterFrequency() { return 1000000000ull; }

double PerformanceCounterSecondsPerTick() { return 1e-9; }

}  // namespace keel
