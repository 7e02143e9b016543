// LogFormatted, the one call through which log sites write a message, and the log-site macros
// that test the channel first and run the fatal sequence after a fatal message.
#pragma once

#include "keel/diagnostics/fatal_error.h"
#include "keel/diagnostics/log_channel.h"
#include "keel/platform/types.h"

namespace keel {

// Formats a printf-style UTF-16 message and routes it by level. The caller has already tested
// the channel (levels above 1). For level 1 the caller runs RunFatalSequence() afterwards;
// KEEL_LOG_FATAL does both.
void LogFormatted(const char* sourceFile, int32 line, LogChannel* channel, LogLevel level,
                  const char16* format, ...);

}  // namespace keel

// A log site: nothing is formatted unless the channel passes the level.
#define KEEL_LOG(channel, messageLevel, ...)                                              \
  do {                                                                                    \
    if ((channel).Passes(messageLevel))                                                   \
      ::keel::LogFormatted(__FILE__, __LINE__, &(channel), (messageLevel), __VA_ARGS__);  \
  } while (0)

// A fatal log site: the message, then the fatal sequence, which does not return.
#define KEEL_LOG_FATAL(channel, ...)                                 \
  do {                                                               \
    ::keel::LogFormatted(__FILE__, __LINE__, &(channel), 1, __VA_ARGS__); \
    ::keel::RunFatalSequence();                                      \
  } while (0)
