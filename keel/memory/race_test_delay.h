// Race-test delays: while switched on, the lock-free lists and queues sleep or yield at random
// at each step where another thread could slip in, to make rare interleavings common in tests.
#pragma once

#include <atomic>

#include "keel/base/check.h"
#include "keel/base/types.h"

namespace keel {

namespace race_test_internal {
extern std::atomic<int32> g_raceTestDelays;
}

// The setting behind the "raceTestDelays" console variable (which sets it through
// SetRaceTestDelays): non-zero switches the delays on.
inline int32 RaceTestDelays() {
  return race_test_internal::g_raceTestDelays.load(std::memory_order_relaxed);
}
void SetRaceTestDelays(int32 value);

// A random short delay: mostly none, sometimes a yield, rarely a sleep of about 100 us.
void RaceTestDelay();

// The short sleep of the delays (about 100 us), also used to wait out a counter wrap.
void RaceTestSleep();

// The point the lock-free code marks: a delay only when the setting is on.
inline void RaceTestPoint() {
  if (KEEL_UNLIKELY(RaceTestDelays() != 0)) RaceTestDelay();
}

}  // namespace keel
