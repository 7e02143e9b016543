/*
 * Keeps self-tests by name and runs them one at a time inside a log capture. A run by name goes
 * from RunTestByName through BeginTestCapture and StartTest, and leaves the capture open so that
 * UpdateSteps and UpdateTargetedCommands can drive whatever the test queued. FinishTest then
 * decides the result, and EndTestCapture puts the log devices back. RunFilteredTests repeats that
 * sequence for each gathered variant but has no update phase, so queueing is refused there. The
 * methods share the current test, its parameters and start time, and requestedFlags, which both
 * selects tests and decides whether steps may be queued.
 */
#include "keel/selfcheck/self_test_registry.h"

#include <utility>

#include "keel/base/check.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/base/native_thread.h"
#include "keel/base/performance_counter.h"
#include "keel/config/config_words.h"
#include "keel/config/ini_store.h"
#include "keel/diagnostics/command_line.h"
#include "keel/diagnostics/main_log_output.h"
#include "keel/diagnostics/run_modes.h"
#include "keel/platform/base_directory.h"
#include "keel/platform/module_loader.h"
#include "keel/platform/run_time_switches.h"
#include "keel/selfcheck/internal/self_test_log_devices.h"
#include "keel/strings/compare_no_case.h"
#include "keel/strings/string_format.h"

