// FrameStampedSwitch: an on/off switch that remembers the frame number of its last turn on and
// of its last turn off, and logs each turn.
#pragma once

#include "keel/base/log_channel.h"
#include "keel/base/types.h"

namespace keel {

// Also met as CounterStampedSwitch. Used by one thread at a time.
class FrameStampedSwitch {
 public:
  // The turns are logged at level 5 on channel, naming the switch.
  FrameStampedSwitch(const char16* name, LogChannel* channel) : name_(name), channel_(channel) {}

  bool IsOn() const { return isOn_; }
  int64 TurnedOnFrame() const { return turnedOnFrame_; }
  int64 TurnedOffFrame() const { return turnedOffFrame_; }

  void Toggle() { Turn(!isOn_, false); }
  // Nothing when the switch is in that state already; quiet turns are not logged.
  void Set(bool on, bool quiet) {
    if (on != isOn_) Turn(on, quiet);
  }

 private:
  void Turn(bool on, bool quiet);

  const char16* name_;
  LogChannel* channel_;
  bool isOn_ = false;
  int64 turnedOnFrame_ = 0;
  int64 turnedOffFrame_ = 0;
};

}  // namespace keel
