// ConsoleVariable: a named value that code reads cheaply and that code, configuration, the
// command line and console input set, each set carrying a setter priority.
#pragma once

#include "keel/base/types.h"
#include "keel/callbacks/callback.h"
#include "keel/callbacks/callback_list.h"
#include "keel/diagnostics/console/console_object.h"
#include "keel/strings/wide_string.h"

namespace keel {

// Kinds (internal/console_variable_kinds.h): int, float, bool and text values owned by the
// variable, the same four bound to a variable of the caller's (references), and a three-state
// variable driving one bit in two masks.
//
// Owned values keep two copies: the main thread reads and writes the first, every other thread
// reads the second, which each set writes on the main thread (at once, or through the
// registry's propagator). Numbers and bools are relaxed atomics in both copies, so reads on any
// thread never tear; text copies are read and written under a lock of the variable. References
// keep one value field that every thread reads. Sets run on the main thread only.
class ConsoleVariable : public ConsoleObject {
 public:
  using ChangeCallback = Callback<void(ConsoleVariable*)>;

  ConsoleVariable* AsVariable() override { return this; }

  // Reads text as a value of the kind (see ReadsAsValue) and sets it with the priority in
  // setterFlags. A text that does not read as one, and a set of lower priority than the stored
  // one, are refused with a log message and change nothing.
  virtual void Set(const char16* text, uint32 setterFlags) = 0;
  // True when Set takes text as a value of the kind: any text for a text variable; for the
  // numbers and bools, the whole text (white space around it aside) as a number (an int or bool
  // takes a fraction truncated toward zero) or a bool word (true, yes, on: 1; false, no, off:
  // 0). "abc", "12abc", "1,5" and "" are no number.
  virtual bool ReadsAsValue(const char16*) const { return true; }
  // What the kind's values are, for a message that refuses a text: "a whole number",
  // "a number", "true, false or a number" or "a text".
  const char16* DescribeValues() const;
  // The same for a message that refuses text: with the kind's range when text is a number of
  // the kind outside it ("a whole number from 0 to 2147483647" for -5 given to a variable
  // flagged NotNegative).
  WideString DescribeValuesFor(const char16* text) const;
  // The value read as each type. A float reads as int saturated to the int32 range (NaN as 0).
  virtual bool GetBool() const = 0;
  virtual int32 GetInt() const = 0;
  virtual float GetFloat() const = 0;
  virtual WideString GetString() const = 0;

  // Appends a callback run after every accepted set (last added first). One added during a run
  // of the process to a variable there before the run goes at the run's end.
  void AddChangeCallback(const ChangeCallback& callback);
  void BeginRunOfAttachments() override { collectingRunCallbacks_ = true; }

  // The priority of the last accepted set, 0 to 255.
  uint32 GetSetterPriority() const { return SetterPriorityOf(GetFlags()); }

  // True when a set with setterFlags may change the variable (its priority is at least the
  // stored one). Otherwise logs the refusal on ConsoleVariableLog, naming the variable, both
  // priorities and the current value, and answers false.
  bool CanChangeFromSetter(uint32 setterFlags);

 protected:
  ConsoleVariable(const char16* help, uint32 flags) : ConsoleObject(help, flags) {}

  // The last step of every accepted set: stores the setter's priority and object flags (the
  // per-call bits dropped) and runs the change callbacks. Object flags without a priority, or
  // a priority below the stored one, are checked errors.
  void OnVariableChanged(uint32 setterFlags);
  // Logs on ConsoleVariableLog, at warning level, that text was refused because it does not
  // read as a value of the kind, naming the variable and the value that stays.
  void RefuseUnreadableValue(const char16* text);

  // Each kind keeps its value as it is now (in every copy, and in the caller's storage for a
  // reference) and puts it back, answering whether that changed the value.
  void KeepValue() override = 0;
  virtual bool PutBackKeptValue() = 0;
  // Whether the registration holds, and with it the caller's storage of a reference: the
  // storage need outlive only the handle, which leaves the object flagged Unregistered.
  bool IsRegistrationHeld() const { return !HasFlags(ConsoleFlags::Unregistered); }

 private:
  void RestoreKeptValue() final;
  void EndRunOfAttachments() final;

  CallbackList<void(ConsoleVariable*)> changeCallbacks_;
  bool collectingRunCallbacks_ = false;
  GrowableArray<UniqueHandle> runCallbacks_;
};

}  // namespace keel
