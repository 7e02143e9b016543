#include "keel/memory/race_test_delay.h"

#include <chrono>
#include <thread>

#include "keel/base/random15.h"

namespace keel {
namespace race_test_internal {
std::atomic<int32> g_raceTestDelays{0};
}

namespace {
// Random15 scaled into [0, 1]; below kSleepBelow the thread sleeps kSleep, below kYieldBelow it
// gives up its time slice.
constexpr float kScale = 1.0f / 32767.0f;
constexpr double kSleepBelow = 0.001;
constexpr double kYieldBelow = 0.01;
constexpr std::chrono::microseconds kSleep{100};
}  // namespace

void SetRaceTestDelays(int32 value) {
  race_test_internal::g_raceTestDelays.store(value, std::memory_order_relaxed);
}

void RaceTestSleep() { std::this_thread::sleep_for(kSleep); }

void RaceTestDelay() {
  const float x = static_cast<float>(Random15() & 0x7fff) * kScale;
  if (static_cast<double>(x) < kSleepBelow) {
    RaceTestSleep();
  } else if (x < kYieldBelow) {
    std::this_thread::yield();
  }
}

}  // namespace keel
