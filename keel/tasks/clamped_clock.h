// ClampedClock: a clock on the performance counter that never advances by more than a fixed
// step per update, so that a stop in a debugger or a suspended machine does not look like a
// hang.
#pragma once

#include "keel/base/types.h"

namespace keel {

class ClampedClock {
 public:
  // Starts at the counter's value now; each update adds at most maxStepSeconds.
  void Init(double maxStepSeconds);
  void Update();
  // The clock's value in seconds: the stored value plus the clamped time since the last
  // update (nothing is stored).
  double GetSeconds() const;

  // The same at a given counter value (the forms above read the counter).
  void InitAt(double maxStepSeconds, uint64 nowTicks);
  void UpdateAt(uint64 nowTicks);
  double GetSecondsAt(uint64 nowTicks) const;

 private:
  uint64 clampedTicks_ = 0;
  uint64 lastTicks_ = 0;
  uint64 maxStepTicks_ = 0;
};

}  // namespace keel
