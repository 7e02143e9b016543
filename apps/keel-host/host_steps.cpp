#include "apps/keel-host/host_steps.h"

#include <cstdio>

#include "keel/platform/debugger.h"
#include "keel/platform/performance_counter.h"
#include "keel/platform/stack_trace.h"
#include "keel/platform/thread_id.h"
#include "keel/platform/virtual_memory.h"

namespace keel_host {

void PrintPlatformFacts() {
  std::printf("processors: %d\n", keel::ProcessorCount());
  std::printf("page size: %llu bytes\n",
              static_cast<unsigned long long>(keel::VirtualCommitPageSize()));
  std::printf("reserve granularity: %llu bytes\n",
              static_cast<unsigned long long>(keel::VirtualReserveGranularity()));
  std::printf("counter frequency: %llu Hz\n",
              static_cast<unsigned long long>(keel::PerformanceCounterFrequency()));
  std::printf("debugger attached: %s\n", keel::IsDebuggerPresent() ? "yes" : "no");
}

int Run(int, char**) {
  keel::InitTiming();
  keel::WarmUpStackCapture();
  PrintPlatformFacts();
  return 0;
}

}  // namespace keel_host
