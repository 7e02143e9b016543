// SelfTestRegistry: the process-wide list of self-tests by name, their selection for this
// process, the runs with log capture (one test by command text, or every runnable test), and
// the step queues that the host's update loop drives.
#pragma once

#include <atomic>

#include "keel/base/lock.h"
#include "keel/base/types.h"
#include "keel/callbacks/callback_list.h"
#include "keel/containers/counted_ref.h"
#include "keel/containers/growable_array.h"
#include "keel/containers/hash_map.h"
#include "keel/diagnostics/log_device.h"
#include "keel/selfcheck/deferred_step.h"
#include "keel/selfcheck/self_test_case.h"
#include "keel/selfcheck/self_test_results.h"
#include "keel/selfcheck/step_queue.h"
#include "keel/strings/string_key_rules.h"
#include "keel/strings/wide_string.h"

namespace keel {

// Why a test is not run in this process (filled from configuration by
// CollectNamedRecordsFromConfig, test_exclusions.h). Also met as StringListRecord.
struct TestExclusion {
  // The qualifier the record was declared with, and the test's name as written.
  WideString qualifier;
  WideString testName;
  WideString reason;
  // Empty: everywhere; otherwise only while the exclusion scope name is among them.
  GrowableArray<WideString> scopeNames;
  // Logged as a warning rather than a display line.
  bool warn = false;
};

using SelfTestResultMap = HashMap<WideString, SelfTestResults>;
using TargetedCommandRef = CountedRef<TargetedCommand, RefMode::kSingleThreaded>;

namespace internal {
class SelfTestErrorDevice;
class SelfTestLogRouter;
}  // namespace internal

// True from BeginTestCapture to EndTestCapture.
bool SelfTestCaptureActive();

// Two process-wide flags that other parts of the program set while no test may be started by
// name (for example while the program loads or shuts down); RunTestByName refuses to start a
// test while either is set.
inline constexpr int32 kSelfTestRunBlockCount = 2;
void SetSelfTestRunBlocked(int32 which, bool blocked);  // which: 0 or 1 (else a checked error)
bool IsSelfTestRunBlocked();
// A process-wide flag byte that the program sets and reads for its own purposes; the
// framework only clears it.
void SetSelfTestAuxFlag();
bool IsSelfTestAuxFlagSet();
void ClearSelfTestAuxFlag();
// True during a capture, and when the run is unattended (-unattended).
bool IsSelfTestNonInteractiveRun();
// The scope name exclusions with scope names are matched against; empty at start.
WideString GetExclusionScopeName();
void SetExclusionScopeName(WideString&& name);

// The command-line switch that allows only the tests whose requirement bit 9 is set.
inline constexpr char16 kSelfTestInteractiveOnlySwitch[] = u"-SelfTestsInteractiveOnly";
// Switches of the main configuration file for every test: logged errors become notes, logged
// warnings become notes, or logged warnings count as errors ("true" or "false").
inline constexpr char16 kSelfTestSettingsSection[] = u"SelfTests";
inline constexpr char16 kIgnoreLoggedErrorsKey[] = u"IgnoreLoggedErrors";
inline constexpr char16 kIgnoreLoggedWarningsKey[] = u"IgnoreLoggedWarnings";
inline constexpr char16 kLoggedWarningsAsErrorsKey[] = u"TreatLoggedWarningsAsErrors";
// The modules loaded before tests run, and the folders whose content may be tested.
inline constexpr char16 kSelfTestModulesKey[] = u"Module";
inline constexpr char16 kSelfTestExtraModulesKey[] = u"ExtraModule";
inline constexpr char16 kSelfTestFoldersKey[] = u"TestFolder";

// The failure of a test that queues steps during a filtered run, where no step can run.
inline constexpr char16 kStepsRefusedInFilteredRun[] =
    u"This test runs in steps, which a filtered start-up run cannot drive; run it by name.";
// A log line that begins with this text (any case) is kept as an info item of the running
// test when it does not become an event.
inline constexpr char16 kSelfTestInfoLinePrefix[] = u"SelfTestInfo:";

// Registration, listing and runs happen on one thread, the host's test-running thread; log
// lines of any thread reach the running test through the capture devices.
class SelfTestRegistry {
 public:
  // Created on first use, destroyed at exit after every test object that registered.
  static SelfTestRegistry& Get();
  // Held while a test's results or expected errors change.
  static Lock& ResultsLock();

  SelfTestRegistry();
  ~SelfTestRegistry();
  SelfTestRegistry(const SelfTestRegistry&) = delete;
  SelfTestRegistry& operator=(const SelfTestRegistry&) = delete;

  // False, with nothing changed, when the name (without case) is taken.
  bool RegisterTest(const WideString& name, SelfTestCase* test);
  // True when an entry of that name was removed, whichever object it named.
  bool UnregisterTest(const WideString& name);
  // Removes the entry only when it names test; true when it did.
  bool UnregisterTest(const WideString& name, const SelfTestCase* test);
  bool ContainsTest(const WideString& name) const;
  // The test registered under the name, or null.
  SelfTestCase* FindTest(const WideString& name) const;
  int32 TestCount() const { return tests_.Count(); }

  // One info per runnable variant of the test.
  void GenerateTestInfos(SelfTestCase* test, GrowableArray<SelfTestInfo>& out);
  // Replaces out's content with every variant that may run in this process: not disabled, in
  // the current context (1 while mode flag A is set, else 2), with an allowed requirement,
  // sharing a bit with requestedFlags and not excluded.
  void GatherRunnableTests(GrowableArray<SelfTestInfo>& out);
  // Parameter delimiters are removed from the name before it is looked up. Either output may
  // be null.
  bool IsExcluded(const WideString& testName, WideString* outReason, bool* outWarn) const;
  HashMap<WideString, TestExclusion>& Exclusions() { return exclusions_; }

