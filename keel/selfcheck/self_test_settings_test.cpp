// What the self-tests take from the main configuration file: the switches that classify
// logged lines, the modules loaded before tests run and the folders of testable content.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "keel/config/config_testing.h"
#include "keel/config/ini_store.h"
#include "keel/diagnostics/internal/main_log_capture.h"
#include "keel/diagnostics/run_modes.h"
#include "keel/platform/base_directory.h"
#include "keel/platform/module_loader.h"
#include "keel/selfcheck/self_test_registry.h"
#include "keel/selfcheck/self_test_testing.h"

namespace keel {
namespace {

// A scripted test whose four answers come from one bit mask: 1, 2, 4 and 8 in the order of the
// methods. A mask of 8 | 2 both ignores errors and treats warnings as errors.
class FlaggedSelfTest final : public ScriptedSelfTest {
 public:
  FlaggedSelfTest(const char16* name, uint8 queries) : ScriptedSelfTest(name), queries_(queries) {}
  bool IgnoresLogLines() const override { return (queries_ & 1) != 0; }
  bool IgnoresLoggedErrors() const override { return (queries_ & 2) != 0; }
  bool IgnoresLoggedWarnings() const override { return (queries_ & 4) != 0; }
  bool TreatsLoggedWarningsAsErrors() const override { return (queries_ & 8) != 0; }

 private:
  uint8 queries_;
};

// A main configuration file held by a store of its own while the test runs.
class SelfTestSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = GlobalConfigStore;
    previousName_ = GlobalIniFileNames[0];
    GlobalConfigStore = &store_;
    GlobalIniFileNames[0] = file_;
  }
  // The global pointer refers to a member of this fixture, so it must be put back before the
  // fixture is destroyed.
  void TearDown() override {
    GlobalConfigStore = previous_;
    GlobalIniFileNames[0] = previousName_;
  }
  // Stores the text under the same file name each time, so a test can change the configuration
  // between steps.
  void UseSection(const char16* text) { store_.AddDocument(file_, CombinedDocument(text)); }

  SelfTestRegistry& registry = SelfTestRegistry::Get();
  SelfTestRegistryFixtureGuard guard;
  IniStore store_{1};
  const WideString file_{u"/nowhere/SelfTestSettings.ini"};
  IniStore* previous_ = nullptr;
  WideString previousName_;
};

TEST_F(SelfTestSettingsTest, FilterModeFollowsTheTestsFlagsAndTheSwitches) {
  struct Row {
    const char16* section;
    uint8 queries;  // 1 ignores lines, 2 ignores errors, 4 ignores warnings, 8 warnings are errors
    uint8 error;    // what an error line (mode 2) becomes
    uint8 warning;  // what a warning line (mode 3) becomes
  };
  // The rows also fix the order of the decisions. Warnings ignored by the switch stay ignored even
  // for a test that raises them to errors (0, not 2). A warning that is raised counts as an error
  // from then on: with 8 | 2 mode 3 becomes 2 and then 0.
  const Row rows[] = {
      {u"", 0, 2, 3},
      {u"", 1, 0, 0},
      {u"", 2, 0, 3},
      {u"", 4, 2, 0},
      {u"", 8, 2, 2},
      {u"", 8 | 2, 0, 0},
      {u"[SelfTests]\nIgnoreLoggedErrors=true\n", 0, 0, 3},
      {u"[SelfTests]\nIgnoreLoggedWarnings=true\n", 8, 2, 0},
      {u"[SelfTests]\nTreatLoggedWarningsAsErrors=true\n", 0, 2, 2},
      {u"[SelfTests]\nTreatLoggedWarningsAsErrors=true\nIgnoreLoggedErrors=true\n", 0, 0, 0},
  };
  // An object of its own for each row: the switches are read again for a test they were not
  // read for (a test run reads them when it starts).
  std::vector<std::unique_ptr<FlaggedSelfTest>> tests;
  // All objects are built first and kept to the end, so no two rows share an address. The names
  // run from FilterModeRowA to FilterModeRowJ, one letter for each of the ten rows.
  for (const Row& row : rows) {
    const std::u16string name = u"FilterModeRow" + std::u16string(1, char16(u'A' + tests.size()));
    tests.push_back(std::make_unique<FlaggedSelfTest>(name.c_str(), row.queries));
  }
  int32 index = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(index);
    UseSection(row.section);
    FlaggedSelfTest& test = *tests[size_t(index++)];
    EXPECT_EQ(FilterModeByMainConfigFlags(2, &test), row.error);
    EXPECT_EQ(FilterModeByMainConfigFlags(3, &test), row.warning);
    // Mode 4 is neither an error nor a warning, so only a test that ignores all lines changes it.
    EXPECT_EQ(FilterModeByMainConfigFlags(4, &test), (row.queries & 1) != 0 ? 0 : 4);
  }
  // Without a test the mode passes through unchanged, although the last row's section is still in
  // place and ignores errors.
  EXPECT_EQ(FilterModeByMainConfigFlags(2, nullptr), 2);
  EXPECT_EQ(FilterModeByMainConfigFlags(7, nullptr), 7);
}

