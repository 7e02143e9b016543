// BufferedLineDevice: a log device that keeps the lines up to a level in memory, in order,
// for its owner to read back or replay onto another device; any thread may emit to it.
#pragma once

#include "keel/base/lock.h"
#include "keel/containers/growable_array.h"
#include "keel/diagnostics/log_device.h"
#include "keel/strings/wide_string.h"

namespace keel {

struct BufferedLogLine {
  WideString text;
  NameValue channelName;
  LogLevel level;
};

// Also met as LineBufferLogDevice, the buffer a statistics call writes into and replays.
class BufferedLineDevice final : public LogDevice {
 public:
  // Lines above maxLevel are not kept.
  explicit BufferedLineDevice(LogLevel maxLevel = kLogLevelVeryVerbose) : maxLevel_(maxLevel) {}

  void Emit(const char16* text, LogLevel level, const NameValue* channelName) override;

  int32 LineCount();
  // Calls visit(const BufferedLogLine&) for every line in order, under the device's lock.
  template <typename Visit>
  void ForEachLine(Visit&& visit) {
    ScopedLock hold(lock_);
    for (const BufferedLogLine& line : lines_) visit(line);
  }
  // Emits every line on target, in order, with its level and channel, under the device's
  // lock; a line added meanwhile (the target writing back into this device) is a checked
  // error.
  void ReplayTo(LogDevice& target);

 private:
  GrowableArray<BufferedLogLine> lines_;
  LogLevel maxLevel_;
  Lock lock_;
};

}  // namespace keel
