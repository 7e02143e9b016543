/*
 * Takes configuration to the console and back: ini text goes into a store, a section is applied,
 * and the console variables are read for the result. The first fixture puts its own store behind
 * the global pointer and afterwards unregisters the names it noted, because the registry outlives
 * each test. The last fixture runs the start-up order instead, store initialization before the
 * start-up sections, and its test puts the global state back itself.
 */
#include "keel/config/console_from_config.h"

#include <gtest/gtest.h>

#include "keel/base/check_testing.h"
#include "keel/base/thread_id.h"
#include "keel/config/config_testing.h"
#include "keel/config/ini_store.h"
#include "keel/diagnostics/console/console_flags.h"
#include "keel/diagnostics/console/console_registry.h"
#include "keel/diagnostics/console/console_variable.h"

namespace keel {
namespace {

// A global store of origin 1 holding one file, and the console names the test made.
class ConsoleFromConfigTest : public ::testing::Test {
 protected:
  // No file is opened under this name: it is the key under which the store holds the document, so
  // Configure and the apply calls must use the same one.
  const WideString kFile{u"/nowhere/Console.ini"};

  void SetUp() override {
    RecordMainThread();
    registry_ = ConsoleRegistry::Get();
    previous_ = GlobalConfigStore;
    GlobalConfigStore = &store_;
  }
  // The global pointer goes back first, since store_ dies with the fixture and must not stay
  // reachable through it.
  void TearDown() override {
    GlobalConfigStore = previous_;
    for (const char16* name : names_) registry_->UnregisterByName(name, false);
  }
  // A second call under the same name gives the section new values, which is how a test plays a
  // reload.
  void Configure(const char16* text) { store_.AddDocument(kFile, CombinedDocument(text)); }
  // Returns its argument so that a registration can wrap the name. Only the pointer is kept, so
  // the text must live until TearDown, as a literal does.
  const char16* Name(const char16* name) {
    names_.push_back(name);
    return name;
  }
  uint32 Priority(SetterPriority priority) const { return SetterFlags(priority); }

