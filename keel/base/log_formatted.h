// LogFormatted, the one call through which log sites write a message, and the log-site macros
// that test the channel first; beside them the error-and-warning device and a fixed-buffer format.
#pragma once

#include "keel/base/check.h"
#include "keel/base/log_channel.h"
#include "keel/base/types.h"
#include "keel/base/wide_format.h"

namespace keel {

class LogDevice;

// Formats a printf-style UTF-16 message (the library's dialect, see wide_format.h) and routes
// it: level 1 into the fatal-error report; levels 2, 3, 4 and 64 to the error-and-warning
// device when one is installed; everything else to the main log output. It never tests the
// channel: the log site has. After level 1 the site runs RunFatalSequence(). The arguments are
// packed with their types, as WideFormat packs them (a WideString is a %s argument), and each
// is checked against its conversion as the message is formatted.
template <class... Args>
void LogFormatted(const char* sourceFile, int32 line, const NameValue* channelName, LogLevel level,
                  const char16* format, const Args&... args);
// The same for the message and multi-line loggers; its fatal path also prints the message on
// the fatal-error output.
template <class... Args>
void LogFormattedWithContext(const char* sourceFile, int32 line, const NameValue* channelName,
                             LogLevel level, const char16* format, const Args&... args);
// The engine of FormatToFixedBuffer, over packed arguments.
int32 FormatToFixedBufferPacked(char16* buffer, const char16* format, const FormatArg* args, int32 argCount);

// The engine under both, over packed arguments.
void LogFormattedPacked(const char* sourceFile, int32 line, const NameValue* channelName, LogLevel level,
                        bool withContext, const char16* format, const FormatArg* args, int32 argCount);

// What a log site calls once its channel passes the message: the format is checked against
// the arguments' types when the site compiles (CheckedFormat). Out of line and cold, so that
// a site adds to its caller only the level test and the call.
template <class... Args>
[[gnu::noinline, gnu::cold]] void LogAtSite(const char* sourceFile, int32 line, const NameValue* channelName,
                                            LogLevel level, CheckedFormat<std::type_identity_t<Args>...> format,
                                            const Args&... args) {
  LogFormatted(sourceFile, line, channelName, level, format.Text(), args...);
}

// The sequence after a fatal report: OnFatalErrorWithoutDebugger without a debugger, a break
// into it with one, then the fatal tail. Never returns.
[[noreturn]] void RunFatalSequence();
// The kind the next fatal end without a kind of its own reports: 2 (a fatal message) unless a
// site that is about to end the process through a fatal message sets another (3 out of memory,
// 4 a hang).
void SetPendingFatalKind(int32 kind);

// The device that takes errors, warnings and control lines in place of the main log output;
// null when none is installed. Installing returns the previous one.
LogDevice* GetErrorWarningDevice();
LogDevice* SetErrorWarningDevice(LogDevice* device);

// Formats into a caller's buffer of 1024 units. Returns the units written, or -1 when the
// format is bad or the text does not fit (1024 units or more). The format is checked against
// the arguments' types when the caller compiles (CheckedFormat).
inline constexpr int32 kFixedFormatBufferUnits = 1024;
template <class... Args>
int32 FormatToFixedBuffer(char16* buffer, CheckedFormat<std::type_identity_t<Args>...> format,
                          const Args&... args) {
  const PackedFormatArgs<Args...> packed(args...);
  return FormatToFixedBufferPacked(buffer, format.Text(), packed.Data(), packed.Count());
}

template <class... Args>
void LogFormatted(const char* sourceFile, int32 line, const NameValue* channelName, LogLevel level,
                  const char16* format, const Args&... args) {
  const PackedFormatArgs<Args...> packed(args...);
  LogFormattedPacked(sourceFile, line, channelName, level, false, format, packed.Data(), packed.Count());
}

template <class... Args>
void LogFormattedWithContext(const char* sourceFile, int32 line, const NameValue* channelName,
                             LogLevel level, const char16* format, const Args&... args) {
  const PackedFormatArgs<Args...> packed(args...);
  LogFormattedPacked(sourceFile, line, channelName, level, true, format, packed.Data(), packed.Count());
}

}  // namespace keel

// A log site. A message the channel does not pass costs one byte compare and no call: its
// arguments are neither evaluated nor packed. The format must fit the arguments' types (a
// compile error otherwise; a format that is not a constant goes in as RuntimeFormat{text}). A
// site at the fatal level is a fatal site (below): it does not ask the channel.
#define KEEL_LOG(channel, messageLevel, ...)                                                  \
  do {                                                                                        \
    if ((messageLevel) == ::keel::kLogLevelFatal) {                                           \
      KEEL_LOG_FATAL(channel, __VA_ARGS__);                                                   \
    } else if (KEEL_UNLIKELY((channel).level >= (messageLevel))) {                            \
      ::keel::LogAtSite(__FILE__, __LINE__, &(channel).name, (messageLevel), __VA_ARGS__);    \
    }                                                                                         \
  } while (0)

// A fatal log site: the report, then the fatal sequence, which does not return. It does not
// test the channel: a level setting must not let the process carry on past a fatal error.
#define KEEL_LOG_FATAL(channel, ...)                                                  \
  do {                                                                                \
    ::keel::LogAtSite(__FILE__, __LINE__, &(channel).name, ::keel::kLogLevelFatal,    \
                      __VA_ARGS__);                                                   \
    ::keel::RunFatalSequence();                                                       \
  } while (0)
