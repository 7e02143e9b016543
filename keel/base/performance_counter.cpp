#include "keel/base/performance_counter.h"

#include <time.h>

#include <atomic>

#include "keel/base/check.h"

namespace keel {
namespace {

// 2^24 seconds: readings then all lie in one binade for the first 194 days of uptime.
constexpr double kSecondsNowOffset = 16777216.0;

std::atomic<double> g_secondsPerCycle{0.0};

}  // namespace

uint64 ReadPerformanceCounter() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64>(now.tv_sec) * 1000000000ull + static_cast<uint64>(now.tv_nsec);
}

uint64 PerformanceCounterFrequency() { return 1000000000ull; }

void InitTiming() {
  g_secondsPerCycle.store(1.0 / static_cast<double>(PerformanceCounterFrequency()),
                          std::memory_order_relaxed);
}

double SecondsPerCycle() {
  const double value = g_secondsPerCycle.load(std::memory_order_relaxed);
  KEEL_CHECK_MSG(value != 0.0, "SecondsPerCycle read before InitTiming");
  return value;
}

double SecondsPerCycleValue() { return g_secondsPerCycle.load(std::memory_order_relaxed); }

double PlatformSecondsNow() {
  return static_cast<double>(ReadPerformanceCounter()) * SecondsPerCycleValue() +
         kSecondsNowOffset;
}

double CyclesToSeconds(uint64 cycles) { return static_cast<double>(cycles) * SecondsPerCycle(); }

double CyclesToMilliseconds(uint64 cycles) {
  return static_cast<double>(cycles) * SecondsPerCycle() * 1000.0;
}

float CyclesToSecondsFloat(uint32 cycles) {
  return static_cast<float>(static_cast<double>(cycles) * SecondsPerCycleValue());
}

float CyclesToMillisecondsFloat(uint32 cycles) {
  return static_cast<float>(SecondsPerCycleValue() * 1000.0 * static_cast<double>(cycles));
}

}  // namespace keel