  IniStore store_{1};
  IniStore* previous_ = nullptr;
  ConsoleRegistry* registry_ = nullptr;
  std::vector<const char16*> names_;
};

TEST_F(ConsoleFromConfigTest, SectionValuesSetVariablesAndMakePlaceholders) {
  ConsoleVariable* flag = registry_->RegisterBoolVariable(Name(u"ConfigTest.Flag"), false, u"help", 0);
  ConsoleVariable* number = registry_->RegisterIntVariable(Name(u"ConfigTest.Number"), 1, u"help", 0);
  // Nothing is registered here; the name is noted so that TearDown also removes what the section
  // makes under it.
  Name(u"ConfigTest.Later");
  // Exit names a console command and the last line has an empty key; neither may set a variable.
  Configure(u"[Vars]\nConfigTest.Flag=YES\nConfigTest.Number=7\nConfigTest.Later=3\nExit=1\n=x\n");
  ApplyConsoleVariablesFromSection(u"Vars", kFile.Chars(), Priority(SetterPriority::MainConfigFile), false);
  EXPECT_TRUE(flag->GetBool());
  EXPECT_EQ(number->GetInt(), 7);
  // The getter gives the plain priority number, not the flags word that was passed in.
  EXPECT_EQ(number->GetSetterPriority(), uint32(SetterPriority::MainConfigFile));
  // Not registered yet: a placeholder holds the canonical text until code registers it.
  EXPECT_EQ(registry_->FindVariable(u"ConfigTest.Later"), nullptr);
  ConsoleVariable* later = registry_->RegisterIntVariable(u"ConfigTest.Later", 0, u"help", 0);
  EXPECT_EQ(Units(later->GetString()), u"3");
  // A console command of that name is left alone.
  EXPECT_NE(registry_->FindObject(u"Exit"), nullptr);
  EXPECT_EQ(registry_->FindObject(u"Exit")->AsVariable(), nullptr);
}

// A configured value that is no number of a number variable's kind leaves the variable as it
// was (a later file may still set it); the bool words read as 1 and 0.
TEST_F(ConsoleFromConfigTest, ValuesThatAreNoNumberLeaveNumberVariablesAlone) {
  ConsoleVariable* count = registry_->RegisterIntVariable(Name(u"ConfigTest.Count"), 4, u"help", 0);
  ConsoleVariable* seconds = registry_->RegisterFloatVariable(Name(u"ConfigTest.Seconds"), 1.5f, u"help", 0);
  ConsoleVariable* on = registry_->RegisterIntVariable(Name(u"ConfigTest.On"), 0, u"help", 0);
  ConsoleVariable* off = registry_->RegisterFloatVariable(Name(u"ConfigTest.Off"), 2.0f, u"help", 0);
  Name(u"ConfigTest.LaterCount");
  // "abc", "many" and "0,5" with its comma do not read as numbers, while True and False become 1
  // and 0.
  Configure(u"[Vars]\nConfigTest.Count=abc\nConfigTest.Seconds=0,5\nConfigTest.On=True\n"
            u"ConfigTest.Off=False\nConfigTest.LaterCount=many\n");
  ApplyConsoleVariablesFromSection(u"Vars", kFile.Chars(), Priority(SetterPriority::MainConfigFile), false);
  EXPECT_EQ(count->GetInt(), 4);
  // Still 0: the refused value did not leave its priority behind either.
  EXPECT_EQ(count->GetSetterPriority(), 0u);
  EXPECT_EQ(seconds->GetFloat(), 1.5f);
  EXPECT_EQ(on->GetInt(), 1);
  EXPECT_EQ(off->GetFloat(), 0.0f);
  // A placeholder's text that is no number is not taken over when code registers the variable.
  ConsoleVariable* later = registry_->RegisterIntVariable(u"ConfigTest.LaterCount", 9, u"help", 0);
  EXPECT_EQ(later->GetInt(), 9);
  SetConsoleVariableFromConfig(kFile.Chars(), u"ConfigTest.Count", u"12", Priority(SetterPriority::MainConfigFile),
                               false);
  EXPECT_EQ(count->GetInt(), 12);
}

TEST_F(ConsoleFromConfigTest, RestrictedAndGroupRules) {
  ConsoleVariable* restricted =
      registry_->RegisterIntVariable(Name(u"ConfigTest.Restricted"), 5, u"help", ConsoleFlags::Restricted);
  ConsoleVariable* grouped =
      registry_->RegisterIntVariable(Name(u"ConfigTest.Grouped"), 5, u"help", ConsoleFlags::GroupControlled);
  ConsoleVariable* plain = registry_->RegisterIntVariable(Name(u"ConfigTest.Plain"), 5, u"help", 0);
  // The Ensures counts below are running totals: 1 after the refused restricted value, no more for
  // the two sets that pass, 2 after the ungrouped variable is refused.
  ScopedCheckThrows checks;
  SetConsoleVariableFromConfig(kFile.Chars(), u"ConfigTest.Restricted", u"6", Priority(SetterPriority::MainConfigFile),
                               false);
  EXPECT_EQ(restricted->GetInt(), 5);
  EXPECT_EQ(ScopedCheckThrows::Ensures(), 1);
  SetConsoleVariableFromConfig(kFile.Chars(), u"ConfigTest.Restricted", u"6",
                               Priority(SetterPriority::ConsoleVariableFile), true);
  EXPECT_EQ(restricted->GetInt(), 6);

  SetConsoleVariableFromConfig(kFile.Chars(), u"ConfigTest.Grouped", u"8", Priority(SetterPriority::GroupPreset), false);
  EXPECT_EQ(grouped->GetInt(), 8);
  SetConsoleVariableFromConfig(kFile.Chars(), u"ConfigTest.Plain", u"8", Priority(SetterPriority::GroupPreset), false);
  EXPECT_EQ(plain->GetInt(), 5);
  EXPECT_EQ(ScopedCheckThrows::Ensures(), 2);
}

TEST_F(ConsoleFromConfigTest, VisitorSeesRegisteredNamesWithCanonicalValues) {
  registry_->RegisterStringVariable(Name(u"ConfigTest.Text"), u"", u"help", 0);
  // ConfigTest.Unknown has no registered object, so the visitor must see one entry alone, its
  // "oFF" already turned into "false".
  Configure(u"[Vars]\nConfigTest.Text=oFF\nConfigTest.Unknown=1\n");
  std::vector<std::u16string> seen;
  ForEachConsoleVariableInSection(
      u"Vars", kFile.Chars(),
      Callback<void(ConsoleObject*, const WideString&, const WideString&)>::BindLambda(
          [&](ConsoleObject*, const WideString& key, const WideString& value) {
            seen.push_back(Units(key) + u"=" + Units(value));
          }));
  EXPECT_EQ(seen, std::vector<std::u16string>{u"ConfigTest.Text=false"});
}

TEST_F(ConsoleFromConfigTest, RecorderReappliesChangedValues) {
  ConsoleVariable* value = registry_->RegisterIntVariable(Name(u"ConfigTest.Reapplied"), 0, u"help", 0);
  ConsoleVariable* fixed =
      registry_->RegisterStringVariable(Name(u"ConfigTest.ReadOnly"), u"a", u"help", ConsoleFlags::ReadOnly);
  Configure(u"[Vars]\nConfigTest.Reapplied=1\nConfigTest.ReadOnly=A\n");
  {
    ConsoleSetRecorder recorder;
    // This first application changes the read-only text from "a" to "A"; the replay below then
    // leaves it at "A" although the section says "b".
    ApplyConsoleVariablesFromSection(u"Vars", kFile.Chars(), Priority(SetterPriority::MainConfigFile), false);
    // No such section exists, yet it makes the second record because the broadcast comes before
    // the lookup.
    ApplyConsoleVariablesFromSection(u"Missing", kFile.Chars(), Priority(SetterPriority::MainConfigFile), false);
    ASSERT_EQ(recorder.records.Count(), 2);
    EXPECT_EQ(value->GetInt(), 1);
    Configure(u"[Vars]\nConfigTest.Reapplied=2\nConfigTest.ReadOnly=b\n");
    ReapplyRecordedConsoleVariables();
    EXPECT_EQ(value->GetInt(), 2);
    EXPECT_EQ(Units(fixed->GetString()), u"A");
    // Set after the replay, since the replay ends by clearing it.
    recorder.paused = 1;
    ApplyConsoleVariablesFromSection(u"Vars", kFile.Chars(), Priority(SetterPriority::MainConfigFile), false);
    EXPECT_EQ(recorder.records.Count(), 2);
  }
  EXPECT_EQ(ActiveConsoleSetRecorder(), nullptr);
}

}  // namespace
}  // namespace keel