TEST_F(SelfTestSettingsTest, ConfiguredModulesLoadOnceAndBadNamesAreRefused) {
  SetModuleDirectory(WideString(KEEL_TEST_MODULE_DIR));
  // Four entries: a valid name, None, a path that leaves the directory, and the first name again.
  UseSection(u"[SelfTests]\n.Module=keel_test_module\n.Module=None\n.Module=../escape\n.Module=keel_test_module\n");
  registry.requestedFlags = kSelfTestFilterDefault;
  registry.LoadConfiguredModules();
  EXPECT_FALSE(IsModuleLoaded(WideString(u"keel_test_module")));  // the filtered run loads none

  registry.SetTestFlagFilter(0x2000000);
  // Begins after the first call, so only lines of the loading call are counted.
  ScopedMainLogCapture capture;
  registry.LoadConfiguredModules();
  EXPECT_TRUE(IsModuleLoaded(WideString(u"keel_test_module")));
  int refused = 0;
  for (const auto& line : capture.Texts()) {
    refused += line.find(u"refused") != std::u16string::npos || line.find(u"names no module") != std::u16string::npos;
  }
  // One line each for None and ../escape; the repeated name adds no third.
  EXPECT_EQ(refused, 2);
  SetModuleDirectory(WideString());
}

TEST_F(SelfTestSettingsTest, ModuleNamesAreFileNamesOfTheModuleDirectory) {
  // Two dots in a row are refused even inside a name, as in "x..y", and so are both kinds of
  // slash.
  for (const char16* bad : {u"", u"a/b", u"a\\b", u"..", u"x..y"}) EXPECT_FALSE(IsValidModuleName(WideString(bad)));
  EXPECT_TRUE(IsValidModuleName(WideString(u"keel_test_module")));
  EXPECT_FALSE(LoadModule(WideString(u"../keel_test_module")));
  EXPECT_FALSE(LoadModule(WideString(u"no_such_module")));
  EXPECT_FALSE(IsModuleLoaded(WideString(u"no_such_module")));
}

TEST_F(SelfTestSettingsTest, ContentPathsAreTestableInTestFoldersOrOutsideTheBase) {
  UseSection(u"[SelfTests]\n.TestFolder=Tests\n");
  WideString base = GetBaseDirectory();
  // The base directory may come without a closing slash, and the paths below are joined to it
  // directly.
  if (!base.EndsWith(u"/", CaseMode::Sensitive)) base.AppendChar(u'/');
  WideString inTests(base);
  // The folder is configured as "Tests" and written "tests" here, so the comparison must ignore
  // case. The number is the length of the text in units and has to change with it.
  inTests.AppendUnits(u"content/tests/a.dat", 19);
  WideString inContent(base);
  inContent.AppendUnits(u"content/a.dat", 13);
  registry.SetAcceptAllPaths(false);
  EXPECT_TRUE(registry.IsContentPathTestable(inTests));
  EXPECT_FALSE(registry.IsContentPathTestable(inContent));
  // Outside the base directory a path is testable without lying in a test folder.
  EXPECT_TRUE(registry.IsContentPathTestable(WideString(u"/elsewhere/a.dat")));
  registry.SetAcceptAllPaths(true);
  EXPECT_TRUE(registry.IsContentPathTestable(inContent));
  // The registry outlives this test, so the setting is switched off again.
  registry.SetAcceptAllPaths(false);
}

TEST_F(SelfTestSettingsTest, ResultsEventsAndTheHandler) {
  SelfTestResults results;
  results.AddError(WideString(u"broken"));
  results.AddWarning(WideString(u"odd"));
  EXPECT_EQ(results.errorCount, 1);
  EXPECT_EQ(results.warningCount, 1);
  ASSERT_EQ(results.events.Count(), 2);
  EXPECT_EQ(results.events[0].kind, kSelfTestError);

  WideString seen;
  // The handler refers to the local text by reference, so it must be replaced before this function
  // returns.
  registry.SetHandler(SelfTestRegistry::Handler::BindLambda(
      [&](const WideString& name, const WideString& parameters, int32 value) {
        seen = name;
        seen.AppendUnits(parameters.Chars(), parameters.Len());
        seen.AppendInt(value);
      }));
  registry.ForwardToHandler(WideString(u"a"), WideString(u"b"), 3);
  EXPECT_EQ(Units(seen), u"ab3");
  // An empty handler takes the old one's place; forwarding then logs a warning instead of calling
  // anything.
  registry.SetHandler(SelfTestRegistry::Handler());
  ScopedMainLogCapture capture;
  registry.ForwardToHandler(WideString(u"c"), WideString(), 0);
  bool warned = false;
  for (const auto& line : capture.Texts()) warned = warned || line.find(u"No self-test handler") != std::u16string::npos;
  EXPECT_TRUE(warned);
}

TEST_F(SelfTestSettingsTest, ExpectedErrorsRefuseNegativeCountsAndRepeats) {
  ScriptedSelfTest test(u"ExpectedErrorRules");
  ScopedMainLogCapture capture;
  test.AddExpectedError(WideString(u"disk*full"), 0, -1);
  test.AddExpectedError(WideString(u"disk*full"), 0, 1);
  // Differs from the stored pattern only in case and therefore counts as a repeat. The first
  // announcement stays as it was, with its count of 1.
  test.AddExpectedError(WideString(u"DISK*FULL"), 0, 2);
  ASSERT_EQ(test.expectedErrors.Count(), 1);
  EXPECT_EQ(test.expectedErrors[0].expectedCount, 1);
  int errors = 0;
  int warnings = 0;
  capture.lines.ForEachLine([&](const BufferedLogLine& line) {
    errors += line.level == kLogLevelError;
    warnings += line.level == kLogLevelWarning;
  });
  // The two refusals log one error and one warning between them, and the accepted announcement
  // logs neither.
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(warnings, 1);
}

}  // namespace
}  // namespace keel
