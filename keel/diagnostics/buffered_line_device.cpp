#include "keel/diagnostics/buffered_line_device.h"

#include <new>
#include <utility>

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

}  // namespace keel
