// One sample of the process's use of the machine: the processor time it took since the last
// sample, as a percentage of one processor, and the physical memory it holds.
#pragma once

#include "keel/base/types.h"

namespace keel {

struct ProcessUsageSample {
  float cpuPercent;   // since the previous sample (since the library was loaded for the first)
  float residentMiB;  // resident set, in MiB
};

// Safe from any thread; samples taken on several threads share one previous sample.
ProcessUsageSample QueryProcessUsage();

}  // namespace keel