  // A capture routes the process's log lines to the running test. Beginning an active capture
  // or ending an inactive one is a checked error.
  void BeginTestCapture();
  void EndTestCapture();
  // Makes the test named by the command text ("name", or "name", delimiter, parameters)
  // current and runs it; an unknown name does nothing.
  void StartTest(const WideString& commandText);
  // Ends the current test, decides its success and copies its results to out. The capture must
  // be active and no step queued (checked errors).
  bool FinishTest(SelfTestResults& out);
  bool FinishTestAndEndCapture(SelfTestResults& out);
  // Finishes a pending run (its queued items dropped), then begins a capture and starts the
  // named test, leaving the capture open; an unknown name, or a run while a block flag is set,
  // is logged as an error and starts nothing.
  void RunTestByName(const WideString& commandText, int32 instance);
  // Runs every gathered variant with filter bit 24, each in a capture of its own, and logs the
  // summary; true when all passed or none ran. Runs nothing while runsAtStartup is false.
  bool RunFilteredTests();
  void LogRunSummary(const SelfTestResultMap& results);
  // The host's loop for one command text: RunTestByName, then the queues updated (sleeping a
  // millisecond between updates while steps wait) until the steps are done, then
  // FinishTestAndEndCapture. False when the name is unknown or the test failed.
  bool RunTestUntilFinished(const WideString& commandText, SelfTestResults* out);

  // Queueing needs an active capture (a checked error). During a filtered run (filter bits of
  // bit 24 alone) nothing is queued: the item is dropped and the current test fails with
  // kStepsRefusedInFilteredRun.
  void QueueStep(DeferredStepRef step);
  void QueueTargetedCommand(TargetedCommandRef command);
  // Take ownership of a new object and queue it (a null object is a checked error).
  static void QueueNewStep(DeferredStep* step);
  static void QueueNewTargetedCommand(TargetedCommand* command);
  // Update the first steps until one still waits; true only when the queue was empty.
  bool UpdateSteps();
  // Executes (for this instance) or drops one command; true only when the queue was empty.
  bool UpdateTargetedCommands();
  void ClearQueues();
  bool HasQueuedSteps() const { return !steps_.IsEmpty(); }

  SelfTestCase* CurrentTest() const { return currentTest_; }
  bool CurrentRunResult() const { return currentRunResult_; }

  void SetRunsAtStartup(bool value) { runsAtStartup = value; }
  void SetTestFlagFilter(int32 value) { requestedFlags = value; }
  void SetAcceptAllPaths(bool value) { acceptAllPaths = value; }

  // Loads the modules the main configuration file's [SelfTests] section lists under "Module"
  // (and, while mode flag A is set, under "ExtraModule"), unless requestedFlags asks for the
  // filtered run alone (bits 0x3f000000 equal to 0x1000000). An entry naming nothing is logged
  // and skipped; a module loaded already is not loaded again.
  void LoadConfiguredModules();
  // Whether content at path may be tested: its path holds "/<folder>/" for a folder of the
  // [SelfTests] "TestFolder" list (without case), or it lies outside the base directory, or
  // acceptAllPaths is set.
  bool IsContentPathTestable(const WideString& path);

  // The program's handler of requests the framework passes on; null: none.
  using Handler = Callback<void(const WideString&, const WideString&, int32)>;
  void SetHandler(Handler handler) { handler_ = std::move(handler); }
  // Hands the three values to the handler, or logs a warning when none is installed.
  void ForwardToHandler(const WideString& name, const WideString& parameters, int32 value);
  void SetCaptureCallStacks(bool value) { captureCallStacks = value; }

  CallbackList<void()> captureStarted;
  CallbackList<void()> captureEnded;
  int32 requestedFlags = kSelfTestFilterDefault;
  bool runsAtStartup = false;
  // Read from any thread that reports an event.
  std::atomic<bool> captureCallStacks{true};
  bool acceptAllPaths = false;

 private:
  internal::SelfTestLogRouter* logRouter_;
  internal::SelfTestErrorDevice* errorDevice_;
  LogDevice* savedErrorDevice_ = nullptr;
  HashMap<WideString, SelfTestCase*> tests_;
  StepQueue<DeferredStep> steps_;
  StepQueue<TargetedCommand> targetedCommands_;
  double currentStartTime_ = 0;
  bool currentRunResult_ = false;
  SelfTestCase* currentTest_ = nullptr;
  WideString currentParameters_;
  int32 currentInstance_ = 0;
  HashMap<WideString, TestExclusion> exclusions_;
  bool refusedStepsReported_ = false;
  Handler handler_;
  // The "TestFolder" list, read on first use (again while it is empty).
  GrowableArray<WideString> testFolderNames_;

  // True, after failing the current test once, when queueing is refused in a filtered run.
  bool RefuseQueueingInFilteredRun();
};

// The class a logged line of level mode gets in test: 2 error, 3 warning, 0 a note; other
// modes come back unchanged, and every mode without a test. The test's own flags and the main
// configuration file's [SelfTests] switches decide; the switches are read once per test run.
uint8 FilterModeByMainConfigFlags(uint8 mode, const SelfTestCase* test);

// Told of every self-test started, with its command text (the crash information records it).
CallbackList<void(const WideString&)>& SelfTestStartedCallbacks();

}  // namespace keel
