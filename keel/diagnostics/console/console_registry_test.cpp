/*
 * Drives the registry through its public calls and checks what registrations, lookups, sets and
 * notifications leave behind: the object returned, its value, flags and setter priority, the sinks
 * run and the warnings logged. Fixture tests reach the registry by registry_ and read logged lines
 * from log_, counting warnings from a known starting point. Handlers, sinks and visitors are
 * captureless lambdas turned into function pointers, so they report through static variables that
 * the test sets first. Failures are provoked either in a death test's child process or under
 * ScopedCheckThrows, where a failed check becomes an exception the test can expect.
 */
#include "keel/diagnostics/console/console_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "keel/base/check_testing.h"
#include "keel/diagnostics/console/console_testing.h"
#include "keel/diagnostics/console/internal/console_self_check.h"
#include "keel/platform/frame_counter.h"

namespace keel {
namespace {

using console_internal::kBuiltinCommandCount;
using console_internal::kBuiltinCommandNames;

TEST_F(ConsoleTest, CreationRanTheWholeSelfTestAndLeftOnlyTheBuiltInObjects) {
  // The exercise resets this count to 0, its sink runs once, and its last steps add 1 more, so 2
  // means it got to its end; an exercise that stopped earlier would leave 0 or 1.
  EXPECT_EQ(console_internal::SelfTestSinkCallCount(), 2u);
  ConsoleVariable* builtin = registry_->FindVariable(console_internal::kBuiltinIntSettingName);
  ASSERT_NE(builtin, nullptr);
  EXPECT_TRUE(builtin->HasFlags(ConsoleFlags::Restricted));
  for (int32 i = 0; i < kBuiltinCommandCount; ++i) {
    ConsoleObject* command = registry_->FindObject(kBuiltinCommandNames[i]);
    ASSERT_NE(command, nullptr);
    ASSERT_NE(command->AsCommand(), nullptr);
    // The last name in the table, Help, is registered with no flags; the ones before it are
    // restricted.
    EXPECT_EQ(command->HasFlags(ConsoleFlags::Restricted), i < kBuiltinCommandCount - 1);
  }
  for (const char16* name : {u"console.SelfTestInt", u"console.SelfTestFloat",
                             u"console.SelfTestString", u"console.SelfTestPriorities"}) {
    EXPECT_FALSE(registry_->IsNameRegistered(name));
  }
  // The exercise passes again on the registry in use, and cleans up after itself.
  ScopedCheckThrows checks;
  // Needs the main thread and a registry without a propagator, which the exercise checks first.
  // The count is 2 again, not 4, because the exercise starts it from 0.
  EXPECT_NO_THROW(console_internal::ExerciseConsoleRegistry(*registry_));
  EXPECT_EQ(console_internal::SelfTestSinkCallCount(), 2u);
  EXPECT_FALSE(registry_->IsNameRegistered(u"console.SelfTestInt"));
}

// Get() makes sure a registry exists before the child process tries to create another.
TEST(ConsoleRegistryDeathTest, SecondCreationIsACheckedError) {
  ConsoleRegistry::Get();
  EXPECT_DEATH(ConsoleRegistryCreate(), "created once");
}

// Lookup ignores case but compares whole names: one character less or one more finds nothing.
// Registering under another spelling returns the same object, and from then on the registry
// reports the newer spelling.
TEST_F(ConsoleTest, NamesAreFoundInAnyCaseAndKeepTheLatestSpelling) {
  ConsoleVariable* variable = registry_->RegisterIntVariable(Name(u"Test.MixedCase"), 4, u"", 0);
  for (const char16* spelling : {u"Test.MixedCase", u"test.mixedcase", u"TEST.MIXEDCASE"}) {
    EXPECT_EQ(registry_->FindVariable(spelling), variable);
    EXPECT_TRUE(registry_->IsNameRegistered(spelling));
  }
  EXPECT_EQ(registry_->FindVariable(u"Test.MixedCas"), nullptr);
  EXPECT_EQ(registry_->FindVariable(u"Test.MixedCase2"), nullptr);
  EXPECT_EQ(Text(registry_->FindObjectName(variable)), u"Test.MixedCase");
  EXPECT_EQ(registry_->RegisterIntVariable(u"tEST.mIXEDcASE", 5, u"", 0), variable);
  EXPECT_EQ(Text(registry_->FindObjectName(variable)), u"tEST.mIXEDcASE");
  // The log device is no console object, so its address has no name, and the answer is an empty
  // text rather than an error.
  EXPECT_EQ(registry_->FindObjectName(&log_).Count(), 0);
}

// Int and float count as the same kind here, since both are variables. The second call returns the
// int object, and neither default touches its value: it stays at the 5 that was set, not 1 or 2.0.
TEST_F(ConsoleTest, SameKindDuplicateKeepsTheFirstObjectWithTheSecondFlagsAndHelp) {
  const char16* name = Name(u"Test.Duplicate");
  ConsoleVariable* first = registry_->RegisterIntVariable(name, 1, u"first help", 0);
  first->Set(u"5", SetterFlags(SetterPriority::MainConfigFile));
  const int warningsBefore = log_.Count(kLogLevelWarning);
  ConsoleVariable* second = registry_->RegisterFloatVariable(name, 2.0f, u"second help", ConsoleFlags::ReadOnly);
  EXPECT_EQ(second, first);
  EXPECT_EQ(first->GetInt(), 5);
  EXPECT_EQ(std::u16string(first->GetHelp()), u"second help");
  // The whole flags word is the new registration's: the priority goes back to 0.
  EXPECT_EQ(first->GetFlags(), ConsoleFlags::ReadOnly);
  // Keeping the first object is not silent: the duplicate logs exactly one warning, taken as a
  // difference because the log may already hold others.
  EXPECT_EQ(log_.Count(kLogLevelWarning) - warningsBefore, 1);
}

// Covers both orders, variable first and command first, the second with a name that differs only
// in case. The first registration of each pair is made outside EXPECT_DEATH, so that only the
// clashing one can end the child. No fixture is used, so the test records the main thread itself.
TEST(ConsoleRegistryDeathTest, AVariableAndACommandUnderOneNameIsFatal) {
  RecordMainThread();
  ConsoleRegistry* registry = ConsoleRegistry::Get();
  registry->RegisterIntVariable(u"Test.Clash", 1, u"", 0);
  EXPECT_DEATH(registry->RegisterCommandWithoutCallback(u"Test.Clash", u"", 0),
               "both a console variable and a console command");
  registry->RegisterCommandWithoutCallback(u"Test.Clash2", u"", 0);
  EXPECT_DEATH(registry->RegisterIntVariable(u"test.clash2", 1, u"", 0),
               "both a console variable and a console command");
}

// What the configuration bridge leaves for a name code has not registered yet.
ConsoleVariable* MakePlaceholder(ConsoleRegistry* registry, const char16* name, const char16* value,
                                 SetterPriority priority) {
  // The Unregistered flag is what hides the placeholder from FindVariable, while the name still
  // counts as registered. It holds its value as text because the type is not known until code
  // registers the name.
  ConsoleVariable* placeholder = registry->RegisterStringVariable(
      name, u"", u"", ConsoleFlags::CreatedFromConfig | ConsoleFlags::Unregistered);
  placeholder->Set(value, SetterFlags(priority));
  return placeholder;
}

// Both placeholders hold the text 1 at priority 6, and both names are then registered as ints with
// default 0. The unrestricted one ends with value 1 and priority 6, the restricted one with its
// own 0 and priority 0.
TEST_F(ConsoleTest, PlaceholderValuesAreTakenOverUnlessTheVariableIsRestricted) {
  const char16* adopted = Name(u"Test.Placeholder");
  const char16* restricted = Name(u"Test.RestrictedPlaceholder");
  MakePlaceholder(registry_, adopted, u"1", SetterPriority::ConsoleVariableFile);
  MakePlaceholder(registry_, restricted, u"1", SetterPriority::ConsoleVariableFile);
  EXPECT_EQ(registry_->FindVariable(adopted), nullptr);
  EXPECT_TRUE(registry_->IsNameRegistered(adopted));

  // Taking the place of a placeholder is the normal course and not a duplicate, so neither
  // registration may add a warning.
  const int warningsBefore = log_.Count(kLogLevelWarning);
  ConsoleVariable* variable = registry_->RegisterIntVariable(adopted, 0, u"", 0);
  EXPECT_EQ(variable->GetInt(), 1);
  EXPECT_EQ(variable->GetSetterPriority(), 6u);
  // The placeholder was a string variable; being an int shows that the name now belongs to a
  // variable of the registered type, with the text converted to it.
  EXPECT_TRUE(variable->IsInt());
  EXPECT_EQ(registry_->FindVariable(adopted), variable);

  ConsoleVariable* kept = registry_->RegisterIntVariable(restricted, 0, u"", ConsoleFlags::Restricted);
  EXPECT_EQ(kept->GetInt(), 0);
  EXPECT_EQ(kept->GetSetterPriority(), 0u);
  EXPECT_TRUE(kept->IsInt());
  EXPECT_EQ(log_.Count(kLogLevelWarning), warningsBefore);
}

// Without reload mode the second registration would be a duplicate: it would log a warning. In
// reload mode the new variable takes the name quietly and starts from the old value 2.5 instead of
// its default 7. The pointer to the old variable is not used after that.
TEST_F(ConsoleTest, ReloadModeCarriesTheOldValueToTheNewVariable) {
  const char16* name = Name(u"Test.Reload");
  ConsoleVariable* old = registry_->RegisterFloatVariable(name, 1.0f, u"", 0);
  old->Set(u"2.5", SetterFlags(SetterPriority::ConsoleInput));
  registry_->SetReloadMode(true);
  const int warningsBefore = log_.Count(kLogLevelWarning);
  ConsoleVariable* successor = registry_->RegisterFloatVariable(name, 7.0f, u"", 0);
  registry_->SetReloadMode(false);
  EXPECT_EQ(successor->GetFloat(), 2.5f);
  // The value arrives with priority 8, not with the 9 of the ConsoleInput set that gave it, so a
  // later console set still outranks it.
  EXPECT_EQ(successor->GetSetterPriority(), 8u);
  EXPECT_EQ(registry_->FindVariable(name), successor);
  EXPECT_EQ(log_.Count(kLogLevelWarning), warningsBefore);
}

// ScopedCheckThrows must be alive before the first bad call, or the failed check would not arrive
// as CheckFailedError. The refused cases are a null or empty name, null help, a null target,
// GroupControlled together with Restricted or ReadOnly, and HandlerPropagated on a command or a
// string variable.
TEST_F(ConsoleTest, BadRegistrationsAreCheckedErrors) {
  ScopedCheckThrows checks;
  int32 target = 0;
  EXPECT_THROW(registry_->RegisterIntVariable(nullptr, 0, u"", 0), CheckFailedError);
  EXPECT_THROW(registry_->RegisterIntVariable(u"", 0, u"", 0), CheckFailedError);
  EXPECT_THROW(registry_->RegisterIntVariable(u"Test.NoHelp", 0, nullptr, 0), CheckFailedError);
  EXPECT_THROW(registry_->RegisterIntVariable(u"Test.Group", 0, u"",
                                              ConsoleFlags::GroupControlled | ConsoleFlags::Restricted),
               CheckFailedError);
  EXPECT_THROW(registry_->RegisterIntReference(u"Test.Group", &target, u"",
                                               ConsoleFlags::GroupControlled | ConsoleFlags::ReadOnly),
               CheckFailedError);
  EXPECT_THROW(registry_->RegisterCommandWithoutCallback(u"Test.Propagated", u"",
                                                         ConsoleFlags::HandlerPropagated),
               CheckFailedError);
  EXPECT_THROW(registry_->RegisterStringVariable(u"Test.Propagated", u"", u"",
                                                 ConsoleFlags::HandlerPropagated),
               CheckFailedError);
  EXPECT_THROW(registry_->RegisterIntReference(u"Test.NoTarget", nullptr, u"", 0), CheckFailedError);
  // A refused registration leaves no entry behind: the flags are checked before the name is taken.
  EXPECT_FALSE(registry_->IsNameRegistered(u"Test.Group"));
  EXPECT_FALSE(registry_->IsNameRegistered(u"Test.Propagated"));
}

// Unregistering with true only marks the object: FindObject still returns it, while FindVariable
// treats it as absent. The next registration clears the mark and returns the same object with its
// 42, ignoring the new default 1234. Unregistering with false removes the entry, so the pointer
// must not be used afterwards.
TEST_F(ConsoleTest, UnregisteringWithStateKeepsTheObjectForItsNextRegistration) {
  const char16* name = Name(u"Test.Kept");
  ConsoleVariable* variable = registry_->RegisterIntVariable(name, 1, u"", 0);
  variable->Set(u"42", 0);
  registry_->UnregisterObject(variable, true);
  EXPECT_EQ(registry_->FindVariable(name), nullptr);
  EXPECT_EQ(registry_->FindObject(name), variable);
  EXPECT_TRUE(variable->HasFlags(ConsoleFlags::Unregistered));
  EXPECT_EQ(registry_->RegisterIntVariable(name, 1234, u"", 0), variable);
  EXPECT_EQ(variable->GetInt(), 42);
  EXPECT_FALSE(variable->HasFlags(ConsoleFlags::Unregistered));

  registry_->UnregisterByName(u"TEST.KEPT", false);
  EXPECT_EQ(registry_->FindObject(name), nullptr);
  registry_->UnregisterObject(nullptr, false);  // nothing
}

// Sets only mark a change as pending; NotifyChangeSinks runs the sinks and clears the mark. Two
// sets followed by two notifications therefore give one run of each sink, 1 then 2.
TEST_F(ConsoleTest, ChangeSinksRunOncePerPendingChangeInRegistrationOrder) {
  static std::vector<int>* calls;
  std::vector<int> order;
  calls = &order;
  ConsoleVariable* variable = registry_->RegisterIntVariable(Name(u"Test.Sinks"), 0, u"", 0);
  // Without this call, a change left pending by earlier work would run the new sinks at the first
  // notification below, where none may run.
  registry_->NotifyChangeSinks();  // whatever was pending before
  const UniqueHandle first = registry_->RegisterChangeSink(
      ConsoleRegistry::ChangeSink::BindFunction(+[] { calls->push_back(1); }));
  const UniqueHandle second = registry_->RegisterChangeSink(
      ConsoleRegistry::ChangeSink::BindFunction(+[] { calls->push_back(2); }));
  EXPECT_NE(first, second);

  // Registering a sink is not a change, so this notification has nothing to deliver.
  registry_->NotifyChangeSinks();
  EXPECT_TRUE(order.empty());
  variable->Set(u"1", 0);
  variable->Set(u"2", 0);
  EXPECT_TRUE(registry_->AreSinksPending());
  registry_->NotifyChangeSinks();
  registry_->NotifyChangeSinks();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));

