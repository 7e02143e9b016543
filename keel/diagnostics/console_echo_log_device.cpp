#include "keel/diagnostics/console_echo_log_device.h"

#include <cstdio>

#include "keel/diagnostics/internal/log_line_bytes.h"
#include "keel/diagnostics/main_log_output.h"
#include "keel/platform/command_line_switches.h"
#include "keel/platform/console_output.h"
#include "keel/platform/per_run_value.h"
#include "keel/strings/conversion_buffers.h"

namespace keel {
namespace {

constexpr const char* kPrefixSeparator = " | ";
// The longest line part printed in one call; longer lines are cut (a log line that long is
// itself a fault).
constexpr uint64 kMaxEchoBytes = 0x7FFFFFFF;

}  // namespace

ConsoleEchoLogDevice::ConsoleEchoLogDevice(const char16* prefix, LogDevice* chained,
                                           bool passToMainLog)
    : prefix_(prefix != nullptr ? prefix : u""), chained_(chained), passToMainLog_(passToMainLog) {}

bool ConsoleEchoLogDevice::IsEchoSuppressed() {
  // Decided once per run. A line logged before the host has set the command line cannot know
  // the switch, so it is echoed and the decision waits for the command line.
  static PerRunValue decision;
  return SwitchPresentInRun(decision, kNoConsoleEchoSwitch);
}

void ConsoleEchoLogDevice::Echo(const char16* text, LogLevel level, const NameValue* channelName) {
  const LogLevel shown =
      level == kLogLevelWarning && warningsAsErrors_.load(std::memory_order_relaxed) ? kLogLevelError : level;
  const LogLineBytes line(text, shown, channelName);
  if (line.Size() == 0) return;  // a long line without memory for its bytes
  const uint64 size = line.Size() < kMaxEchoBytes ? line.Size() : kMaxEchoBytes;
  if (prefix_.IsEmpty()) {
    ConsolePrint("%.*s", static_cast<int>(size), line.Data());
  } else {
    const Utf8ConversionBuffer prefix(prefix_.Chars(), prefix_.Len());
    ConsolePrint("%.*s%s%.*s", static_cast<int>(prefix.Length()), prefix.Data(), kPrefixSeparator,
                 static_cast<int>(size), line.Data());
  }
}

void ConsoleEchoLogDevice::Emit(const char16* text, LogLevel level, const NameValue* channelName) {
  if (text == nullptr) text = u"";
  const bool echoed = level >= kLogLevelError && level <= kLogLevelDisplay;
  if (echoed && !IsEchoSuppressed()) Echo(text, level, channelName);
  if (passToMainLog_) GetMainLogOutput().Emit(text, level, channelName);
  if (chained_ != nullptr) chained_->Emit(text, level, channelName);
  if (echoed) std::fflush(stdout);
}

void ConsoleEchoLogDevice::Flush() {
  if (passToMainLog_) GetMainLogOutput().Flush();
  if (chained_ != nullptr) chained_->Flush();
}

}  // namespace keel
