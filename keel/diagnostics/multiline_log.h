// Logging a block of text one log line per text line, under a header, and the calling
// thread's stack written to the log the same way.
#pragma once

#include "keel/base/log_level.h"
#include "keel/base/name_value.h"
#include "keel/base/types.h"

namespace keel {

// Lines longer than this are logged as consecutive pieces of this many units.
inline constexpr int32 kMultilinePieceUnits = 1023;

// Logs the header, an empty line, then each line of text (split at CR, LF or CR LF) at the
// level; lines of a back trace (starting "0x") are indented. A null or empty channel name
// sends everything to the debugger output instead. With -FramedLogText and -unattended on the
// command line the block is framed by an opening and a closing line.
void LogMultilineText(const NameValue* channelName, const char* sourceFile, int32 line,
                      const char16* header, const char16* text, LogLevel level);

// Logs the calling thread's stack under the header on AssertionLog, then flushes the main log.
void DumpStackToLog(const char16* header, LogLevel level);
// The same under a fixed header.
void DumpStackToLogDefault(LogLevel level);

}  // namespace keel
