/*
 * Writes to standard output and reads answers and lines from standard input, converting between
 * UTF-16 and the console's UTF-8. Two process-wide flags steer ConsoleYesNoPrompt: the first,
 * together with a terminal test, decides whether the question is asked, the second whether it is
 * answered without reading.
 */
#include "keel/platform/console_output.h"

#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "keel/base/internal/c_locale.h"
#include "keel/base/text_conversion.h"
#include "keel/base/text_functions.h"
#include "keel/platform/run_time_switches.h"
#include "keel/strings/conversion_buffers.h"

namespace keel {
namespace {

// Relaxed access is enough for both flags, since no other data is published through them.
std::atomic<bool> g_consoleProgram{false};
std::atomic<bool> g_automaticAnswers{false};

constexpr const char* kQuestionFormat = "%s";
constexpr const char* kPromptText = " [y/n] ";
constexpr const char* kAutomaticAnswerText = "y (automatic)\n";
constexpr int32 kAnswerBytes = 256;

}  // namespace

int32 ConsolePrint(const char* format, ...) {
  // uselocale changes the calling thread only, so other threads keep their locale while this one
  // prints.
  const locale_t previous = uselocale(CLocale());
  va_list args;
  va_start(args, format);
  const int result = std::vprintf(format, args);
  va_end(args);
  uselocale(previous);
  return result;
}

void ConsolePrintText(const char16* text) {
  if (text == nullptr) return;
  // The terminator is left out, because fwrite goes by length and would print it.
  const Utf8ConversionBuffer utf8(text, static_cast<int32>(TextLength(text)));
  std::fwrite(utf8.Data(), 1, static_cast<size_t>(utf8.Length()), stdout);
}

void SetConsoleProgram(bool isConsoleProgram) {
  g_consoleProgram.store(isConsoleProgram, std::memory_order_relaxed);
}

void SetConsoleAutomaticAnswers(bool automatic) {
  g_automaticAnswers.store(automatic, std::memory_order_relaxed);
}

bool ConsoleYesNoPrompt(const char16* question) {
  if (!g_consoleProgram.load(std::memory_order_relaxed) && isatty(STDIN_FILENO) == 0) {
    return true;
  }
  const char16* text = question != nullptr ? question : u"";
  // With its terminator, so that the UTF-8 form is terminated too.
  const Utf8ConversionBuffer utf8(text, static_cast<int32>(TextLength(text) + 1));
  ConsolePrint(kQuestionFormat, utf8.Data());
  ConsolePrint("%s", kPromptText);
  if (g_automaticAnswers.load(std::memory_order_relaxed) || IsNonInteractiveRun()) {
    ConsolePrint("%s", kAutomaticAnswerText);
    std::fflush(stdout);
    return true;
  }
  // The prompt has no line break at its end, so without the flush it could stay in the buffer
  // while the program waits.
  std::fflush(stdout);
  char answer[kAnswerBytes];
  // Takes up to 255 bytes; the rest of a longer line stays for the next read.
  if (std::fgets(answer, kAnswerBytes, stdin) == nullptr) return false;
  return answer[0] == 'y' || answer[0] == 'Y';
}

bool IsConsoleInputTerminal() { return isatty(STDIN_FILENO) != 0; }

bool ConsoleReadLine(WideString& line) {
  line.Clear();
  char* buffer = nullptr;
  size_t capacity = 0;
  const ssize_t read = getline(&buffer, &capacity, stdin);
  if (read < 0) {
    // getline may have allocated the buffer even when it fails.
    std::free(buffer);
    return false;
  }
  size_t length = static_cast<size_t>(read);
  // '\n' goes before '\r', so "ok\r\n" becomes "ok".
  if (length > 0 && buffer[length - 1] == '\n') --length;
  if (length > 0 && buffer[length - 1] == '\r') --length;
  if (length > static_cast<size_t>(kConsoleLineBytes)) length = static_cast<size_t>(kConsoleLineBytes);
  const auto* bytes = reinterpret_cast<const uint8*>(buffer);
  const auto byteCount = static_cast<int32>(length);
  int32 units = 0;
  // The first pass counts the units, so that the string has its full size before the second fills
  // it.
  Utf8ToUtf16Length(&units, 0x7fffffff, bytes, byteCount);
  // An empty line skips this and still returns true, unlike the end of input.
  if (units > 0) {
    line = WideString(units, u' ');
    char16* cursor = line.Data();
    Utf8ToUtf16(&cursor, units, bytes, byteCount);
  }
  std::free(buffer);
  return true;
}

const char16* PromptModeText() {
  return g_consoleProgram.load(std::memory_order_relaxed) ? u"console" : u"no console";
}

}  // namespace keel
