// The memory statistics dump: the platform's memory figures of the process and the machine,
// then the global allocator's own statistics, written to a log device.
#pragma once

#include "keel/base/types.h"
#include "keel/diagnostics/log_device.h"

namespace keel {

// Non-zero (the default): the dump starts with the platform's memory lines; zero leaves only
// the allocator's statistics. The "memoryStatsReport" console variable is bound to it.
extern int32 memoryStatsReport;

// Five lines at level 5 on the memory channel's name, in MiB: the platform, the process's
// physical memory in use and its peak, its virtual memory in use and its peak, and for both
// kinds what the machine has used, available and in all. Nothing when memoryStatsReport is 0.
void DumpPlatformMemoryStats(LogDevice* device);
// The platform lines, then the global allocator's statistics into the same device.
void DumpPlatformAndAllocatorStats(LogDevice* device);

}  // namespace keel