namespace keel {
namespace {

// Raised after the capture devices are installed and lowered before they are removed. The release
// stores pair with the acquire load in SelfTestCaptureActive, so a thread that sees true also sees
// the installation.
std::atomic<bool> g_captureActive{false};
// Static storage is zeroed before any code runs, so both flags start as false without an
// initializer.
std::atomic<bool> g_runBlocked[kSelfTestRunBlockCount];
std::atomic<uint8> g_auxFlag{0};

// Gathering one test, or a whole filtered run, that takes longer is reported as slow.
constexpr double kSlowGatherSeconds = 1.0;
constexpr double kSlowRunSeconds = 60.0;

// A function-local static is constructed on first use, so the name can be set or read even from
// the initializer of another static object.
WideString& ExclusionScopeNameStorage() {
  static WideString name;
  return name;
}

// The name part of a command text: the text before the first parameter delimiter.
WideString CommandName(const WideString& commandText, WideString* parameters) {
  WideString name;
  WideString rest;
  if (commandText.SplitAtDelimiter(WideString(kParameterDelimiter), &name, &rest,
                                   CaseMode::Sensitive)) {
    // The output is written only when a delimiter is found; for a bare name it keeps its old
    // content, so a caller that reuses a string has to clear it first.
    if (parameters != nullptr) *parameters = std::move(rest);
    return name;
  }
  return commandText;
}

// Exclusions are looked up by text without delimiters, so the keys of the exclusion map must not
// contain any either.
WideString WithoutDelimiters(const WideString& text) {
  return text.Replace(kParameterDelimiter, u"", CaseMode::Sensitive);
}

}  // namespace

bool SelfTestCaptureActive() { return g_captureActive.load(std::memory_order_acquire); }

void SetSelfTestRunBlocked(int32 which, bool blocked) {
  KEEL_CHECKF(which >= 0 && which < kSelfTestRunBlockCount, "self-test run block %d does not exist", which);
  g_runBlocked[which].store(blocked, std::memory_order_release);
}

bool IsSelfTestRunBlocked() {
  for (const std::atomic<bool>& blocked : g_runBlocked) {
    if (blocked.load(std::memory_order_acquire)) return true;
  }
  return false;
}

void SetSelfTestAuxFlag() { g_auxFlag.store(1, std::memory_order_release); }
bool IsSelfTestAuxFlagSet() { return g_auxFlag.load(std::memory_order_acquire) != 0; }
void ClearSelfTestAuxFlag() { g_auxFlag.store(0, std::memory_order_release); }

bool IsSelfTestNonInteractiveRun() { return SelfTestCaptureActive() || IsNonInteractiveRun(); }

WideString GetExclusionScopeName() { return ExclusionScopeNameStorage(); }

void SetExclusionScopeName(WideString&& name) { ExclusionScopeNameStorage() = std::move(name); }

// Static objects are destroyed in the reverse order of their completed construction. A static test
// that registers from its constructor completes after this object, so it is destroyed first and
// can still unregister itself.
SelfTestRegistry& SelfTestRegistry::Get() {
  static SelfTestRegistry registry;
  return registry;
}

Lock& SelfTestRegistry::ResultsLock() {
  static Lock lock;
  return lock;
}

SelfTestRegistry::SelfTestRegistry()
    : logRouter_(new internal::SelfTestLogRouter()),
      errorDevice_(new internal::SelfTestErrorDevice()) {}

SelfTestRegistry::~SelfTestRegistry() {
  errorDevice_->currentTest.store(nullptr, std::memory_order_release);
  delete errorDevice_;
  delete logRouter_;
}

namespace {

// Every value of the key in the main configuration file's self-test section, in file order.
void ReadSelfTestList(const char16* key, GrowableArray<WideString>* out) {
  // Without a configuration store or a main file name the output stays as it was, which callers
  // with an empty array see as an empty list.
  if (GlobalConfigStore == nullptr || GlobalIniFileNames[0].IsEmpty()) return;
  GlobalConfigStore->GetArray(kSelfTestSettingsSection, key, out, GlobalIniFileNames[0]);
}

}  // namespace

void SelfTestRegistry::LoadConfiguredModules() {
  // The mask keeps bits 24 to 29. Flags of 0x01000000 return here, while 0x03000000 also has bit
  // 25 set and goes on to load; bits outside the mask make no difference.
  if ((requestedFlags & 0x3f000000) == kSelfTestFilterDefault) return;
  const char16* const keys[] = {kSelfTestModulesKey, kSelfTestExtraModulesKey};
  const int32 keyCount = ModeFlagA() != 0 ? 2 : 1;
  GrowableArray<WideString> names;
  for (int32 k = 0; k < keyCount; ++k) {
    names.Clear();
    ReadSelfTestList(keys[k], &names);
    for (const WideString& name : names) {
      if (name.IsEmpty() || WideString::Equals(name, WideString(kNoneWord), true)) {
        KEEL_LOG(SelfTestLog, kLogLevelWarning, u"The self-test module entry \"%s\" names no module", name.Chars());
        continue;
      }
      if (IsModuleLoaded(name)) continue;
      KEEL_LOG(SelfTestLog, kLogLevelLog, u"Loading the self-test module %s", name.Chars());
      LoadModule(name);
    }
  }
}

bool SelfTestRegistry::IsContentPathTestable(const WideString& path) {
  // Once the list holds a folder it is not read again, so later changes to the configuration have
  // no effect on this registry.
  if (testFolderNames_.Count() == 0) ReadSelfTestList(kSelfTestFoldersKey, &testFolderNames_);
  for (const WideString& folder : testFolderNames_) {
    // The slashes on both sides make only whole folder names match: for the folder "Tests",
    // "/Game/Tests/Map" is accepted and "/Game/MyTests/Map" is not.
    WideString pattern(u"/");
    pattern.AppendUnits(folder.Chars(), folder.Len());
    pattern.AppendChar(u'/');
    if (path.Contains(pattern, CaseMode::Insensitive)) return true;
  }
  if (acceptAllPaths) return true;
  WideString base = GetBaseDirectory();
  // With the trailing slash removed, a path that names the base directory itself also counts as
  // inside it.
  if (base.EndsWith(u"/", CaseMode::Sensitive)) base.LeftInPlace(base.Len() - 1);
  return !path.StartsWith(base, CaseMode::Insensitive);
}

void SelfTestRegistry::ForwardToHandler(const WideString& name, const WideString& parameters, int32 value) {
  if (handler_.IsBound()) {
    handler_.GetInstance()->ExecuteIfSafe(name, parameters, value);
    return;
  }
  KEEL_LOG(SelfTestLog, kLogLevelWarning, u"No self-test handler is installed for %s", name.Chars());
}

// The first registration of a name wins. The map holds a plain pointer and the registry never
// deletes the test, so the object has to outlive its entry.
bool SelfTestRegistry::RegisterTest(const WideString& name, SelfTestCase* test) {
  if (tests_.Contains(name)) return false;
  tests_.Add(name, test);
  return true;
}

bool SelfTestRegistry::UnregisterTest(const WideString& name) { return tests_.Remove(name) == 1; }

// Comparing the pointer protects the owner of a name: a second test whose registration was refused
// can call this on its way out without removing the first test's entry.
bool SelfTestRegistry::UnregisterTest(const WideString& name, const SelfTestCase* test) {
  SelfTestCase* const* found = tests_.Find(name);
  if (found == nullptr || *found != test) return false;
  return tests_.Remove(name) == 1;
}

bool SelfTestRegistry::ContainsTest(const WideString& name) const { return tests_.Contains(name); }

SelfTestCase* SelfTestRegistry::FindTest(const WideString& name) const {
  SelfTestCase* const* found = tests_.Find(name);
  return found != nullptr ? *found : nullptr;
}

// Appends to out without clearing it. The parameter texts decide how many variants there are, and
// the display names are matched to them by index. An empty parameter text stands for the plain
// test, which needs no display name of its own. The joined testName is later passed to
// RunTestByName as a command text, so kTestNameJoinFormat has to produce something that
// CommandName can split again.
void SelfTestRegistry::GenerateTestInfos(SelfTestCase* test, GrowableArray<SelfTestInfo>& out) {
  GrowableArray<WideString> displayNames;
  GrowableArray<WideString> parameterTexts;
  test->GetTests(displayNames, parameterTexts);
  const WideString displayName = test->GetDisplayName();
  for (int32 i = 0; i < parameterTexts.Count(); ++i) {
    const WideString& parameters = parameterTexts[i];
    SelfTestInfo& info = *new (out) SelfTestInfo();
    if (!parameters.IsEmpty()) {
      KEEL_CHECKF(i < displayNames.Count(), "a self-test lists %d display names for %d variants",
                  displayNames.Count(), parameterTexts.Count());
      info.displayName = StringFormat(kDisplayJoinFormat, displayName, displayNames[i]);
      info.testName = StringFormat(kTestNameJoinFormat, test->name, parameters);
    } else {
      info.displayName = displayName;
      info.testName = test->name;
    }
    info.detailB = test->GetDetailB(parameters);
    info.detailA = test->GetDetailA(parameters);
    // The source lookups receive the joined test name, whereas the detail lookups above receive
    // the parameters alone.
    info.sourceLine = test->GetSourceLine(info.testName);
    info.sourceFile = test->GetSourceFile(info.testName);
    info.requiredInstanceCount = test->GetRequiredInstanceCount();
    info.flags = test->GetFlags();
    info.fullPath = info.displayName;
    info.parameters = parameters;
  }
}

void SelfTestRegistry::GatherRunnableTests(GrowableArray<SelfTestInfo>& out) {
  out.Clear();
  const int32 context = ModeFlagA() != 0 ? 1 : 2;
  // Bits 8 and 9 are both allowed at first. The interactive-only switch leaves 0x200 and a
  // non-interactive run leaves 0x100; with both, nothing is left and only tests without
  // requirement bits pass.
  int32 allowedRequirements = 0x300;
  if (CommandLineIsSet() && WideString(CommandLineGet()).Contains(kSelfTestInteractiveOnlySwitch,
                                                                  CaseMode::Insensitive)) {
    allowedRequirements = 0x200;
  }
  // This is also true during a capture, so gathering while one is active drops the tests that
  // require bit 9 alone. RunFilteredTests gathers before it starts its first test.
  if (IsSelfTestNonInteractiveRun()) allowedRequirements &= ~0x200;

  GrowableArray<SelfTestInfo> infos;
  for (const auto& entry : tests_) {
    SelfTestCase* test = entry.value;
    KEEL_CHECK_MSG(test != nullptr, "a registered self-test is null");
    const double start = PlatformSecondsNow();
    const int32 flags = test->GetFlags();
    const int32 contexts = flags & kSelfTestContextMask;
    const int32 requirements = flags & kSelfTestRequirementMask;
    // No context bits or no requirement bits means no restriction of that kind, and otherwise one
    // shared bit is enough. The filter is stricter: a test that shares no bit with requestedFlags
    // is skipped. These checks come before GenerateTestInfos, so a rejected test is not asked for
    // its variants.
    if ((flags & kSelfTestDisabled) != 0 || (contexts != 0 && (contexts & context) == 0) ||
        (requirements != 0 && (requirements & allowedRequirements) == 0) ||
        (flags & requestedFlags) == 0) {
      continue;
    }
    infos.Clear();
    GenerateTestInfos(test, infos);
    for (const SelfTestInfo& info : infos) {
      WideString reason;
      bool warn = false;
      // The lookup uses the display name of the variant, not its testName, so one variant can be
      // excluded while others of the same test still run.
      if (!IsExcluded(WithoutDelimiters(info.displayName), &reason, &warn)) {
        out.Add(info);
        continue;
      }
      const LogLevel level = warn ? kLogLevelWarning : kLogLevelDisplay;
      KEEL_LOG(SelfTestLog, level, u"Self-test %s is excluded: %s", info.displayName.Chars(),
               reason.Chars());
    }
    const float seconds = static_cast<float>(PlatformSecondsNow() - start);
    if (seconds > kSlowGatherSeconds) {
      KEEL_LOG(SelfTestLog, kLogLevelWarning, u"Listing the variants of self-test %s took %.2f s",
               test->name.Chars(), static_cast<double>(seconds));
    }
  }
}

bool SelfTestRegistry::IsExcluded(const WideString& testName, WideString* outReason,
                                  bool* outWarn) const {
  const TestExclusion* exclusion = exclusions_.Find(WithoutDelimiters(testName));
  if (exclusion == nullptr) return false;
  // An exclusion with the scope names "Nightly" and "Local" applies while the scope name is
  // "nightly" in any case, and not while it is "Release". When no scope matches, the outputs are
  // left untouched.
  if (exclusion->scopeNames.Count() > 0) {
    const WideString scope = GetExclusionScopeName().ToLower();
    bool listed = false;
    for (const WideString& name : exclusion->scopeNames) {
      if (StringCompareNoCase(name.Chars(), scope.Chars()) == 0) {
        listed = true;
        break;
      }
    }
    if (!listed) return false;
  }
  if (outReason != nullptr) *outReason = exclusion->reason;
  if (outWarn != nullptr) *outWarn = exclusion->warn;
  return true;
}

void SelfTestRegistry::BeginTestCapture() {
  KEEL_CHECK_MSG(!SelfTestCaptureActive(), "a self-test capture is already active");
  // Durations and step start times come from the performance counter.
  InitTiming();
  // Listeners run before anything is installed, so SelfTestCaptureActive is still false for them.
  captureStarted.Broadcast();
  LogDevice* previous = GetErrorWarningDevice();
  savedErrorDevice_ = previous;
  // The forwarding target is set before the device is installed, because another thread may log
  // through the device as soon as it is in place.
  errorDevice_->forwardTo.store(previous, std::memory_order_release);
  SetErrorWarningDevice(errorDevice_);
  GetMainLogOutput().AddDevice(logRouter_);
  g_captureActive.store(true, std::memory_order_release);
  BeginNonInteractiveTestRun();
}

void SelfTestRegistry::EndTestCapture() {
  KEEL_CHECK_MSG(SelfTestCaptureActive(), "no self-test capture is active");
  EndNonInteractiveTestRun();
  g_captureActive.store(false, std::memory_order_release);
  GetMainLogOutput().RemoveDevice(logRouter_);
  // The previous device goes back in before forwardTo is cleared, so the capture device keeps its
  // target for as long as it is the installed one.
  SetErrorWarningDevice(savedErrorDevice_);
  errorDevice_->forwardTo.store(nullptr, std::memory_order_release);
  savedErrorDevice_ = nullptr;
  captureEnded.Broadcast();
}

CallbackList<void(const WideString&)>& SelfTestStartedCallbacks() {
  // The list is never deleted, so it can still be used while static objects are being destroyed at
  // exit.
  static auto* list = new CallbackList<void(const WideString&)>();
  return *list;
}

void SelfTestRegistry::StartTest(const WideString& commandText) {
  // CommandName leaves the parameters alone when the command has none, so without this the test
  // would receive those of the previous run.
  currentParameters_.Clear();
  const WideString name = CommandName(commandText, &currentParameters_);
  SelfTestCase* const* found = tests_.Find(name);
  if (found == nullptr) return;
  SelfTestCase* test = *found;
  KEEL_CHECK_MSG(test != nullptr, "a registered self-test is null");
  currentTest_ = test;
  refusedStepsReported_ = false;
  SelfTestStartedCallbacks().Broadcast(commandText);
  {
    ScopedLock hold(ResultsLock());
    test->ResetResults();
  }
  // The configuration may have changed since the last test.
  internal::PrimeFilterModeSwitches(test);
  // The devices get the test only after its results are reset and the switches are read. If they
  // had it earlier, a line logged by another thread could be recorded and then wiped by the reset.
  logRouter_->currentTest.store(test, std::memory_order_release);
  errorDevice_->currentTest.store(test, std::memory_order_release);
  currentStartTime_ = PlatformSecondsNow();
  // These are the filter bits 25 to 29. A filtered run has only bit 24 set, and 0x01000000 &
  // 0x3e000000 is 0, so it logs no start and duration lines.
  if ((requestedFlags & 0x3e000000) != 0) {
    KEEL_LOG(SelfTestLog, kLogLevelLog, u"Self-test %s (%s) starts at %.3f",
             test->GetDisplayName().Chars(), currentParameters_.Chars(), currentStartTime_);
  }
  test->SetParameters(currentParameters_);
  // This is only a provisional result: queued steps may still be waiting when RunTest returns, and
  // FinishTest combines it with what was recorded by then.
  currentRunResult_ = test->RunTest(currentParameters_);
}

bool SelfTestRegistry::FinishTest(SelfTestResults& out) {
  KEEL_CHECK_MSG(SelfTestCaptureActive(), "finishing a self-test outside a capture");
  KEEL_CHECK_MSG(steps_.IsEmpty(), "finishing a self-test whose steps are still queued");
  // The subtraction is done in double and only the small difference is rounded to float, so a
  // large counter value costs no precision.
  const double duration = static_cast<double>(static_cast<float>(PlatformSecondsNow() - currentStartTime_));
  SelfTestCase* test = currentTest_;
  // With no current test, out is not written, so the caller keeps whatever it passed in.
  if (test == nullptr) {
    currentRunResult_ = false;
    return false;
  }
  if ((requestedFlags & 0x3e000000) != 0) {
    KEEL_LOG(SelfTestLog, kLogLevelLog, u"Self-test %s (%s) took %.3f s",
             test->GetDisplayName().Chars(), currentParameters_.Chars(), duration);
  }
  // A test that returned true can still fail on its recorded results or its expected errors.
  // CheckExpectedErrors is called only when the first two conditions hold.
  const bool success = currentRunResult_ && !test->results.HasPositiveCount() && test->CheckExpectedErrors();
  currentRunResult_ = success;
  bool hadExpectedErrors;
  {
    ScopedLock hold(ResultsLock());
    hadExpectedErrors = test->expectedErrors.Count() > 0;
  }
  // The message is logged with the lock released. The test is still current at this point, so the
  // line can reach it through the capture devices, and its results change under this same lock.
  if (hadExpectedErrors) {
    GetMainLogOutput().Log(&SelfTestLog.name, kLogLevelDisplay,
                           u"The self-test's expected errors are cleared.");
    ScopedLock hold(ResultsLock());
    test->ClearExpectedErrors();
  }
  {
    ScopedLock hold(ResultsLock());
    // Stored before the copy so that out carries it. The duration is set on out alone, afterwards,
    // and the test's own results do not receive it.
    test->results.succeeded = success;
    out = test->results;
  }
  out.duration = duration;
  currentTest_ = nullptr;
  logRouter_->currentTest.store(nullptr, std::memory_order_release);
  errorDevice_->currentTest.store(nullptr, std::memory_order_release);
  return success;
}

bool SelfTestRegistry::FinishTestAndEndCapture(SelfTestResults& out) {
  KEEL_CHECK_MSG(SelfTestCaptureActive(), "finishing a self-test outside a capture");
  const bool success = FinishTest(out);
  EndTestCapture();
  return success;
}

void SelfTestRegistry::RunTestByName(const WideString& commandText, int32 instance) {
  if (SelfTestCaptureActive()) {
    // FinishTest has a check that no step is queued, so the leftovers of the pending run have to
    // go first.
    ClearQueues();
    SelfTestResults dropped;
    FinishTestAndEndCapture(dropped);
  }
  const WideString name = CommandName(commandText, nullptr);
  currentInstance_ = instance;
  // The refusals come after the pending run was ended, so even a refused call closes the earlier
  // capture. They come before BeginTestCapture, so a caller recognises a refusal by
  // SelfTestCaptureActive being false.
  if (IsSelfTestRunBlocked()) {
    KEEL_LOG(SelfTestLog, kLogLevelError, u"The self-test \"%s\" cannot start now: self-tests are blocked",
             commandText.Chars());
    return;
  }
  if (!tests_.Contains(name)) {
    KEEL_LOG(SelfTestLog, kLogLevelError, u"There is no self-test named by \"%s\"", commandText.Chars());
    return;
  }
  BeginTestCapture();
  StartTest(commandText.Chars());
}

bool SelfTestRegistry::RunFilteredTests() {
  const int32 savedFlags = requestedFlags;
  // This value selects the tests and also makes RefuseQueueingInFilteredRun turn steps away. Every
  // return below has to restore the saved flags, or later runs by name would be treated as
  // filtered.
  requestedFlags = kSelfTestFilterDefault;
  if (!runsAtStartup) {
    requestedFlags = savedFlags;
    return true;
  }
  GrowableArray<SelfTestInfo> infos;
  GatherRunnableTests(infos);
  if (infos.Count() == 0) {
    requestedFlags = savedFlags;
    return true;
  }
  const double runStart = PlatformSecondsNow();
  SelfTestResultMap results;
  captureCallStacks = false;
  bool allPassed = true;
  double slowestDuration = 0;
  WideString slowestCommand;
  for (const SelfTestInfo& info : infos) {
    if ((info.flags & kSelfTestFilterDefault) == 0) continue;
    const WideString& command = info.testName;
    SelfTestResults* entry = results.Add(command, SelfTestResults());
    RunTestByName(command, 0);
    // RunTestByName starts nothing if a block flag is set during the run or an earlier test has
    // unregistered this one; either case ends up in this check.
    KEEL_CHECK_MSG(SelfTestCaptureActive(), "a gathered self-test did not start");
    entry = results.Find(command);
    const bool passed = FinishTest(*entry);
    EndTestCapture();
    allPassed = allPassed && passed;
    if (passed && entry->duration > slowestDuration) {
      slowestDuration = entry->duration;
      slowestCommand = command;
    }
  }
  captureCallStacks = true;
  const double runSeconds = PlatformSecondsNow() - runStart;
  if (runSeconds > kSlowRunSeconds) {
    KEEL_LOG(SelfTestLog, kLogLevelWarning,
             u"The self-tests took %.1f s; the slowest that passed was %s (%d ms): %s", runSeconds,
             slowestCommand.Chars(), static_cast<int32>(slowestDuration * 1000.0),
             slowestCommand.Chars());
  }
  // Every capture has ended by now, so the errors and warnings repeated in the summary cannot be
  // recorded as new events of a test.
  LogRunSummary(results);
  requestedFlags = savedFlags;
  return allPassed;
}

void SelfTestRegistry::LogRunSummary(const SelfTestResultMap& results) {
  const WideString passedWord(u"passed");
  const WideString failedWord(u"FAILED");
  for (const auto& entry : results) {
    KEEL_LOG(SelfTestLog, kLogLevelLog, u"Self-test %s %s", entry.key.Chars(),
             (entry.value.succeeded ? passedWord : failedWord).Chars());
    for (const SelfTestEvent& event : entry.value.events) {
      switch (event.kind) {
        case kSelfTestInfo:
          // The message is an argument and not the format, so a percent sign in it is printed as
          // it stands.
          KEEL_LOG(SelfTestLog, kLogLevelDisplay, u"%s", event.message.Chars());
          break;
        case kSelfTestWarning:
          KEEL_LOG(SelfTestLog, kLogLevelWarning, u"%s", event.message.Chars());
          break;
        case kSelfTestError:
          KEEL_LOG(SelfTestLog, kLogLevelError, u"%s", event.message.Chars());
          break;
        default:
          break;
      }
    }
  }
}

bool SelfTestRegistry::RunTestUntilFinished(const WideString& commandText, SelfTestResults* out) {
  RunTestByName(commandText, 0);
  if (!SelfTestCaptureActive()) return false;
  // UpdateSteps reports whether the queue was empty on entry, so finishing the last step takes one
  // more pass. A single step that is done at once gives false, one command is handled without
  // sleeping, and the next call gives true.
  while (!UpdateSteps()) {
    UpdateTargetedCommands();
    if (HasQueuedSteps()) SleepSeconds(0.001f);
  }
  // Handles the remaining commands one per call, so three of them take four calls. A command run
  // here must not queue a step, because nothing updates steps any more and FinishTest checks that
  // none is left.
  while (!UpdateTargetedCommands()) {
  }
  SelfTestResults results;
  const bool passed = FinishTestAndEndCapture(results);
  if (out != nullptr) *out = std::move(results);
  return passed;
}

bool SelfTestRegistry::RefuseQueueingInFilteredRun() {
  // requestedFlags starts out with this filter value, so a host that wants to drive steps has to
  // set another filter before it runs a test by name.
  if ((requestedFlags & kSelfTestFilterMask) != kSelfTestFilterDefault) return false;
  // A filtered run finishes each test as soon as it returns, with nobody to update steps: the
  // test fails (once) instead of the whole run stopping.
  if (currentTest_ != nullptr && !refusedStepsReported_) {
    refusedStepsReported_ = true;
    currentTest_->ReportFailure(WideString(kStepsRefusedInFilteredRun), 0);
  }
  return true;
}

void SelfTestRegistry::QueueStep(DeferredStepRef step) {
  KEEL_CHECK_MSG(SelfTestCaptureActive(), "self-test steps are queued outside a capture");
  if (RefuseQueueingInFilteredRun()) return;
  steps_.Enqueue(step);
}

void SelfTestRegistry::QueueTargetedCommand(TargetedCommandRef command) {
  KEEL_CHECK_MSG(SelfTestCaptureActive(), "self-test commands are queued outside a capture");
  if (RefuseQueueingInFilteredRun()) return;
  targetedCommands_.Enqueue(command);
}

void SelfTestRegistry::QueueNewStep(DeferredStep* step) {
  KEEL_CHECK_MSG(step != nullptr, "queueing a null self-test step");
  // The reference owns the object from here on, so a step that QueueStep refuses is let go with it
  // and the caller must not delete it.
  Get().QueueStep(DeferredStepRef::Own(step));
}

void SelfTestRegistry::QueueNewTargetedCommand(TargetedCommand* command) {
  KEEL_CHECK_MSG(command != nullptr, "queueing a null self-test command");
  Get().QueueTargetedCommand(TargetedCommandRef::Own(command));
}

bool SelfTestRegistry::UpdateSteps() {
  KEEL_CHECK_MSG(SelfTestCaptureActive(), "self-test steps are updated outside a capture");
  const bool wasEmpty = steps_.IsEmpty();
  // The step stays at the head of the queue while it updates, so one that still waits is found
  // again by the next call. If A is done and B waits, one call removes A, updates B for the first
  // time and returns false.
  while (DeferredStep* step = steps_.Peek()) {
    // Zero means not started. The clock of a step starts at its first update, so time spent queued
    // behind other steps does not count.
    if (step->startTime == 0) step->startTime = PlatformSecondsNow();
    if (!step->Update()) break;
    DeferredStepRef finished;
    steps_.Dequeue(finished);
  }
  return wasEmpty;
}

bool SelfTestRegistry::UpdateTargetedCommands() {
  KEEL_CHECK_MSG(SelfTestCaptureActive(), "self-test commands are updated outside a capture");
  TargetedCommandRef command;
  if (!targetedCommands_.Dequeue(command)) return true;
  KEEL_CHECK_MSG(!command.IsEmpty(), "a queued self-test command is null");
  // A command for another instance is taken off the queue without being run, and the call still
  // returns false. With instance 0 current, a command for instance 1 is dropped this way.
  if (command->GetTargetInstance() == currentInstance_) command->Execute();
  return false;
}

void SelfTestRegistry::ClearQueues() {
  // Nothing is updated or executed here; each item is only taken off its queue and its reference
  // given up.
  DeferredStepRef step;
  while (steps_.Dequeue(step)) step.Release();
  TargetedCommandRef command;
  while (targetedCommands_.Dequeue(command)) command.Release();
}

}  // namespace keel
