// LogDevice: the base of everything that takes finished log lines (the main log output, log
// files, line buffers, the output of console commands). Every write ends in Emit.
#pragma once

#include "keel/base/log_level.h"
#include "keel/base/name_value.h"
#include "keel/base/types.h"
#include "keel/base/wide_format.h"

namespace keel {

class LogDevice {
 public:
  LogDevice() = default;
  virtual ~LogDevice() = default;
  LogDevice& operator=(const LogDevice&) = delete;

  // Writes out what the device holds back; most devices hold nothing.
  virtual void Flush() {}
  // The device's one line operation: a finished line without its line break, its level and
  // the channel it was logged on (null: no channel). Also met as LogDevice::Serialize.
  virtual void Emit(const char16* text, LogLevel level, const NameValue* channelName) = 0;

  void Log(const NameValue* channelName, LogLevel level, const char16* text) {
    Emit(text, level, channelName);
  }
  // One line without a channel, at kLogLevelLog. The format is the library's UTF-16 printf,
  // checked against the arguments' types when the caller compiles (CheckedFormat: a format
  // that is not a constant goes in as RuntimeFormat{text}).
  template <class... Args>
  void Printf(CheckedFormat<std::type_identity_t<Args>...> format, const Args&... args) {
    PrintFormatted(nullptr, kLogLevelLog, format, args...);
  }
  void PrintLine(const char16* text) { Emit(text, kLogLevelLog, nullptr); }
  template <class... Args>
  void PrintFormatted(const NameValue* channelName, LogLevel level, CheckedFormat<std::type_identity_t<Args>...> format,
                      const Args&... args) {
    const PackedFormatArgs<Args...> packed(args...);
    PrintPacked(channelName, level, format.Text(), packed.Data(), packed.Count());
  }
  // The engine of both, over packed arguments.
  void PrintPacked(const NameValue* channelName, LogLevel level, const char16* format, const FormatArg* args,
                   int32 argCount);

  // The two flag bytes; a copy of a device takes both.
  // Set: a file device writes no closing line when it is torn down.
  uint8 omitClosingLine = 0;
  // Set (the default): a file device ends every line with a line break. Cleared, the lines
  // follow one another, for output that a caller writes a piece at a time.
  uint8 breakAfterLine = 1;

 protected:
  // For devices whose state may be copied; devices that own a file or a lock forbid it.
  LogDevice(const LogDevice&) = default;
};

// A device that drops every line. The process keeps one, for output nobody wants.
class BasicLogDevice final : public LogDevice {
 public:
  void Emit(const char16*, LogLevel, const NameValue*) override {}
};

BasicLogDevice& GetBasicLogDevice();

}  // namespace keel
