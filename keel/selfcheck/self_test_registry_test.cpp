/*
 * Drives the process-wide self-test registry through scripted tests, which enter it when
 * constructed and leave it when destroyed. The cases follow a test's path: lookup by name,
 * selection by flags and exclusions, a run inside a log capture, and the verdict with its events.
 * The registry, the run modes and the configuration pointers outlive a single case, so the cases
 * set them back by hand or rely on object lifetimes. A run by name must be finished before another
 * capture can begin.
 */
#include "keel/selfcheck/self_test_registry.h"

#include <gtest/gtest.h>

#include "keel/base/check_testing.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/config/config_testing.h"
#include "keel/config/ini_store.h"
#include "keel/diagnostics/run_modes.h"
#include "keel/selfcheck/self_test_testing.h"

namespace keel {
namespace {

// The registry is shared with tests registered elsewhere in the program, so the cases use name
// prefixes of their own and don't rely on the total number of gathered tests.
class SelfTestRegistryTest : public ::testing::Test {
 protected:
  SelfTestRegistry& registry = SelfTestRegistry::Get();
  SelfTestRegistryFixtureGuard guard;

  // The gathered variants whose test name starts with prefix.
  GrowableArray<SelfTestInfo> GatherWithPrefix(const char16* prefix) {
    // Gathers everything selected under the current flags, modes and exclusions, then keeps the
    // names of interest. The prefix is compared with case, so it must be written exactly as the
    // tests were named.
    GrowableArray<SelfTestInfo> all;
    registry.GatherRunnableTests(all);
    GrowableArray<SelfTestInfo> mine;
    for (const SelfTestInfo& info : all) {
      if (info.testName.StartsWith(prefix, CaseMode::Sensitive)) mine.Add(info);
    }
    return mine;
  }
};

TEST_F(SelfTestRegistryTest, NamesAreUniqueWithoutCaseAndLeaveWithTheirObject) {
  {
    ScriptedSelfTest first(u"RegistryCaseName");
    {
      // A refused duplicate and a copy are not registered, and their ends leave the entry of
      // the live test alone.
      ScriptedSelfTest second(u"registrycasename");
      // The name differs from the first one only in case, so the constructor of the second object
      // could not take the entry, and lookup in any case still leads to the first object.
      EXPECT_EQ(registry.FindTest(WideString(u"REGISTRYCASENAME")), &first);
      EXPECT_TRUE(registry.ContainsTest(WideString(u"registryCaseName")));
      // Registering by hand is refused in the same way while the first object holds the name.
      EXPECT_FALSE(registry.RegisterTest(WideString(u"RegistryCaseName"), &second));
      ScriptedSelfTest copy(first);
      EXPECT_EQ(registry.FindTest(WideString(u"RegistryCaseName")), &first);
    }
    EXPECT_EQ(registry.FindTest(WideString(u"RegistryCaseName")), &first);
    // The second argument names the object expected to own the entry. Null is not the owner here,
    // so nothing is removed.
    EXPECT_FALSE(registry.UnregisterTest(WideString(u"RegistryCaseName"), nullptr));
    EXPECT_EQ(registry.FindTest(WideString(u"RegistryCaseName")), &first);
  }
  EXPECT_FALSE(registry.ContainsTest(WideString(u"RegistryCaseName")));
  // The destructor already took the entry out, so removing it again reports false.
  EXPECT_FALSE(registry.UnregisterTest(WideString(u"RegistryCaseName")));
}

TEST_F(SelfTestRegistryTest, SelectionByContextRequirementDisabledAndFilterBits) {
  struct Case {
    const char16* name;
    int32 flags;
    bool withModeFlag;  // gathered while mode flag A is set
    bool withoutModeFlag;
  };
  // The rows vary one part of the flags at a time. The low digit decides by mode: 0x1000001 is
  // gathered only while mode flag A is set, 0x1000002 only while it is clear, and 0x100000f or no
  // low bits at all in both. Adding 0x10000 keeps a test out in both modes, while 0x200000f is out
  // only until requestedFlags is widened below.
  const Case cases[] = {
      {u"SelectAll", 0x100000f, true, true},
      {u"SelectAnyContext", 0x1000000, true, true},
      {u"SelectContextOne", 0x1000001, true, false},
      {u"SelectContextTwo", 0x1000002, false, true},
      {u"SelectDisabled", 0x101000f, false, false},
      {u"SelectOtherFilter", 0x200000f, false, false},
      {u"SelectMarked", 0x120000f, true, true},
      {u"SelectBothRequirements", 0x100030f, true, true},
  };
  // The array holds pointers because a copied test is not registered; storing the objects by value
  // would lose their entries.
  GrowableArray<ScriptedSelfTest*> tests;
  for (const Case& c : cases) tests.Add(new ScriptedSelfTest(c.name, c.flags));
  for (bool modeFlag : {false, true}) {
    SetModeFlagA(modeFlag ? 1 : 0);
    const GrowableArray<SelfTestInfo> gathered = GatherWithPrefix(u"Select");
    for (const Case& c : cases) {
      const bool expected = modeFlag ? c.withModeFlag : c.withoutModeFlag;
      bool found = false;
      for (const SelfTestInfo& info : gathered) found = found || WideString::Equals(info.testName, WideString(c.name), false);
      EXPECT_EQ(found, expected) << "mode flag " << modeFlag << ", flags " << std::hex << c.flags;
    }
  }
  // The mode flag is not part of the fixture and is cleared again before the next check.
  SetModeFlagA(0);
  // The wider request contains the bit 0x2000000, which 0x200000f carries, so the test left out by
  // both passes above is now gathered.
  registry.requestedFlags = 0x3f000000;
  bool otherFilterGathered = false;
  for (const SelfTestInfo& info : GatherWithPrefix(u"SelectOtherFilter")) {
    // Stays false when nothing is gathered, so the check below covers both the presence of the
    // test and its flags arriving unchanged in the info.
    otherFilterGathered = info.flags == 0x200000f;
  }
  EXPECT_TRUE(otherFilterGathered);
  // Deleting the objects is what takes their names out of the registry.
  for (ScriptedSelfTest* test : tests) delete test;
}

TEST_F(SelfTestRegistryTest, VariantsJoinDisplayAndTestNames) {
  ScriptedSelfTest plain(u"VariantsPlain");
  ScriptedSelfTest parameterised(u"VariantsParam");
  parameterised.AddVariant(u"alpha");
  parameterised.AddVariant(u"beta");
  GrowableArray<SelfTestInfo> infos;
  registry.GenerateTestInfos(&plain, infos);
  registry.GenerateTestInfos(&parameterised, infos);
  // The infos are appended by both calls: one for the test without variants and one for each of
  // the two variants, 1 + 2 = 3.
  ASSERT_EQ(infos.Count(), 3);
  EXPECT_TRUE(WideString::Equals(infos[0].displayName, WideString(u"VariantsPlain"), false));
  EXPECT_TRUE(WideString::Equals(infos[0].testName, WideString(u"VariantsPlain"), false));
  EXPECT_TRUE(infos[0].parameters.IsEmpty());
  // The display name joins test and variant with a dot, while the test name joins them with a
  // space, because the test name doubles as the command that starts the variant.
  EXPECT_TRUE(WideString::Equals(infos[1].displayName, WideString(u"VariantsParam.alpha"), false));
  EXPECT_TRUE(WideString::Equals(infos[2].testName, WideString(u"VariantsParam beta"), false));
  EXPECT_TRUE(WideString::Equals(infos[2].sourceFile, WideString(u"scripted.cpp"), false));
  EXPECT_EQ(infos[2].sourceLine, 7);
  EXPECT_EQ(infos[2].requiredInstanceCount, 1);

  // The command text runs the variant with its parameters.
  EXPECT_TRUE(registry.RunTestUntilFinished(infos[2].testName, nullptr));
  EXPECT_TRUE(WideString::Equals(parameterised.lastParameters, WideString(u"beta"), false));
  EXPECT_TRUE(WideString::Equals(parameterised.parameterText, WideString(u"beta"), false));
}

TEST_F(SelfTestRegistryTest, ExclusionsApplyByNameAndScope) {
  ScriptedSelfTest everywhere(u"ExcludedEverywhere");
  ScriptedSelfTest scoped(u"ExcludedInScope");
  scoped.AddVariant(u"x");
  TestExclusion all;
  all.reason = WideString(u"broken");
  // An exclusion without scope names applies whatever the current scope is.
  registry.Exclusions().Add(WideString(u"ExcludedEverywhere"), all);
  TestExclusion inScope;
  inScope.reason = WideString(u"slow");
  inScope.warn = true;
  inScope.scopeNames.Add(WideString(u"nightly"));
  // Display names are looked up with the parameter delimiters removed.
  registry.Exclusions().Add(WideString(u"ExcludedInScope.x"), inScope);

  WideString reason;
  bool warn = false;
  EXPECT_TRUE(registry.IsExcluded(WideString(u"excludedeverywhere"), &reason, &warn));
  EXPECT_TRUE(WideString::Equals(reason, WideString(u"broken"), false));
  EXPECT_FALSE(warn);
  // No scope name is set yet, so the entry limited to "nightly" has no effect, and null outputs
  // are accepted.
  EXPECT_FALSE(registry.IsExcluded(WideString(u"ExcludedInScope.x"), nullptr, nullptr));
  // Of the two tests only the scoped one is left, with its single variant.
  EXPECT_EQ(GatherWithPrefix(u"Excluded").Count(), 1);

  // Scope names are compared without case: "NIGHTLY" meets the entry's "nightly".
  SetExclusionScopeName(WideString(u"NIGHTLY"));
  // The space is dropped before the lookup, so this text finds the entry stored as
  // "ExcludedInScope.x".
  EXPECT_TRUE(registry.IsExcluded(WideString(u"Excluded InScope.x"), nullptr, &warn));
  EXPECT_TRUE(warn);
  EXPECT_EQ(GatherWithPrefix(u"Excluded").Count(), 0);
  SetExclusionScopeName(WideString());
  // The entries belong to the registry and not to the test objects, so they are removed by name.
  registry.Exclusions().Remove(WideString(u"ExcludedEverywhere"));
  registry.Exclusions().Remove(WideString(u"ExcludedInScope.x"));
}

TEST_F(SelfTestRegistryTest, RunByNameLeavesTheCaptureOpenOnlyForAKnownTest) {
  ScriptedSelfTest test(u"RunByNameKnown");
  // A name that is not found must not leave a capture behind, or the next run could not begin one.
  registry.RunTestByName(WideString(u"RunByNameUnknown"), 0);
  EXPECT_FALSE(SelfTestCaptureActive());

  registry.RunTestByName(WideString(u"runbynameknown"), 0);
  // The body has already run, but the test stays current and the capture stays open until the
  // caller finishes it. That gives queued steps the chance to run in between.
  EXPECT_TRUE(SelfTestCaptureActive());
  EXPECT_EQ(registry.CurrentTest(), &test);
  EXPECT_EQ(test.runs, 1);
  SelfTestResults results;
  EXPECT_TRUE(registry.FinishTestAndEndCapture(results));
  EXPECT_TRUE(results.succeeded);
  EXPECT_FALSE(SelfTestCaptureActive());
  EXPECT_EQ(registry.CurrentTest(), nullptr);
  {
    // Within this block a failed check throws, so the wrong call orders can be observed without
    // ending the program.
    ScopedCheckThrows throws;
    // No capture is open and no test is current at this point, so ending either one is a failed
    // check.
    EXPECT_THROW(registry.EndTestCapture(), CheckFailedError);
    EXPECT_THROW(registry.FinishTest(results), CheckFailedError);
    registry.BeginTestCapture();
    EXPECT_THROW(registry.BeginTestCapture(), CheckFailedError);
    // The refused second begin leaves the first capture open, and it has to be closed here.
    registry.EndTestCapture();
  }
}

// Either block flag stops a run by name before anything starts; clearing both lets it run.
TEST_F(SelfTestRegistryTest, BlockFlagsStopRunsByName) {
  ScriptedSelfTest test(u"RunByNameBlocked");
  // Each flag is set alone, which shows that one is enough to block. It is cleared before the next
  // turn, so the flags are never tested together.
  for (int32 which = 0; which < kSelfTestRunBlockCount; ++which) {
    SetSelfTestRunBlocked(which, true);
    EXPECT_TRUE(IsSelfTestRunBlocked());
    registry.RunTestByName(WideString(u"RunByNameBlocked"), 0);
    EXPECT_FALSE(SelfTestCaptureActive());
    // The count stays at 0 through the whole loop, so the single run after it is the first one.
    EXPECT_EQ(test.runs, 0);
    SetSelfTestRunBlocked(which, false);
  }
  EXPECT_FALSE(IsSelfTestRunBlocked());
  EXPECT_TRUE(registry.RunTestUntilFinished(WideString(u"RunByNameBlocked"), nullptr));
  EXPECT_EQ(test.runs, 1);
  {
    ScopedCheckThrows throws;
    // Valid indices end one below the count, so the count itself is the first refused value.
    EXPECT_THROW(SetSelfTestRunBlocked(kSelfTestRunBlockCount, true), CheckFailedError);
  }

  SetSelfTestAuxFlag();
  EXPECT_TRUE(IsSelfTestAuxFlagSet());
  ClearSelfTestAuxFlag();
  EXPECT_FALSE(IsSelfTestAuxFlagSet());
}

TEST_F(SelfTestRegistryTest, LoggedLinesBecomeEventsOfTheRunningTest) {
  ScriptedSelfTest test(u"LoggedLines");
  // The five lines cover the possible outcomes: the error and the warning become events of their
  // kind, the display line becomes an info event, the line with the SELFTESTINFO: prefix becomes
  // an info item, and the plain log line disappears.
  test.SetBody([](ScriptedSelfTest&) {
    KEEL_LOG(SelfTestLog, kLogLevelError, u"an error %d", 1);
    KEEL_LOG(SelfTestLog, kLogLevelWarning, u"a warning");
    LogFormatted(__FILE__, __LINE__, &SelfTestLog.name, kLogLevelDisplay, u"a display line");
    LogFormatted(__FILE__, __LINE__, &SelfTestLog.name, kLogLevelLog, u"SELFTESTINFO:kept");
    LogFormatted(__FILE__, __LINE__, &SelfTestLog.name, kLogLevelLog, u"dropped");
    return true;
  });
  SelfTestResults results;
  // The body returns true, but the logged error alone fails the run.
  EXPECT_FALSE(registry.RunTestUntilFinished(WideString(u"LoggedLines"), &results));
  EXPECT_EQ(results.errorCount, 1);
  EXPECT_EQ(results.warningCount, 1);
  // Error, warning and display line; the info item is kept in a list of its own and is not an
  // event.
  ASSERT_EQ(results.events.Count(), 3);
  EXPECT_EQ(results.events[0].kind, kSelfTestError);
  EXPECT_TRUE(results.events[0].message.Contains(u"an error 1", CaseMode::Sensitive));
  EXPECT_EQ(results.events[2].kind, kSelfTestInfo);
  ASSERT_EQ(results.infoItems.Count(), 1);
  // The prefix is cut off, leaving only the text behind it.
  EXPECT_TRUE(WideString::Equals(results.infoItems[0], WideString(u"kept"), false));
  // After the capture nothing reaches the test any more.
  KEEL_LOG(SelfTestLog, kLogLevelError, u"after the run");
  EXPECT_EQ(test.results.errorCount, 1);
}

// The main configuration file's switches change what logged errors and warnings become for
// every test; they are read again when the next test starts.
TEST_F(SelfTestRegistryTest, ConfigurationSwitchesDecideWhatLoggedLinesBecome) {
  struct Case {
    const char16* section;
    int32 errors;
    int32 warnings;
    int32 infos;
  };
  // The body logs one error and one warning, so each row shares out two lines. An ignored line is
  // kept as an info event. With both switches of the fifth row the warning is first raised to an
  // error and then ignored like one, which gives 0, 0, 2.
  const Case cases[] = {
      {u"", 1, 1, 0},
      {u"[SelfTests]\nIgnoreLoggedErrors=true\n", 0, 1, 1},
      {u"[SelfTests]\nIgnoreLoggedWarnings=true\n", 1, 0, 1},
      {u"[SelfTests]\nTreatLoggedWarningsAsErrors=true\n", 2, 0, 0},
      {u"[SelfTests]\nTreatLoggedWarningsAsErrors=true\nIgnoreLoggedErrors=true\n", 0, 0, 2},
      {u"[SelfTests]\nIgnoreLoggedErrors=false\n", 1, 1, 0},
  };
  IniStore store{1};
  const WideString file(u"/nowhere/SelfTestSwitches.ini");
  // The global pointer will refer to a local store, so the previous values are saved here and must
  // be put back before this function returns.
  IniStore* previousStore = GlobalConfigStore;
  const WideString previousName = GlobalIniFileNames[0];
  GlobalConfigStore = &store;
  GlobalIniFileNames[0] = file;
  ScriptedSelfTest test(u"SwitchedLines");
  test.SetBody([](ScriptedSelfTest&) {
    KEEL_LOG(SelfTestLog, kLogLevelError, u"an error");
    KEEL_LOG(SelfTestLog, kLogLevelWarning, u"a warning");
    return true;
  });
  for (const Case& c : cases) {
    // The document is stored under the same file name for each row, and switches of an earlier row
    // do not carry over to the next.
    store.AddDocument(file, CombinedDocument(c.section));
    SelfTestResults results;
    // The body always returns true, so the result depends only on whether an error was counted.
    EXPECT_EQ(registry.RunTestUntilFinished(WideString(u"SwitchedLines"), &results), c.errors == 0);
    int32 infos = 0;
    for (const SelfTestEvent& event : results.events) infos += event.kind == kSelfTestInfo;
    EXPECT_EQ(results.errorCount, c.errors) << static_cast<int>(&c - cases);
    EXPECT_EQ(results.warningCount, c.warnings) << static_cast<int>(&c - cases);
    EXPECT_EQ(infos, c.infos) << static_cast<int>(&c - cases);
  }
  GlobalConfigStore = previousStore;
  GlobalIniFileNames[0] = previousName;
}

TEST_F(SelfTestRegistryTest, ExpectedErrorsAreCountedInsteadOfFailing) {
  struct Case {
    int32 expectedCount;
    int32 reports;
    bool passes;
    int32 infoEvents;
  };
  // A count above 0 must be met exactly: two expected passes with two reports and fails with three
  // or one. A count of 0 means at least once, so one report passes and none fails. Only that
  // open-ended case leaves an info event about the expected error.
  const Case cases[] = {
      {2, 2, true, 0}, {2, 3, false, 0}, {2, 1, false, 0},
      {0, 1, true, 1}, {0, 0, false, 0},
  };
  for (const Case& c : cases) {
    // Built anew in each turn; the previous object has left the registry by then, so the same name
    // is free again.
    ScriptedSelfTest test(u"ExpectedErrors");
    test.SetBody([c](ScriptedSelfTest& self) {
      // The pattern is searched anywhere in the message, so "disk*full" matches "the disk is full
      // (0)".
      self.AddExpectedError(WideString(u"disk*full"), 0, c.expectedCount);
      for (int32 i = 0; i < c.reports; ++i) {
        KEEL_LOG(SelfTestLog, kLogLevelError, u"the disk is full (%d)", i);
      }
      return true;
    });
    SelfTestResults results;
    EXPECT_EQ(registry.RunTestUntilFinished(WideString(u"ExpectedErrors"), &results), c.passes)
        << c.expectedCount << " expected, " << c.reports << " seen";
    int32 infos = 0;
    for (const SelfTestEvent& event : results.events) {
      infos += event.kind == kSelfTestInfo && event.message.StartsWith(u"Expected error", CaseMode::Sensitive);
    }
    EXPECT_EQ(infos, c.infoEvents);
    // A wrong number of sightings adds one error in total, not one for each report: three reports
    // where two were expected still give 1.
    EXPECT_EQ(results.errorCount, c.passes ? 0 : 1);
    // Finishing the run empties the list, so an announcement holds for one run only.
    EXPECT_EQ(test.expectedErrors.Count(), 0);
  }
}

TEST_F(SelfTestRegistryTest, ARunFailsOnAReportedFailureOrAFalseResult) {
  ScriptedSelfTest reports(u"FailsByReport");
  reports.SetBody([](ScriptedSelfTest& self) {
    self.ExpectTrue(u"always false", false);
    return true;
  });
  ScriptedSelfTest returnsFalse(u"FailsByResult");
  returnsFalse.SetBody([](ScriptedSelfTest& self) {
    // Not checked: the run already failed.
    self.AddExpectedError(WideString(u"never"), 0, 1);
    return false;
  });
  SelfTestResults results;
  EXPECT_FALSE(registry.RunTestUntilFinished(WideString(u"FailsByReport"), &results));
  EXPECT_EQ(results.errorCount, 1);
  // The same record is passed again, so the error counted for the first test must not show up in
  // the second result. A false return fails the run without adding an error.
  EXPECT_FALSE(registry.RunTestUntilFinished(WideString(u"FailsByResult"), &results));
  EXPECT_EQ(results.errorCount, 0);
}

TEST_F(SelfTestRegistryTest, FilteredRunRunsTheDefaultFilterOnly) {
  EXPECT_TRUE(registry.RunFilteredTests());  // runsAtStartup is false: nothing runs
  ScriptedSelfTest runs(u"FilteredRuns", 0x100000f);
  ScriptedSelfTest other(u"FilteredOther", 0x200000f);
  ScriptedSelfTest fails(u"FilteredFails", 0x100000f);
  fails.SetBody([](ScriptedSelfTest&) { return false; });
  // Asks for more than the default filter, to show that the filtered run narrows the selection by
  // itself.
  registry.requestedFlags = 0x3f000000;
  registry.runsAtStartup = true;
  {
    // Every registered test of the default filter runs: those of the library pass.
    const WideString failsName(u"FilteredFails");
    // Takes the failing test out by name while its object lives on, so the first run can pass. It
    // is registered again afterwards for the second run.
    registry.UnregisterTest(failsName);
    EXPECT_TRUE(registry.RunFilteredTests());
    EXPECT_EQ(runs.runs, 1);
    EXPECT_EQ(other.runs, 0);
    registry.RegisterTest(failsName, &fails);
  }
  EXPECT_FALSE(registry.RunFilteredTests());
  // One run and not two, because the test was out of the registry during the first filtered run.
  EXPECT_EQ(fails.runs, 1);
  // The wider request is still in place after a run that selected less.
  EXPECT_EQ(registry.requestedFlags, 0x3f000000);
  EXPECT_TRUE(registry.captureCallStacks);
}

// A test that runs in steps (as tree-style tests do) cannot run in a filtered run: it fails
// with a message, and the run goes on with the other tests.
TEST_F(SelfTestRegistryTest, AFilteredRunFailsATestThatQueuesSteps) {
  // Its update reports a failure, so a step that is executed after all is noticed even if the
  // other checks pass.
  class NeverRun final : public DeferredStep {
   public:
    bool Update() override {
      ADD_FAILURE() << "a step of a filtered run ran";
      return true;
    }
  };
  ScriptedSelfTest stepped(u"FilteredStepped", 0x100000f);
  stepped.SetBody([](ScriptedSelfTest&) {
    SelfTestRegistry::QueueNewStep(new NeverRun());
    SelfTestRegistry::QueueNewStep(new NeverRun());
    return true;
  });
  // A second test of the same filter, to show that the refusal of steps does not end the whole
  // run.
  ScriptedSelfTest after(u"FilteredAfterStepped", 0x100000f);
  registry.runsAtStartup = true;
  EXPECT_FALSE(registry.RunFilteredTests());
  EXPECT_EQ(stepped.runs, 1);
  EXPECT_EQ(after.runs, 1);
  EXPECT_FALSE(SelfTestCaptureActive());
  // The refused steps must not stay in the queue, where a later run would find them.
  EXPECT_FALSE(registry.HasQueuedSteps());
  ASSERT_EQ(stepped.results.errorCount, 1);  // one failure, however many steps it queued
  EXPECT_TRUE(stepped.results.events[0].message.Contains(kStepsRefusedInFilteredRun, CaseMode::Sensitive));
}

}  // namespace
}  // namespace keel
