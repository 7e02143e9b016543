/*
 * Stores log lines in arrival order and hands them on later. Emit drops lines above the level
 * limit, builds the rest outside the lock and moves them in under it. ReplayTo holds that same
 * lock while the target runs, so emits from other threads wait until the replay ends.
 */
#include "keel/diagnostics/buffered_line_device.h"

#include <new>
#include <utility>

#include "keel/base/check.h"

namespace keel {

void BufferedLineDevice::Emit(const char16* text, LogLevel level,
                              const NameValue* channelName) {
  if (level > maxLevel_) return;
  BufferedLogLine line{WideString(text != nullptr ? text : u""),
                       channelName != nullptr ? *channelName : NameValue(), level};
  ScopedLock hold(lock_);
  // The text is copied before the lock is taken and moved in under it.
  const int32 index = lines_.AppendUnset(1);
  new (lines_.Data() + index) BufferedLogLine(std::move(line));
}

int32 BufferedLineDevice::LineCount() {
  ScopedLock hold(lock_);
  return lines_.Count();
}

void BufferedLineDevice::ReplayTo(LogDevice& target) {
  ScopedLock hold(lock_);
  const int32 count = lines_.Count();
  for (int32 i = 0; i < count; ++i) {
    KEEL_CHECK_MSG(lines_.Count() == count, "a line buffer changed while it was replayed");
    const BufferedLogLine& line = lines_[i];
    target.Emit(line.text.Chars(), line.level,
                line.channelName.IsNone() ? nullptr : &line.channelName);
  }
  // Catches a line added during the last Emit, which the check at the loop's top no longer sees.
  KEEL_CHECK_MSG(lines_.Count() == count, "a line buffer changed while it was replayed");
}

}  // namespace keel
