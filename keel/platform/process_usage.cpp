/*
 * Turns the growth of the process's CPU clock between two calls into a percentage of the wall time
 * that passed. The last readings sit in two shared atomics, which each query replaces with its
 * own.
 */
#include "keel/platform/process_usage.h"

#include <time.h>

#include <atomic>

#include "keel/base/virtual_memory.h"

namespace keel {
namespace {

int64 Nanoseconds(clockid_t clock) {
  timespec now;
  clock_gettime(clock, &now);
  return static_cast<int64>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::atomic<int64> g_lastWall{Nanoseconds(CLOCK_MONOTONIC)};
std::atomic<int64> g_lastCpu{Nanoseconds(CLOCK_PROCESS_CPUTIME_ID)};

}  // namespace

ProcessUsageSample QueryProcessUsage() {
  const int64 wall = Nanoseconds(CLOCK_MONOTONIC);
  const int64 cpu = Nanoseconds(CLOCK_PROCESS_CPUTIME_ID);
  const int64 wallSpan = wall - g_lastWall.exchange(wall, std::memory_order_relaxed);
  const int64 cpuSpan = cpu - g_lastCpu.exchange(cpu, std::memory_order_relaxed);
  ProcessUsageSample sample;
  // Two threads busy for a whole second give 2e9 over 1e9, so 200 percent. The span can be zero or
  // negative when another thread stored a later wall reading first; the answer is then 0.
  sample.cpuPercent =
      wallSpan > 0 ? static_cast<float>(100.0 * static_cast<double>(cpuSpan) / static_cast<double>(wallSpan))
                   : 0.0f;
  PlatformMemoryFigures figures;
  QueryPlatformMemoryFigures(&figures);
  sample.residentMiB = static_cast<float>(static_cast<double>(figures.physicalUsed) / 1048576.0);
  return sample;
}

}  // namespace keel
