// The performance counter (a monotonic tick count in nanoseconds) and the process-wide seconds
// per tick on which every timing conversion of the library rests.
#pragma once

#include "keel/base/types.h"

namespace keel {

uint64 ReadPerformanceCounter();
// Ticks per second of ReadPerformanceCounter (1e9 here).
uint64 PerformanceCounterFrequency();

// The platform's timing initialisation: sets the seconds-per-tick value. Safe to call more than
// once and from several threads; start-up and the first unique id call it.
void InitTiming();
// Seconds per counter tick; reading it before InitTiming is a checked error.
double SecondsPerCycle();
// The same value without the check: 0 before InitTiming.
double SecondsPerCycleValue();
// The counter reading in seconds plus a fixed offset, so that every reading carries the same
// absolute precision and none is near 0.
double PlatformSecondsNow();

// Set while the library loads: the counter reading then, as PlatformSecondsNow gives it, and
// the process's own start on the counter clock in plain seconds (no offset), from which its
// up-time counts. The start is read from the kernel's record of the process and is never
// later than the load; where that record cannot be read it is the load.
extern const double LoadTimeSeconds;
extern const double StartTimeSeconds;

// Adds up the time between readings into a total that the caller keeps: each Accumulate adds
// the seconds from lastTime (on PlatformSecondsNow's scale) to now to *total, moves lastTime to
// now and returns the new total.
struct SecondsAccumulator {
  double lastTime;
  double* total;

  double Accumulate();
};

// Counter tick differences in seconds and milliseconds (checked like SecondsPerCycle).
double CyclesToSeconds(uint64 cycles);
double CyclesToMilliseconds(uint64 cycles);
// The same for short differences in single precision, without the check (0 before InitTiming).
float CyclesToSecondsFloat(uint32 cycles);
float CyclesToMillisecondsFloat(uint32 cycles);

}  // namespace keel
