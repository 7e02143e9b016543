#include "keel/diagnostics/log_device.h"

#include "keel/diagnostics/internal/formatted_text.h"

namespace keel {

void LogDevice::PrintPacked(const NameValue* channelName, LogLevel level, const char16* format,
                            const FormatArg* args, int32 argCount) {
  FormattedText text(format, args, argCount);
  if (text.Text() != nullptr) Emit(text.Text(), level, channelName);
}

BasicLogDevice& GetBasicLogDevice() {
  static BasicLogDevice device;
  return device;
}

}  // namespace keel
