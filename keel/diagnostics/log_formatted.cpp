#include "keel/diagnostics/log_formatted.h"

#include <cstdio>

namespace keel {
namespace {

// Copies UTF-16 text into 8-bit text, '?' for every unit outside ASCII, always terminated.
void NarrowForOutput(const char16* text, char* out, int32 capacity) {
  int32 length = 0;
  if (text != nullptr) {
    for (; text[length] != 0 && length < capacity - 1; ++length) {
      out[length] = text[length] < 0x80 ? static_cast<char>(text[length]) : '?';
    }
  }
  out[length] = '\0';
}

}  // namespace

// This first form writes the format text itself, without its arguments, to standard error;
// the formatting engine and the log devices replace it without a change at the call sites.
// It allocates nothing, so the allocators' own reports can use it.
void LogFormatted(const char* sourceFile, int32 line, LogChannel* channel, LogLevel level,
                  const char16* format, ...) {
  char name[64];
  char text[1024];
  NarrowForOutput(channel != nullptr ? channel->name : nullptr, name, sizeof(name));
  NarrowForOutput(format, text, sizeof(text));
  std::fprintf(stderr, "%s(%d): %s: level %u: %s\n", sourceFile != nullptr ? sourceFile : "?",
               line, name, static_cast<unsigned>(level), text);
  // Until the fatal report takes over, a fatal message ends the process here as well.
  if (level == 1) RunFatalSequence();
}

}  // namespace keel
