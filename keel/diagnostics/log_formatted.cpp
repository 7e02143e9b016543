#include "keel/diagnostics/log_formatted.h"

#include <cstdarg>
#include <cstdio>

#include "keel/platform/wide_format.h"
#include "keel/strings/text_conversion.h"

namespace keel {
namespace {

constexpr int32 kTextUnits = 1024;

int32 UnitCount(const char16* text) {
  int32 count = 0;
  if (text != nullptr) {
    while (text[count] != 0) ++count;
  }
  return count;
}

// UTF-8 of the first `count` units, cut where the buffer ends; always terminated.
void ToUtf8(const char16* text, int32 count, char8* out, int32 capacity) {
  char8* cursor = out;
  if (text != nullptr) Utf16ToUtf8(&cursor, capacity - 1, text, count);
  *cursor = '\0';
}

}  // namespace

// This first form formats into a buffer on the stack (a longer text is cut) and writes the
// line to standard error; the log devices replace it without a change at the call sites. It
// allocates nothing, so the allocators' own reports can use it.
void LogFormatted(const char* sourceFile, int32 line, LogChannel* channel, LogLevel level,
                  const char16* format, ...) {
  char16 text[kTextUnits];
  va_list args;
  va_start(args, format);
  int32 length = WideFormatV(text, kTextUnits, format, args);
  va_end(args);
  const char16* shown = text;
  if (length < 0) {
    // A bad format is still worth seeing: the format text itself.
    shown = format;
    length = UnitCount(format);
  }
  if (length > kTextUnits - 1) length = kTextUnits - 1;

  char8 name[64];
  char8 message[kTextUnits * 3 + 1];
  const char16* channelName = channel != nullptr ? channel->name : nullptr;
  ToUtf8(channelName, UnitCount(channelName), name, sizeof(name));
  ToUtf8(shown, length, message, sizeof(message));
  std::fprintf(stderr, "%s(%d): %s: level %u: %s\n", sourceFile != nullptr ? sourceFile : "?",
               line, name, static_cast<unsigned>(level), message);
  // Until the fatal report takes over, a fatal message ends the process here as well.
  if (level == 1) RunFatalSequence();
}

}  // namespace keel
