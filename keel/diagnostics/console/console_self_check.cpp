// The console registry's built-in objects, its start-up self-test and the configuration check
// of the eleventh NotifyChangeSinks.
#include "keel/base/check.h"
#include "keel/base/text_to_number.h"
#include "keel/base/thread_id.h"
#include "keel/diagnostics/console/console_registry.h"
#include "keel/diagnostics/console/internal/console_self_check.h"

namespace keel {

// The built-in variable refers to this storage instead of holding a value of its own, so a set
// through the console writes here. It has static lifetime, so the registered pointer stays valid.
int32 ConsoleBuiltinIntSetting = 0;

namespace console_internal {

// Words a host answers itself: the registry knows them, and console input hands them back.
const char16* const kBuiltinCommandNames[kBuiltinCommandCount] = {
    u"Exit", u"Quit", u"Exec", u"Reconnect", u"Disconnect", u"Pause", u"Stat", u"Obj", u"Help"};

namespace {

constexpr const char16* kBuiltinIntSettingHelp = u"A setting of the host, kept by the library.";
constexpr const char16* kBuiltinCommandHelp = u"Answered by the host.";
constexpr const char16* kConfigCheckHelp =
    u"Checked at start-up against the library's default configuration.";

constexpr const char16* kNameA = u"console.SelfTestInt";
constexpr const char16* kNameB = u"console.SelfTestFloat";
constexpr const char16* kNameC = u"console.SelfTestIntReference";
constexpr const char16* kNameD = u"console.SelfTestFloatReference";
constexpr const char16* kNameS = u"console.SelfTestString";
constexpr const char16* kNameE = u"console.SelfTestPriorities";
constexpr const char16* kTestHelp = u"Used by the console registry's self-test.";
// One text that tells the types apart: an int variable reads it as 3, a float as 3.1, and a string
// keeps it as written.
constexpr const char16* kValueText = u"3.1";
constexpr const char16* kStringDefault = u"1.25";
// Given only to sets whose priority is too low, so 555 showing up in a variable means a refusal
// failed.
constexpr const char16* kRefusedText = u"555";
constexpr float kTolerance = 0.001f;

constexpr uint32 kPriority6 = SetterFlags(SetterPriority::ConsoleVariableFile);

// Both counters are global because the sink and the callback are bound as plain functions and have
// nowhere else to keep state.
uint32 g_sinkCallCount = 0;
uint32 g_changeCallCount = 0;

bool Near(float a, float b) { return a - b < kTolerance && b - a < kTolerance; }
bool TextIs(const WideString& text, const char16* expected) {
  return WideString::Equals(text, WideString(expected), false);
}

void OnTestSink() { ++g_sinkCallCount; }

// A wrong value is reported but the call is still counted, so the checks on the number of calls
// keep their meaning. Every set made while this callback is attached must therefore give about
// 3.1.
void OnTestChange(ConsoleVariable* variable) {
  KEEL_ENSURE_MSG(variable != nullptr && Near(variable->GetFloat(), 3.1f),
                  "console self-test: the change callback got the wrong value");
  ++g_changeCallCount;
}

#define SELF_TEST_CHECK(cond) KEEL_CHECK_MSG(cond, "console registry self-test")

// Takes one set of variables through registering, reading, setting and unregistering. The names
// must be free on entry and are free again on return, which lets the second pass register them
// with other flags. The two reference variables point at locals of this function, so they must be
// unregistered before it returns.
void ExercisePass(ConsoleRegistry& registry, uint32 flags) {
  int32 intTarget = 2;
  float floatTarget = 2.1f;
  ConsoleVariable* a = registry.RegisterIntVariable(kNameA, 1, kTestHelp, flags);
  ConsoleVariable* b = registry.RegisterFloatVariable(kNameB, 1.2f, kTestHelp, flags);
  ConsoleVariable* c = registry.RegisterIntReference(kNameC, &intTarget, kTestHelp, flags);
  ConsoleVariable* d = registry.RegisterFloatReference(kNameD, &floatTarget, kTestHelp, flags);
  SELF_TEST_CHECK(a->GetSetterPriority() == 0);

  g_changeCallCount = 0;
  b->AddChangeCallback(ConsoleVariable::ChangeCallback::BindFunction(&OnTestChange));
  // Adding a callback does not call it; it waits for the next accepted set.
  SELF_TEST_CHECK(g_changeCallCount == 0);

  SELF_TEST_CHECK(registry.FindVariable(kNameA) == a && registry.FindVariable(kNameB) == b);
  SELF_TEST_CHECK(registry.FindVariable(kNameC) == c && registry.FindVariable(kNameD) == d);

  SELF_TEST_CHECK(a->GetInt() == 1 && a->GetFloat() == 1.0f && TextIs(a->GetString(), u"1"));
  // Reading a float as an int drops the fraction, so 1.2 gives 1.
  SELF_TEST_CHECK(b->GetInt() == 1 && Near(b->GetFloat(), 1.2f) && TextIs(b->GetString(), u"1.2"));
  SELF_TEST_CHECK(intTarget == 2 && c->GetInt() == 2 && c->GetFloat() == 2.0f);
  SELF_TEST_CHECK(TextIs(c->GetString(), u"2"));
  SELF_TEST_CHECK(Near(floatTarget, 2.1f) && d->GetInt() == static_cast<int32>(floatTarget));
  // Compared exactly, not with Near, because the variable reads the very float it refers to.
  SELF_TEST_CHECK(d->GetFloat() == floatTarget && TextIs(d->GetString(), u"2.1"));

  // All four are set but only b has a callback, so the count goes to 1. The int kinds keep 3 of
  // the 3.1, and the references show it in the locals as well.
  for (ConsoleVariable* variable : {a, b, c, d}) variable->Set(kValueText, kPriority6);
  SELF_TEST_CHECK(g_changeCallCount == 1);
  SELF_TEST_CHECK(TextIs(a->GetString(), u"3") && TextIs(b->GetString(), u"3.1"));
  SELF_TEST_CHECK(TextIs(c->GetString(), u"3") && TextIs(d->GetString(), u"3.1"));
  SELF_TEST_CHECK(intTarget == 3 && floatTarget == TextToFloat(kValueText));
  // Equal priorities are accepted, and every accepted set runs the callbacks.
  b->Set(kValueText, kPriority6);
  SELF_TEST_CHECK(g_changeCallCount == 2);

  // Only the first is unregistered with its state kept, for the revival below; to FindVariable all
  // four are equally gone.
  registry.UnregisterObject(a, true);
  registry.UnregisterObject(b, false);
  registry.UnregisterByName(kNameC, false);
  registry.UnregisterByName(kNameD, false);
  for (const char16* name : {kNameA, kNameB, kNameC, kNameD}) {
    SELF_TEST_CHECK(registry.FindVariable(name) == nullptr);
  }

  // The kept variable comes back with its value, not the new default.
  ConsoleVariable* revived = registry.RegisterIntVariable(kNameA, 1234, kTestHelp, flags);
  SELF_TEST_CHECK(revived == a && revived->GetInt() == 3);
  SELF_TEST_CHECK(registry.FindVariable(kNameA) != nullptr);
  // Removed for good this time. If it were kept again, the next pass would get the old 3 where it
  // expects the default 1.
  registry.UnregisterByName(kNameA, false);
  SELF_TEST_CHECK(registry.FindVariable(kNameA) == nullptr);

  // Registration refuses HandlerPropagated for string variables, so this part runs only in the
  // pass without that flag.
  if ((flags & ConsoleFlags::HandlerPropagated) == 0) {
    ConsoleVariable* s = registry.RegisterStringVariable(kNameS, kStringDefault, kTestHelp, flags);
    SELF_TEST_CHECK(registry.FindVariable(kNameS) == s);
    SELF_TEST_CHECK(s->GetInt() == 1 && Near(s->GetFloat(), 1.25f));
    SELF_TEST_CHECK(TextIs(s->GetString(), kStringDefault));
    s->Set(kValueText, SetterFlags(SetterPriority::ConsoleInput));
    SELF_TEST_CHECK(TextIs(s->GetString(), u"3.1"));
    registry.UnregisterByName(kNameS, false);
    SELF_TEST_CHECK(registry.FindVariable(kNameS) == nullptr);
  }

  // Walks the priority rule: a set counts only if its priority is at least that of the last
  // accepted one. From 0, the set at 6 gives 3; GroupPreset is lower and changes neither value nor
  // priority; 7 gives 222; 6 is now refused; ConsoleInput, which is 9, gives 444.
  ConsoleVariable* e = registry.RegisterIntVariable(kNameE, 1, kTestHelp, flags);
  SELF_TEST_CHECK(e->GetSetterPriority() == 0);
  e->Set(kValueText, kPriority6);
  SELF_TEST_CHECK(TextIs(e->GetString(), u"3") && e->GetSetterPriority() == 6);
  e->Set(kRefusedText, SetterFlags(SetterPriority::GroupPreset));
  SELF_TEST_CHECK(TextIs(e->GetString(), u"3") && e->GetSetterPriority() == 6);
  e->Set(u"222", SetterFlags(SetterPriority::Priority7));
  SELF_TEST_CHECK(TextIs(e->GetString(), u"222") && e->GetSetterPriority() == 7);
  e->Set(kRefusedText, kPriority6);
  SELF_TEST_CHECK(TextIs(e->GetString(), u"222") && e->GetSetterPriority() == 7);
  e->Set(u"444", SetterFlags(SetterPriority::ConsoleInput));
  SELF_TEST_CHECK(TextIs(e->GetString(), u"444") && e->GetSetterPriority() == 9);
  registry.UnregisterObject(e, false);
}

}  // namespace

void RegisterBuiltinConsoleObjects(ConsoleRegistry& registry) {
  // The reference is registered with the storage's current value, and Restricted keeps values from
  // configuration placeholders out of it.
  registry.RegisterIntReference(kBuiltinIntSettingName, &ConsoleBuiltinIntSetting,
                                kBuiltinIntSettingHelp, ConsoleFlags::Restricted);
  for (int32 i = 0; i < kBuiltinCommandCount; ++i) {
    const uint32 flags = i < kBuiltinCommandCount - 1 ? ConsoleFlags::Restricted : 0;
    registry.RegisterCommandWithoutCallback(kBuiltinCommandNames[i], kBuiltinCommandHelp, flags);
  }
  // The first starts other than the value configuration gives it (1), so that the check tells
  // a configured value from an untouched one; the second is restricted, so configuration
  // cannot take it from its 22.
  registry.RegisterIntVariable(kConfigCheckFirstName, 21, kConfigCheckHelp, 0);
  registry.RegisterIntVariable(kConfigCheckSecondName, 22, kConfigCheckHelp, ConsoleFlags::Restricted);
}

// Works on the live registry and puts it back by removing its own objects and sink. Its four
// NotifyChangeSinks calls count towards the eleventh, at which the configuration check runs, so
// adding or removing one moves that check.
void ExerciseConsoleRegistry(ConsoleRegistry& registry) {
  SELF_TEST_CHECK(IsInMainThread() && registry.GetPropagator() == nullptr);
  g_sinkCallCount = 0;
  // Delivers older changes before the test sink exists; otherwise the next notification would run
  // it and the count of 0 would not hold.
  registry.NotifyChangeSinks();
  const UniqueHandle sink =
      registry.RegisterChangeSink(ConsoleRegistry::ChangeSink::BindFunction(&OnTestSink));
  registry.NotifyChangeSinks();
  SELF_TEST_CHECK(g_sinkCallCount == 0);

  ExercisePass(registry, ConsoleFlags::HandlerPropagated);
  ExercisePass(registry, 0);

  // However many changes there were, the sink runs once, and not again without a change.
  registry.NotifyChangeSinks();
  // The two passes made many sets but no notification, so all their changes arrive here as a
  // single call.
  SELF_TEST_CHECK(g_sinkCallCount == 1);
  registry.NotifyChangeSinks();
  SELF_TEST_CHECK(g_sinkCallCount == 1);
  // Raises the count from 1 to 2 as a mark that every check before it passed, which
  // SelfTestSinkCallCount lets others read.
  ++g_sinkCallCount;
  registry.UnregisterChangeSink(sink);
}

uint32 SelfTestSinkCallCount() { return g_sinkCallCount; }

}  // namespace console_internal

void ConsoleRegistry::RunSelfTest() {
  console_internal::RegisterBuiltinConsoleObjects(*this);
  console_internal::ExerciseConsoleRegistry(*this);
}

// Configuration sets the two test integers and leaves the value 1 in placeholders of the two
// check names; registering them must adopt the placeholder's value, except for the restricted
// one. Until the library's default configuration carries those values, and whenever the values
// differ, this is reported and the process goes on.
void ConsoleRegistry::RunConfigurationCheck() {
  using namespace console_internal;
  // The defaults 23 and 24 differ from the configured 1, so the value read back tells whether a
  // placeholder was adopted. Registration has to come after configuration was read, or there would
  // be no placeholder to adopt.
  ConsoleVariable* adopted = RegisterIntVariable(kConfigCheckAdoptedName, 23, kConfigCheckHelp, 0);
  ConsoleVariable* restricted =
      RegisterIntVariable(kConfigCheckRestrictedName, 24, kConfigCheckHelp, ConsoleFlags::Restricted);
  ConsoleVariable* first = FindVariable(kConfigCheckFirstName);
  ConsoleVariable* second = FindVariable(kConfigCheckSecondName);
  // A check variable that is no longer registered reads as -1, which matches no expected value, so
  // its absence ends in the report and not in a null access.
  const int32 firstValue = first != nullptr ? first->GetInt() : -1;
  const int32 secondValue = second != nullptr ? second->GetInt() : -1;
  const int32 adoptedValue = adopted->GetInt();
  const int32 restrictedValue = restricted->GetInt();
  // One report carries all four values. With no configuration they are 21, 22, 23 and 24: the
  // first and third differ from the expected 1, while the restricted two match either way.
  KEEL_ENSUREF(firstValue == 1 && secondValue == 22 && adoptedValue == 1 && restrictedValue == 24,
               "the console values from configuration are %d, %d, %d and %d, not 1, 22, 1 and 24",
               firstValue, secondValue, adoptedValue, restrictedValue);
}

}  // namespace keel