  // A set that asks for no notification leaves nothing pending and stores no per-call bit.
  variable->Set(u"3", ConsoleFlags::NoSinkNotify);
  EXPECT_FALSE(registry_->AreSinksPending());
  EXPECT_EQ(variable->GetFlags() & ConsoleFlags::PerCallMask, 0u);

  // With the first sink gone, the next change adds only a 2 to the order. The second is taken off
  // at the end because its function writes through a pointer to this test's local vector.
  registry_->UnregisterChangeSink(first);
  variable->Set(u"4", 0);
  registry_->NotifyChangeSinks();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 2}));
  registry_->UnregisterChangeSink(second);
}

// The registry must stand having its sink list changed from inside the walk over it. The second
// set makes a new change pending, so runs would reach 2 if the removal had not taken effect.
TEST_F(ConsoleTest, ASinkMayUnregisterItselfWhileItRuns) {
  static ConsoleRegistry* registry;
  static UniqueHandle handle;
  static int runs;
  registry = registry_;
  runs = 0;
  handle = registry_->RegisterChangeSink(ConsoleRegistry::ChangeSink::BindFunction(+[] {
    ++runs;
    registry->UnregisterChangeSink(handle);
  }));
  ConsoleVariable* variable = registry_->RegisterIntVariable(Name(u"Test.SelfRemovingSink"), 0, u"", 0);
  variable->Set(u"1", 0);
  registry_->NotifyChangeSinks();
  variable->Set(u"2", 0);
  registry_->NotifyChangeSinks();
  EXPECT_EQ(runs, 1);
}

