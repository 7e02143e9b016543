#include "keel/selfcheck/internal/self_test_log_devices.h"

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
  if (test.IgnoresLogLines()) return kSelfTestInfo;
  if (level == kLogLevelWarning) {
    if (test.IgnoresLoggedWarnings() || switches.ignoreWarnings) return kSelfTestInfo;
    if (!test.TreatsLoggedWarningsAsErrors() && !switches.warningsAsErrors) return kSelfTestWarning;
    level = kLogLevelError;
  }
  if (level == kLogLevelError) {
    return test.IgnoresLoggedErrors() || switches.ignoreErrors ? kSelfTestInfo : kSelfTestError;
  }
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

void SelfTestLogRouter::SetSwitches(const SelfTestLogSwitches& switches) {
  ignoreErrors_.store(switches.ignoreErrors, std::memory_order_relaxed);
  ignoreWarnings_.store(switches.ignoreWarnings, std::memory_order_relaxed);
  warningsAsErrors_.store(switches.warningsAsErrors, std::memory_order_relaxed);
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
  SelfTestLogSwitches switches;
  switches.ignoreErrors = ignoreErrors_.load(std::memory_order_relaxed);
  switches.ignoreWarnings = ignoreWarnings_.load(std::memory_order_relaxed);
  switches.warningsAsErrors = warningsAsErrors_.load(std::memory_order_relaxed);
  switch (LogLevelToEventKind(level, *test, switches)) {
    case kSelfTestError:
      test->ReportFailure(line, kStackDepth);
      break;
    case kSelfTestWarning:
      test->ReportWarning(line, kStackDepth);
      break;
    default:
      test->ReportInfo(line, kStackDepth);
      break;
  }
}

}  // namespace keel::internal
