#include "keel/platform/frame_stamped_switch.h"

#include "keel/base/log_formatted.h"
#include "keel/platform/frame_counter.h"

namespace keel {

void FrameStampedSwitch::Turn(bool on, bool quiet) {
  isOn_ = on;
  const int64 frame = FrameCount64.load(std::memory_order_relaxed);
  (on ? turnedOnFrame_ : turnedOffFrame_) = frame;
  if (!quiet) {
    KEEL_LOG(*channel_, kLogLevelLog, on ? u"%s turned on at frame %lld" : u"%s turned off at frame %lld",
             name_, static_cast<long long>(frame));
  }
}

}  // namespace keel
