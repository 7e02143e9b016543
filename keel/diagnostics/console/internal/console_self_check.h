// The parts of the console registry's start-up self-test, and the fixed names of the registry's
// built-in objects, for the registry's own tests.
#pragma once

#include "keel/base/types.h"

namespace keel {

class ConsoleRegistry;

// The int32 setting behind the built-in console reference of that name.
extern int32 ConsoleBuiltinIntSetting;

namespace console_internal {

inline constexpr const char16* kBuiltinIntSettingName = u"console.BuiltinSetting";
inline constexpr int32 kBuiltinCommandCount = 9;
extern const char16* const kBuiltinCommandNames[kBuiltinCommandCount];

// Two integers that the library's default configuration sets to 1 and 22, and two names that
// it sets to 1 before code registers them; the check at the eleventh NotifyChangeSinks reads
// them back.
inline constexpr const char16* kConfigCheckFirstName = u"console.ConfigCheckFirst";
inline constexpr const char16* kConfigCheckSecondName = u"console.ConfigCheckSecond";
inline constexpr const char16* kConfigCheckAdoptedName = u"console.ConfigCheckAdopted";
inline constexpr const char16* kConfigCheckRestrictedName = u"console.ConfigCheckRestricted";

// The built-in objects, registered first by RunSelfTest and never removed.
void RegisterBuiltinConsoleObjects(ConsoleRegistry& registry);
// The exercise of registration, lookup, reads, priorities, callbacks, sinks and
// unregistration; every mismatch is a checked error. It leaves no object behind.
void ExerciseConsoleRegistry(ConsoleRegistry& registry);
// The test sink's count after the last exercise: 2 when it passed.
uint32 SelfTestSinkCallCount();

}  // namespace console_internal
}  // namespace keel
