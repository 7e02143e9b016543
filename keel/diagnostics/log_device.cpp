#include "keel/diagnostics/log_device.h"

#include <cstdarg>

#include "keel/diagnostics/internal/formatted_text.h"

namespace keel {

void LogDevice::Printf(const char16* format, ...) {
  va_list args;
  va_start(args, format);
  FormattedText text(format, args);
  va_end(args);
  if (text.Text() != nullptr) Emit(text.Text(), kLogLevelLog, nullptr);
}

void LogDevice::PrintFormatted(const NameValue* channelName, LogLevel level,
                               const char16* format, ...) {
  va_list args;
  va_start(args, format);
  FormattedText text(format, args);
  va_end(args);
  if (text.Text() != nullptr) Emit(text.Text(), level, channelName);
}

BasicLogDevice& GetBasicLogDevice() {
  static BasicLogDevice device;
  return device;
}

}  // namespace keel