// Names are sorted before comparing, since the order of a walk is not part of what is tested. The
// visitor gets names in their registered spelling, however the search text was written.
TEST_F(ConsoleTest, WalksByPrefixAndByWords) {
  registry_->RegisterIntVariable(Name(u"Walk.Alpha.Size"), 0, u"", 0);
  registry_->RegisterIntVariable(Name(u"Walk.Beta.Size"), 0, u"", 0);
  registry_->RegisterCommandWithoutCallback(Name(u"Walk.Alpha.Reset"), u"", 0);
  static std::vector<std::u16string>* seen;
  std::vector<std::u16string> names;
  seen = &names;
  const ConsoleRegistry::ObjectVisitor visitor = ConsoleRegistry::ObjectVisitor::BindFunction(
      +[](const char16* name, ConsoleObject*) { seen->emplace_back(name); });

  registry_->ForEachObjectWithPrefix(visitor, u"walk.alpha");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Walk.Alpha.Reset", u"Walk.Alpha.Size"}));
  names.clear();
  // Each word must occur somewhere in the name, in any order and any case, and the double space
  // makes no empty word. Walk.Alpha.Reset has walk but not size, so it is left out.
  registry_->ForEachObjectMatching(visitor, u"size  WALK");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Walk.Alpha.Size", u"Walk.Beta.Size"}));
  names.clear();
  // A word need not be a whole part of the name: Walk.B matches inside Walk.Beta.Size, and no
  // Alpha name contains it.
  registry_->ForEachObjectMatching(visitor, u"Walk.B");
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Walk.Beta.Size"}));

  // An empty prefix is the start of every name: the walk visits every entry, as many as a
  // text of no words visits.
  names.clear();
  registry_->ForEachObjectWithPrefix(visitor, u"");
  const std::vector<std::u16string> all = names;
  // Other objects, such as the built-in ones, are visited too, so the test looks for its own three
  // names instead of comparing the whole list.
  for (const char16* name : {u"Walk.Alpha.Size", u"Walk.Beta.Size", u"Walk.Alpha.Reset"}) {
    EXPECT_NE(std::find(all.begin(), all.end(), name), all.end());
  }
  names.clear();
  registry_->ForEachObjectMatching(visitor, u"  ");
  EXPECT_EQ(names.size(), all.size());

  ScopedCheckThrows checks;
  // An unbound visitor and a null prefix are both checked errors, unlike the empty prefix, which
  // is a valid search.
  EXPECT_THROW(registry_->ForEachObjectWithPrefix(ConsoleRegistry::ObjectVisitor(), u""), CheckFailedError);
  EXPECT_THROW(registry_->ForEachObjectWithPrefix(visitor, nullptr), CheckFailedError);
}

