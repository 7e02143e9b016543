#include "keel/diagnostics/buffered_line_device.h"

#include <cstring>

#include "keel/memory/memory_front_end.h"

namespace keel {

BufferedLineDevice::~BufferedLineDevice() {
  for (BufferedLogLine& line : lines_) MemoryFree(line.text);
}

void BufferedLineDevice::Emit(const char16* text, LogLevel level,
                              const LogChannelName* channelName) {
  if (level > maxLevel_) return;
  if (text == nullptr) text = u"";
  uint64 units = 0;
  while (text[units] != 0) ++units;
  char16* copy = static_cast<char16*>(MemoryAlloc((units + 1) * sizeof(char16)));
  if (copy == nullptr) return;
  std::memcpy(copy, text, (units + 1) * sizeof(char16));
  ScopedLock hold(lock_);
  lines_.Add({copy, channelName != nullptr ? *channelName : LogChannelName(), level});
}

int32 BufferedLineDevice::LineCount() {
  ScopedLock hold(lock_);
  return lines_.Count();
}

}  // namespace keel
