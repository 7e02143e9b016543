// ConsoleEchoLogDevice: a log device that shows errors, warnings and display lines on standard
// output as they are logged, for a program run from a terminal, and hands every line on.
#pragma once

#include <atomic>

#include "keel/base/types.h"
#include "keel/diagnostics/log_device.h"
#include "keel/strings/wide_string.h"

namespace keel {

// The switch that keeps every such device from echoing; read once, from the first command line
// set (until then lines are echoed).
inline constexpr const char16* kNoConsoleEchoSwitch = u"NoConsoleEcho";

// Installed as the error-and-warning device (SetErrorWarningDevice), it sees the lines the main
// log output would otherwise take, so it passes them to the main log output itself, and to the
// device chained behind it. Lines of levels 2, 3 and 4 are echoed as
// "<prefix> | <channel>: <Error|Warning>: <text>" ("<prefix> | " only with a prefix); lines of
// other levels are only handed on. Safe to use from any thread: each line is one write.
class ConsoleEchoLogDevice final : public LogDevice {
 public:
  // prefix may be null; chained (not owned) may be null. Without passToMainLog the device
  // hands lines only to the chained device: so it must be built when it is attached to the
  // main log output itself (MainLogOutput::AddDevice), which would otherwise get its own lines
  // back.
  explicit ConsoleEchoLogDevice(const char16* prefix = nullptr, LogDevice* chained = nullptr,
                                bool passToMainLog = true);

  void Emit(const char16* text, LogLevel level, const NameValue* channelName) override;
  // Flushes where the lines are handed (standard output is flushed after every echoed line).
  void Flush() override;

  // Set: warnings are echoed as errors. The lines handed on keep their level.
  void SetWarningsAsErrors(bool on) { warningsAsErrors_.store(on, std::memory_order_relaxed); }

  // Whether the command line forbids echoing: false while no command line is set, then fixed
  // by the first one of each run.
  static bool IsEchoSuppressed();

 private:
  void Echo(const char16* text, LogLevel level, const NameValue* channelName);

  WideString prefix_;
  LogDevice* chained_;
  bool passToMainLog_;
  std::atomic<bool> warningsAsErrors_{false};
};

}  // namespace keel
