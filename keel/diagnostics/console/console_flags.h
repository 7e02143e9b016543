// The flags word of console objects: the object flags, the per-call bits of a set, and the
// setter priority of the last accepted set in the top byte.
#pragma once

#include "keel/base/types.h"

namespace keel {

struct ConsoleFlags {
  // Configuration may set the variable only when its caller allows it; a value configuration
  // left in a placeholder is not adopted when code registers the variable.
  static constexpr uint32 Restricted = 0x1;
  // Console input shows the value but never sets it.
  static constexpr uint32 ReadOnly = 0x4;
  // Unregistered with its state kept, or a placeholder not yet registered by code: lookups
  // treat the object as absent.
  static constexpr uint32 Unregistered = 0x8;
  // A placeholder text variable made by configuration for a name code had not registered.
  static constexpr uint32 CreatedFromConfig = 0x10;
  // The variable's second value copy is written through the registry's propagator. Not
  // allowed on commands nor on text variables.
  static constexpr uint32 HandlerPropagated = 0x20;
  // The variable accepts values of setter priority GroupPreset; never with Restricted or
  // ReadOnly.
  static constexpr uint32 GroupControlled = 0x40;
  // A second group bit, which also accepts GroupPreset.
  static constexpr uint32 SecondGroup = 0x80;
  // A size or a count: a negative value is refused as no value of the variable.
  static constexpr uint32 NotNegative = 0x100;
  // Read only when its service starts: console input that sets it says that the new value
  // takes effect at the next start.
  static constexpr uint32 ReadAtServiceStart = 0x200;
  // The bits the flags word stores as object flags.
  static constexpr uint32 ObjectMask = 0x0000FFFF;

  // Per-call bits: meaningful only in the flags argument of a set, never stored.
  static constexpr uint32 PerCallMask = 0x00FF0000;
  // The set does not mark the registry's change sinks pending.
  static constexpr uint32 NoSinkNotify = 0x00010000;

  static constexpr uint32 PriorityMask = 0xFF000000;
  static constexpr int32 PriorityShift = 24;
};

// Who set a variable last, in the top byte of its flags; a set is accepted when its priority
// is at least the stored one.
enum class SetterPriority : uint8 {
  Unset = 0,                // no set yet: registrations carry no priority
  GroupPreset = 1,          // configuration sections of the lowest rank
  Priority2 = 2,
  Priority3 = 3,
  MainConfigFile = 4,       // the start-up section of the main configuration file
  Priority5 = 5,
  ConsoleVariableFile = 6,  // the start-up console-variable file
  Priority7 = 7,
  CommandLine = 7,          // a value given on the command line
  ReloadCarryOver = 8,      // a value carried to a re-registered variable in reload mode
  ConsoleInput = 9,         // a value typed at the console
};

// The flags argument of a set with this priority.
constexpr uint32 SetterFlags(SetterPriority priority) {
  return static_cast<uint32>(priority) << ConsoleFlags::PriorityShift;
}
// The priority byte of a flags word.
constexpr uint32 SetterPriorityOf(uint32 flags) { return flags >> ConsoleFlags::PriorityShift; }

// The label of the priority in flags (only its top byte is read): one per priority 0 to 9 and
// one for every other value.
const char16* GetSetterPriorityLabel(uint32 flags);

}  // namespace keel
