// SpinWaitUntil: a polling wait that sleeps between looks at a condition, and the per-thread
// record of the time each thread spent in such waits.
#pragma once

#include "keel/base/interface_root.h"
#include "keel/base/types.h"
#include "keel/callbacks/bound_function.h"

namespace keel {

// Returns once condition() is true: at once when it already is, otherwise after sleeping
// sleepSeconds before each further look. The counter ticks spent waiting are added to the
// calling thread's ThreadWaitStatistics. An unbound condition is a checked error. The condition
// is the callee's and is destroyed on return.
void SpinWaitUntil(BoundFunction<bool()> condition, float sleepSeconds);

// Made for a thread by its first wait that sleeps.
class ThreadWaitStatistics : public InterfaceRoot {
 public:
  // The calling thread's record; null while it has never waited.
  static ThreadWaitStatistics* TryGet();
  static ThreadWaitStatistics& Get();

  // Performance counter ticks spent in SpinWaitUntil.
  uint64 waitTicks = 0;
};

}  // namespace keel
