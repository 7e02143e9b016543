#include "keel/tasks/clamped_clock.h"

#include <algorithm>
#include <cmath>

#include "keel/base/performance_counter.h"

namespace keel {

void ClampedClock::Init(double maxStepSeconds) { InitAt(maxStepSeconds, ReadPerformanceCounter()); }
void ClampedClock::Update() { UpdateAt(ReadPerformanceCounter()); }
double ClampedClock::GetSeconds() const { return GetSecondsAt(ReadPerformanceCounter()); }

void ClampedClock::InitAt(double maxStepSeconds, uint64 nowTicks) {
  InitTiming();  // the monitors may start before the library's start-up has run
  maxStepTicks_ = static_cast<uint64>(maxStepSeconds / SecondsPerCycle());
  clampedTicks_ = nowTicks;
  lastTicks_ = nowTicks;
}

void ClampedClock::UpdateAt(uint64 nowTicks) {
  clampedTicks_ += std::min(maxStepTicks_, nowTicks - lastTicks_);
  lastTicks_ = nowTicks;
}

double ClampedClock::GetSecondsAt(uint64 nowTicks) const {
  const uint64 ticks = clampedTicks_ + std::min(maxStepTicks_, nowTicks - lastTicks_);
  // Rounded: 1 / 1e-9 is a hair below 1e9 in doubles, and cutting it off would make every
  // second one tick short.
  const uint64 ticksPerSecond = static_cast<uint64>(std::llround(1.0 / SecondsPerCycle()));
  // Whole seconds apart from the fraction, so that large counter values keep their precision.
  return static_cast<double>(ticks / ticksPerSecond) +
         static_cast<double>(ticks % ticksPerSecond) * SecondsPerCycle();
}

}  // namespace keel