TEST_F(ConsoleTest, CommandsRunTheirHandlersAndAnUnboundHandlerRunsNothing) {
  static std::vector<std::u16string>* received;
  std::vector<std::u16string> args;
  received = &args;
  ConsoleCommand* command = registry_->RegisterArgsCommand(
      Name(u"Test.Args"), u"", ConsoleArgsHandler::BindFunction(+[](const ConsoleArguments& a) {
        for (const WideString& arg : a) received->push_back(Text(arg));
      }),
      0);
  ConsoleArguments given;
  given.Add(WideString(u"x"));
  given.Add(WideString(u"y"));
  EXPECT_TRUE(command->Execute(given, nullptr, log_));
  EXPECT_EQ(args, (std::vector<std::u16string>{u"x", u"y"}));

  ConsoleCommand* unbound =
      registry_->RegisterPlainCommand(Name(u"Test.Unbound"), u"", ConsolePlainHandler(), 0);
  // False tells the caller that no handler ran; the arguments were the same ones the bound command
  // accepted.
  EXPECT_FALSE(unbound->Execute(given, nullptr, log_));
  // A command registered again replaces the one before.
  ConsoleCommand* replacement = registry_->RegisterOutputCommand(
      u"test.unbound", u"", ConsoleOutputHandler::BindFunction(+[](LogDevice& out) { out.PrintLine(u"ran"); }), 0);
  EXPECT_EQ(registry_->FindObject(u"Test.Unbound"), replacement);
  EXPECT_TRUE(replacement->Execute(given, nullptr, log_));
  EXPECT_EQ(log_.Texts().back(), u"ran");
}

