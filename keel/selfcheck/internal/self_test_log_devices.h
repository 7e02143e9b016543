// The two log devices of a test capture: the error device that stands in for the process's
// error-and-warning device (turning expected errors into verbose lines), and the router on the
// main log output that makes logged errors, warnings and notes events of the running test.
#pragma once

#include <atomic>

#include "keel/diagnostics/log_device.h"
#include "keel/selfcheck/self_test_case.h"
#include "keel/selfcheck/self_test_registry.h"

namespace keel::internal {

class SelfTestErrorDevice final : public LogDevice {
 public:
  // Lines go on to forwardTo, or to the main log output when there is none (which is where
  // the line would have gone without a capture).
  void Emit(const char16* text, LogLevel level, const NameValue* channelName) override;

  std::atomic<SelfTestCase*> currentTest{nullptr};
  std::atomic<LogDevice*> forwardTo{nullptr};
};

// The configuration's switches for every test, read when a test starts.
struct SelfTestLogSwitches {
  bool ignoreErrors = false;
  bool ignoreWarnings = false;
  bool warningsAsErrors = false;
};

class SelfTestLogRouter final : public LogDevice {
 public:
  void Emit(const char16* text, LogLevel level, const NameValue* channelName) override;

  std::atomic<SelfTestCase*> currentTest{nullptr};
};

// The class a logged line of this level gets for the test: 0 info, 2 error, 3 warning; other
// levels are returned as they are. A switch applies to every test.
uint8 LogLevelToEventKind(LogLevel level, const SelfTestCase& test,
                          const SelfTestLogSwitches& switches);
// Reads the switches for test now, so that the lines of other threads need not read the
// configuration (a test starts).
void PrimeFilterModeSwitches(const SelfTestCase* test);

// The switches of the main configuration file's [SelfTests] section (each false when missing).
SelfTestLogSwitches ReadSelfTestLogSwitches();

}  // namespace keel::internal
