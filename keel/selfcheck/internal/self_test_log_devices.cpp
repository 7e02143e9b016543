#include "keel/selfcheck/internal/self_test_log_devices.h"

#include "keel/base/lock.h"
#include "keel/config/ini_store.h"
#include "keel/diagnostics/main_log_output.h"
#include "keel/strings/compare_no_case.h"
#include "keel/strings/wide_string.h"

namespace keel::internal {

void SelfTestErrorDevice::Emit(const char16* text, LogLevel level, const NameValue* channelName) {
  SelfTestCase* test = currentTest.load(std::memory_order_acquire);
  if (test != nullptr && (level == kLogLevelError || level == kLogLevelWarning) &&
      test->MatchesExpectedError(WideString(text))) {
    level = kLogLevelVerbose;
  }
  LogDevice* target = forwardTo.load(std::memory_order_acquire);
  if (target == nullptr) target = &GetMainLogOutput();
  target->Emit(text, level, channelName);
}

uint8 LogLevelToEventKind(LogLevel level, const SelfTestCase& test,
                          const SelfTestLogSwitches& switches) {
  if (test.IgnoresLogLines()) return 0;
  if (level == kLogLevelWarning) {
    if (test.IgnoresLoggedWarnings() || switches.ignoreWarnings) return 0;
    if (!test.TreatsLoggedWarningsAsErrors() && !switches.warningsAsErrors) return 3;
    level = kLogLevelError;
  }
  if (level == kLogLevelError) return test.IgnoresLoggedErrors() || switches.ignoreErrors ? 0 : 2;
  return level;
}

SelfTestLogSwitches ReadSelfTestLogSwitches() {
  SelfTestLogSwitches switches;
  if (GlobalConfigStore == nullptr || GlobalIniFileNames[0].IsEmpty()) return switches;
  const WideString& file = GlobalIniFileNames[0];
  GlobalConfigStore->GetBool(kSelfTestSettingsSection, kIgnoreLoggedErrorsKey, &switches.ignoreErrors, file);
  GlobalConfigStore->GetBool(kSelfTestSettingsSection, kIgnoreLoggedWarningsKey, &switches.ignoreWarnings,
                             file);
  GlobalConfigStore->GetBool(kSelfTestSettingsSection, kLoggedWarningsAsErrorsKey, &switches.warningsAsErrors,
                             file);
  return switches;
}

namespace {

// The switches of the last test asked about; a different test reads them again.
struct FilterModeSwitches {
  Lock lock;
  const SelfTestCase* test = nullptr;
  SelfTestLogSwitches switches;
};

FilterModeSwitches& CachedSwitches() {
  static FilterModeSwitches cached;
  return cached;
}

SelfTestLogSwitches SwitchesFor(const SelfTestCase* test) {
  FilterModeSwitches& cached = CachedSwitches();
  {
    ScopedLock held(cached.lock);
    if (cached.test == test) return cached.switches;
  }
  // Read outside the lock: a read may log, and a logged line comes back here.
  const SelfTestLogSwitches switches = ReadSelfTestLogSwitches();
  ScopedLock held(cached.lock);
  cached.test = test;
  cached.switches = switches;
  return switches;
}

}  // namespace

void PrimeFilterModeSwitches(const SelfTestCase* test) {
  const SelfTestLogSwitches switches = ReadSelfTestLogSwitches();
  FilterModeSwitches& cached = CachedSwitches();
  ScopedLock held(cached.lock);
  cached.test = test;
  cached.switches = switches;
}

void SelfTestLogRouter::Emit(const char16* text, LogLevel level, const NameValue*) {
  if (level == kLogLevelControl) return;
  SelfTestCase* test = currentTest.load(std::memory_order_acquire);
  if (test == nullptr) return;
  // Each line is reported from here: this frame and the log path's frames above it are not
  // the test's code.
  constexpr int32 kStackDepth = 5;
  if (test->IgnoresLogLines() || level < kLogLevelError || level > kLogLevelDisplay) {
    constexpr int32 kPrefixUnits = static_cast<int32>(sizeof(kSelfTestInfoLinePrefix) / 2 - 1);
    if (StringCompareNoCaseN(text, kSelfTestInfoLinePrefix, kPrefixUnits) == 0) {
      test->AddInfoItem(WideString(text + kPrefixUnits));
    }
    return;
  }
  const WideString line(text);
  switch (FilterModeByMainConfigFlags(level, test)) {
    case 2:
      test->ReportFailure(line, kStackDepth);
      break;
    case 3:
      test->ReportWarning(line, kStackDepth);
      break;
    default:
      test->ReportInfo(line, kStackDepth);
      break;
  }
}

}  // namespace keel::internal

namespace keel {

uint8 FilterModeByMainConfigFlags(uint8 mode, const SelfTestCase* test) {
  if (test == nullptr) return mode;
  return internal::LogLevelToEventKind(mode, *test, internal::SwitchesFor(test));
}

}  // namespace keel
