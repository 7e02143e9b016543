#include "keel/base/performance_counter.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "keel/base/check.h"
#include "keel/base/internal/read_system_file.h"

namespace keel {
namespace {

// 2^24 seconds: readings then all lie in one binade for the first 194 days of uptime.
constexpr double kSecondsNowOffset = 16777216.0;

std::atomic<double> g_secondsPerCycle{0.0};

// The process's start in counter seconds: field 22 of /proc/self/stat is the start in clock
// ticks after boot, and the boot clock and the counter's clock move together but for time
// spent suspended, which the difference of the two clocks now removes.
double ReadStartSeconds(double counterSecondsNow) {
  char text[1024];
  if (ReadSystemFile("/proc/self/stat", text, sizeof(text)) == 0) return counterSecondsNow;
  // The command name in field 2 may hold spaces and parentheses: count fields after its last ')'.
  const char* at = strrchr(text, ')');
  if (at == nullptr) return counterSecondsNow;
  int field = 2;
  while (*at != 0 && field < 22) {
    if (*at++ == ' ') ++field;
  }
  char* end = nullptr;
  const unsigned long long startTicks = strtoull(at, &end, 10);
  const long ticksPerSecond = sysconf(_SC_CLK_TCK);
  if (end == at || ticksPerSecond <= 0) return counterSecondsNow;
  timespec boot;
  if (clock_gettime(CLOCK_BOOTTIME, &boot) != 0) return counterSecondsNow;
  const double bootSeconds = static_cast<double>(boot.tv_sec) + static_cast<double>(boot.tv_nsec) * 1e-9;
  const double age = bootSeconds - static_cast<double>(startTicks) / static_cast<double>(ticksPerSecond);
  return age > 0 ? counterSecondsNow - age : counterSecondsNow;
}

// Without InitTiming: the timing stays uninitialised until start-up asks for it.
double CounterSecondsAtLoad() {
  return static_cast<double>(ReadPerformanceCounter()) /
         static_cast<double>(PerformanceCounterFrequency());
}

const double g_counterSecondsAtLoad = CounterSecondsAtLoad();

}  // namespace

const double LoadTimeSeconds = g_counterSecondsAtLoad + kSecondsNowOffset;
const double StartTimeSeconds = ReadStartSeconds(g_counterSecondsAtLoad);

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

double SecondsAccumulator::Accumulate() {
  const double now = PlatformSecondsNow();
  *total += now - lastTime;
  lastTime = now;
  return *total;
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