#include "keel/config/config_files_testing.h"
#include "keel/config/config_startup.h"

namespace keel {
namespace {

class ConfigStartupTest : public ConfigFilesTest {};

// What a host does at start: the store filled from the files (the library's built-in default
// layer among them), then the start-up console sections applied.
TEST_F(ConfigStartupTest, TheLibraryDefaultsReachTheConsole) {
  RecordMainThread();
  IniStore* previous = GlobalConfigStore;
  // Emptied so that the checks below can only see a store that the initialization call put there.
  GlobalConfigStore = nullptr;
  InitializeConfigStore();
  ASSERT_NE(GlobalConfigStore, nullptr);
  EXPECT_EQ(GlobalConfigStore->readyForUse, 1);
  EXPECT_FALSE(GlobalIniFileNames[0].IsEmpty());
  EXPECT_TRUE(GlobalConfigStore->HasSection(u"ConsoleVariables", GlobalIniFileNames[0]));
  ApplyStartupConsoleVariables();
  ConsoleVariable* first = ConsoleRegistry::Get()->FindVariable(u"console.ConfigCheckFirst");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetInt(), 1);
  EXPECT_EQ(ConsoleRegistry::Get()->FindVariable(u"console.ConfigCheckSecond")->GetInt(), 22);
  ConsoleObject* adopted = ConsoleRegistry::Get()->FindObject(u"console.ConfigCheckAdopted");
  ASSERT_NE(adopted, nullptr);
  EXPECT_EQ(Units(adopted->AsVariable()->GetString()), u"1");
  // The saved copy of the main file went where saved files go.
  EXPECT_TRUE(scratch_.Exists("home/keel/saved/Linux64/Keel.ini"));
  // Shut down while the pointer still names this test's store; only then does the earlier one come
  // back.
  ShutdownConfigStore();
  GlobalConfigStore = previous;
  // The file names are global too, and would otherwise stay set for the tests that follow.
  for (WideString& name : GlobalIniFileNames) name.Clear();
}

}  // namespace
}  // namespace keel
