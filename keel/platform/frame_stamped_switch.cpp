/*
 * Carries out a turn of the switch: the state is stored and the current frame stamps that
 * direction alone, leaving the other stamp as it was.
 */
#include "keel/platform/frame_stamped_switch.h"

#include "keel/base/log_formatted.h"
#include "keel/platform/frame_counter.h"

namespace keel {

void FrameStampedSwitch::Turn(bool on, bool quiet) {
  isOn_ = on;
  const int64 frame = FrameCount64.load(std::memory_order_relaxed);
  (on ? turnedOnFrame_ : turnedOffFrame_) = frame;
  // A quiet turn never touches channel_.
  if (!quiet) {
    KEEL_LOG(*channel_, kLogLevelLog, u"%s turned %s at frame %lld", name_, on ? u"on" : u"off",
             static_cast<long long>(frame));
  }
}

}  // namespace keel
