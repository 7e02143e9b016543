#include "keel/selfcheck/internal/self_test_log_devices.h"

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

uint8 LogLevelToEventKind(LogLevel level, const SelfTestCase& test) {
  if (test.IgnoresLogLines()) return kSelfTestInfo;
  if (level == kLogLevelWarning) {
    if (test.IgnoresLoggedWarnings()) return kSelfTestInfo;
    if (!test.TreatsLoggedWarningsAsErrors()) return kSelfTestWarning;
    level = kLogLevelError;
  }
  if (level == kLogLevelError) {
    return test.IgnoresLoggedErrors() ? kSelfTestInfo : kSelfTestError;
  }
  return level;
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
  switch (LogLevelToEventKind(level, *test)) {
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