// The check at the eleventh NotifyChangeSinks runs once per process: each case runs in a
// process of its own, where the self-test has made four of the calls.
void RunToTheConfigurationCheck() {
  // Get() creates the registry on first use, and its self-test notifies four times; seven more
  // make 4 + 7 = 11, so the last call of this loop runs the check.
  for (int i = 0; i < 7; ++i) ConsoleRegistry::Get()->NotifyChangeSinks();
}

TEST(ConsoleConfigurationCheckTest, ConfiguredValuesPassWithoutAReport) {
  // The threadsafe style starts the test program anew for the child, so its count of notifications
  // begins with its own self-test and not with calls this process has already made.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The first check variable goes from 21 to 1 and the second stays at 22, while the placeholders
  // give the adopted name 1 and leave the restricted one at 24. The child folds its verdict into
  // the exit code, since that is what the parent can see of it.
  EXPECT_EXIT(
      {
        RecordMainThread();
        ConsoleRegistry* registry = ConsoleRegistry::Get();
        registry->FindVariable(console_internal::kConfigCheckFirstName)->Set(u"1", SetterFlags(SetterPriority::MainConfigFile));
        registry->FindVariable(console_internal::kConfigCheckSecondName)->Set(u"22", SetterFlags(SetterPriority::MainConfigFile));
        MakePlaceholder(registry, console_internal::kConfigCheckAdoptedName, u"1", SetterPriority::MainConfigFile);
        MakePlaceholder(registry, console_internal::kConfigCheckRestrictedName, u"1", SetterPriority::MainConfigFile);
        ScopedCheckThrows checks;
        RunToTheConfigurationCheck();
        ConsoleVariable* adopted = registry->FindVariable(console_internal::kConfigCheckAdoptedName);
        const bool passed = ScopedCheckThrows::Ensures() == 0 && adopted != nullptr && adopted->GetInt() == 1;
        std::_Exit(passed ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ConsoleConfigurationCheckTest, MissingConfigurationIsReportedAndTheProcessGoesOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // With nothing configured the four values are 21, 22, 23 and 24. That must give exactly one
  // report, and the code after the check must still run, with both late variables registered at
  // their defaults.
  EXPECT_EXIT(
      {
        RecordMainThread();
        ScopedCheckThrows checks;
        RunToTheConfigurationCheck();
        ConsoleVariable* adopted = ConsoleRegistry::Get()->FindVariable(console_internal::kConfigCheckAdoptedName);
        ConsoleVariable* restricted = ConsoleRegistry::Get()->FindVariable(console_internal::kConfigCheckRestrictedName);
        const bool reported = ScopedCheckThrows::Ensures() == 1 && adopted != nullptr && adopted->GetInt() == 23 &&
                              restricted != nullptr && restricted->GetInt() == 24;
        std::_Exit(reported ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ConsoleTest, CountedLookupsWarnOnceAtTheFiveHundredthEarlyLookup) {
  ConsoleVariable* variable = registry_->RegisterIntVariable(Name(u"Test.CountedLookup"), 1, u"", 0);
  const int32 missesBefore = registry_->GetMissedLookupCount();
  // Lookups made with false find the object but leave its count at 0, so they cannot bring the
  // warning nearer.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(registry_->FindObjectCounted(u"test.countedlookup", false), variable);
  EXPECT_EQ(variable->GetLookupCount(), 0);
  // Clears the log so that lines naming this variable come from the 600 counted lookups alone.
  log_.Clear();
  for (int i = 0; i < 600; ++i) {
    ASSERT_EQ(registry_->FindObjectCounted(u"Test.CountedLookup", true), variable);
  }
  EXPECT_EQ(variable->GetLookupCount(), 600);
  int warnings = 0;
  for (const RecordingLogDevice::Line& line : log_.Lines()) {
    if (line.level == kLogLevelWarning && line.text.find(u"Test.CountedLookup") != std::u16string::npos) {
      ++warnings;
    }
  }
  // The warning belongs to the early frames: before frame 1000 the 500th lookup logs it and the
  // 100 after it stay quiet, and in a longer-running process none is expected.
  EXPECT_EQ(warnings, FrameCount64.load() < 1000 ? 1 : 0);

  EXPECT_EQ(registry_->FindObjectCounted(u"Test.NoSuchObject", true), nullptr);
  EXPECT_EQ(registry_->FindObjectCounted(nullptr, true), nullptr);
  // An unknown name and a null name are both misses, each counted once; the 610 successful lookups
  // above added none.
  EXPECT_EQ(registry_->GetMissedLookupCount(), missesBefore + 2);
}

// Code that asks for the name must not receive a variable made by configuration alone, so the
// counted lookup returns null where FindObject returns the placeholder. The lookup still raises
// the placeholder's own count to 1.
TEST_F(ConsoleTest, CountedLookupsTreatConfigurationPlaceholdersAsAbsent) {
  const char16* name = Name(u"Test.CountedPlaceholder");
  ConsoleVariable* placeholder =
      MakePlaceholder(registry_, name, u"from config", SetterPriority::MainConfigFile);
  ASSERT_NE(placeholder, nullptr);
  EXPECT_EQ(registry_->FindObject(name), placeholder);
  EXPECT_EQ(registry_->FindObjectCounted(name, true), nullptr);
  EXPECT_EQ(placeholder->GetLookupCount(), 1);
}

}  // namespace
}  // namespace keel
