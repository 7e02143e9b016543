/*
 * Answers process-wide questions from the command line, the main settings and a group of atomics.
 * Switches that govern threads and unattended runs are read once and the answer kept: for the
 * process through DecideOnce, or for a run through a PerRunValue. CanUseBackgroundThreads combines
 * two such answers with the machine's processor count. The sample probability is loaded at the
 * first draw and again whenever LoadSampleProbability is called, while the remaining settings are
 * simple stores and loads.
 */
#include "keel/platform/run_time_switches.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "keel/base/character_class.h"
#include "keel/base/check.h"
#include "keel/base/debugger.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/base/random15.h"
#include "keel/base/text_to_number.h"
#include "keel/base/thread_id.h"
#include "keel/platform/command_line_switches.h"
#include "keel/platform/main_settings_reader.h"
#include "keel/platform/per_run_value.h"

namespace keel {
namespace {

constexpr const char16* kNoThreadsSwitch = u"nothreading";
constexpr const char16* kNoBackgroundThreadsSwitch = u"nobackgroundthreads";
constexpr const char16* kNoThreadPoolSwitch = u"nothreadpool";
constexpr const char16* kNumberedNamePrefix = u"instance";
// Must equal the length of kNumberedNamePrefix, since the parser indexes the prefix up to this
// count and starts reading digits there.
constexpr int32 kNumberedNamePrefixLength = 8;

constexpr const char16* kUnattendedSwitch = u"unattended";
constexpr const char16* kSystemSection = u"Core.System";
constexpr const char16* kSamplePercentKey = u"SamplePercent";
constexpr const char16* kConfiguredFlagKey = u"ConfiguredFlag";
constexpr const char16* kNoLogErrorsSwitch = u"nologerrors";
constexpr const char16* kErrorReportCountSwitch = u"errorreportcount";
constexpr const char16* kReportErrorsSwitch = u"reporterrors";
constexpr const char16* kSamplePercentSwitch = u"samplepercent";

// The switch gives a percentage; probabilities of 1 and more are 1.
constexpr float kSamplePercentScale = 0.01f;
constexpr float kSampleProbabilityLimit = 1.0f;
constexpr float kSampleProbabilityCap = 1.0f;
constexpr float kSampleRandomScale = 1.0f / 32768.0f;

std::atomic<float> g_sampleProbability{1.0f};
std::atomic<bool> g_sampleProbabilityLoaded{false};

// Taken at the first call after the command line is set, once for the process (threads that
// a run made under one answer may outlive it): -1 until then, else whether the switch was
// present.
std::atomic<int8> g_noThreadsDecision{-1};
// Taken at the first call of each run after its command line is set.
PerRunValue g_unattendedDecision;
PerRunValue g_noBackgroundThreadsDecision;
std::atomic<int32> g_workerThreadMaximum{26};
std::atomic<uint64> g_optionalSetting{0};
std::atomic<int32> g_plainSetting{0};
std::atomic<int32> g_testRuns{0};
std::atomic<bool> g_errorsUnderDebugger{false};
std::atomic<bool> g_errorReportHandOff{false};
std::atomic<bool> g_configuredFlag{false};
std::atomic<int32> g_reportMode{0};

// The marker sits just above the 32 value bits, so one atomic word carries both and a reader
// cannot see the marker without its value.
constexpr uint64 kOptionalSettingIsSet = uint64{1} << 32;

// The processors the machine has online, whatever this process may run on.
int32 MachineProcessorCount() {
  // sysconf answers -1 when it cannot tell; that counts as one processor.
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int32>(online) : 1;
}

// The answer of test (given the command line), decided at the first call after the command
// line is set; false until then.
template <typename Test>
bool DecideOnce(std::atomic<int8>* decision, Test test) {
  int8 state = decision->load(std::memory_order_acquire);
  if (state >= 0) return state != 0;
  const char16* commandLine = CurrentCommandLine();
  // Nothing is stored here, so a call made too early does not fix the answer and a later one can
  // still decide.
  if (commandLine == nullptr) return false;
  const int8 present = test(commandLine) ? 1 : 0;
  // Of two first calls racing, the one that stores first decides for both.
  if (decision->compare_exchange_strong(state, present, std::memory_order_acq_rel)) {
    return present != 0;
  }
  // The failed exchange has loaded the winner's answer into state.
  return state != 0;
}


}  // namespace

// The negation turns DecideOnce's false for a command line not yet set into true, so threads are
// allowed until the switch has been read.
bool IsMultithreadingEnabled() {
  return !DecideOnce(&g_noThreadsDecision, [](const char16* commandLine) {
    return CommandLineHasSwitch(commandLine, kNoThreadsSwitch);
  });
}

bool IsNonInteractiveRun() {
  // An open test run answers by itself, without consulting the switch or taking the run's decision
  // about it.
  return g_testRuns.load(std::memory_order_acquire) > 0 ||
         SwitchPresentInRun(g_unattendedDecision, kUnattendedSwitch);
}

void BeginNonInteractiveTestRun() { g_testRuns.fetch_add(1, std::memory_order_acq_rel); }

void EndNonInteractiveTestRun() {
  // fetch_sub returns the count before the subtraction, so 0 there means an end without a begin.
  const int32 before = g_testRuns.fetch_sub(1, std::memory_order_acq_rel);
  KEEL_CHECK_MSG(before > 0, "a test run ended that had not begun");
}

bool HasEitherOfTwoSwitches() {
  return DecideForRun(g_noBackgroundThreadsDecision, [](const char16* commandLine) {
    return CommandLineHasSwitch(commandLine, kNoBackgroundThreadsSwitch) ||
           CommandLineHasSwitch(commandLine, kNoThreadPoolSwitch);
  });
}

bool CanUseBackgroundThreads() {
  if (HasEitherOfTwoSwitches()) return false;
  if (MachineProcessorCount() < 2) return false;
  // Asked last, so the decision that lasts for the whole process is not taken here when an earlier
  // test has already said no.
  return IsMultithreadingEnabled();
}

// With the maximum at 26, 8 processors give 7, 64 give 26, and a single one gives 0, which is
// raised to 1.
int32 WorkerThreadLimit() {
  const int32 limit = std::min(ProcessorCount() - 1, WorkerThreadMaximum());
  return std::max(limit, 1);
}

void SetWorkerThreadMaximum(int32 maximum) {
  g_workerThreadMaximum.store(maximum, std::memory_order_relaxed);
}

int32 WorkerThreadMaximum() { return g_workerThreadMaximum.load(std::memory_order_relaxed); }

float LoadSampleProbability() {
  // Starts from the stored probability, so a load that finds neither source leaves it as it was.
  float probability = g_sampleProbability.load(std::memory_order_relaxed);
  double configured = 100.0;
  float percent = 100.0f;
  const char16* commandLine = CurrentCommandLine();
  MainSettingsReader* reader = GetMainSettingsReader();
  if (reader != nullptr && reader->GetDouble(kSystemSection, kSamplePercentKey, &configured)) {
    probability = static_cast<float>(configured) * kSamplePercentScale;
  } else if (commandLine != nullptr &&
             CommandLineSwitchValue(commandLine, kSamplePercentSwitch, &percent)) {
    probability = percent * kSamplePercentScale;
  }
  // Written as a negated comparison so that NaN, for which every comparison is false, also ends at
  // 1. A switch value of 250 becomes 2.5 and is capped to 1.
  if (!(probability < kSampleProbabilityLimit)) probability = kSampleProbabilityCap;
  g_sampleProbability.store(probability, std::memory_order_relaxed);
  // Stored after the probability, with release order: a thread that sees the flag set in
  // RandomSampleHit also sees the loaded value.
  g_sampleProbabilityLoaded.store(true, std::memory_order_release);
  return probability;
}

bool RandomSampleHit() {
  const float probability = g_sampleProbabilityLoaded.load(std::memory_order_acquire)
                                ? g_sampleProbability.load(std::memory_order_relaxed)
                                : LoadSampleProbability();
  // r runs from 0 to 32767, so r / 32768 stays below 1: probability 1 hits on every draw, and 0 on
  // none because the comparison is strict. At 0.5 the hits are r = 0 to 16383.
  const int32 r = Random15() & 0x7FFF;
  return probability > static_cast<float>(r) * kSampleRandomScale;
}

uint64 SetOptionalSetting(int32 value) {
  // Going through uint32 keeps a negative value out of the upper half: -1 is stored as
  // 0x1FFFFFFFF, not as 64 set bits.
  const uint64 word = kOptionalSettingIsSet | static_cast<uint32>(value);
  return g_optionalSetting.exchange(word, std::memory_order_acq_rel);
}

OptionalSetting GetOptionalSetting() {
  const uint64 word = g_optionalSetting.load(std::memory_order_acquire);
  return {static_cast<uint32>(word), (word & kOptionalSettingIsSet) != 0};
}

void SetPlainSetting(int32 value) { g_plainSetting.store(value, std::memory_order_relaxed); }

int32 GetPlainSetting() { return g_plainSetting.load(std::memory_order_relaxed); }

void LogErrorUnlessSuppressed(const char16* text) {
  if (IsDebuggerPresent() && !g_errorsUnderDebugger.load(std::memory_order_relaxed)) return;
  const char16* commandLine = CurrentCommandLine();
  if (commandLine != nullptr && CommandLineHasSwitch(commandLine, kNoLogErrorsSwitch)) return;
  if (!g_errorReportHandOff.load(std::memory_order_relaxed)) {
    // The text is passed as an argument to a fixed format, so a percent sign in it is printed and
    // not interpreted.
    KEEL_LOG(PlatformLog, kLogLevelError, u"%s", text != nullptr ? text : u"");
    return;
  }
  // Stays 0 when the switch is absent, which keeps the line below from being logged.
  int32 count = 0;
  if (commandLine != nullptr) CommandLineSwitchValue(commandLine, kErrorReportCountSwitch, &count);
  if (IsNonInteractiveRun() && count != 0 && commandLine != nullptr &&
      CommandLineHasSwitch(commandLine, kReportErrorsSwitch)) {
    KEEL_LOG(PlatformLog, kLogLevelError, u"An error was handed on to the error report.");
  }
}

void SetErrorsUnderDebugger(bool log) { g_errorsUnderDebugger.store(log, std::memory_order_relaxed); }

void SetErrorReportHandOff(bool handOff) {
  g_errorReportHandOff.store(handOff, std::memory_order_relaxed);
}

bool ReadFlagSetting() {
  MainSettingsReader* reader = GetMainSettingsReader();
  KEEL_CHECK_MSG(reader != nullptr, "the configured flag is read before the configuration");
  bool value = false;
  // The result tells whether the key was found, not what it holds: a key set to false returns true
  // and stores false.
  if (!reader->GetBool(kSystemSection, kConfiguredFlagKey, &value)) return false;
  g_configuredFlag.store(value, std::memory_order_relaxed);
  return true;
}

bool ConfiguredFlag() { return g_configuredFlag.load(std::memory_order_relaxed); }

void SetReportMode(int32 mode) { g_reportMode.store(mode, std::memory_order_relaxed); }

int32 ReportMode() { return g_reportMode.load(std::memory_order_relaxed); }

bool ModeAllows(int32 objectMode) {
  const int32 mode = ReportMode();
  // A report mode outside 1 and 2 allows nothing, so mode 3 refuses even an object of mode 2.
  return objectMode == 2 ? mode == 2 : mode == 1 || mode == 2;
}

int32 ParseNumberAfterPrefix(const char16* source) {
  if (source == nullptr) return -1;
  for (int32 i = 0; i < kNumberedNamePrefixLength; ++i) {
    if (source[i] == 0 || ToLowerAscii(source[i]) != kNumberedNamePrefix[i]) return -1;
  }
  const char16* digits = source + kNumberedNamePrefixLength;
  if (!IsDigit(digits[0])) return -1;
  const char16* after = digits;
  while (IsDigit(*after)) ++after;
  // Digits must be followed by something: "instance12/" gives 12, but "instance12" gives -1, as
  // the name may have been cut within its number.
  if (*after == 0) return -1;
  return TextToInt32(digits);
}

}  // namespace keel
