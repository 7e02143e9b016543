/*
 * Registers console objects when handles are constructed and withdraws them when handles are
 * destroyed. The derived constructors pick a registry operation by the type of their handler,
 * default value or target, and pass the object that comes back to ConsoleObjectHandle, which marks
 * it as held. Constructors that take a change callback send the variable through WithCallback on
 * the way. The destructor releases the hold and, if that lets the object go, unregisters it.
 * ConsoleChangeSinkHandle stands apart: it stores the handle of a sink and has no part in holding
 * objects.
 */
#include "keel/diagnostics/console/console_handles.h"

#include "keel/base/check.h"

namespace keel {
namespace {

// Gives its argument back so that the check fits inside a member initializer, where no statement
// can stand.
ConsoleObject* Checked(ConsoleObject* object) {
  KEEL_CHECK_MSG(object != nullptr, "a console handle without an object");
  return object;
}

// Marks the object before the handle stores it. The mark is what ReleaseHandle takes back in the
// destructor.
ConsoleObject* Held(ConsoleObject* object) {
  Checked(object)->MarkHeldByHandle();
  return object;
}

// Checks for null itself because it uses the variable before Held gets to see it. The callback is
// attached after the registration has returned, so it is not yet in place while the registry
// registers the name. If the registry gave back an earlier variable of that name, the callback is
// added to that one.
ConsoleVariable* WithCallback(ConsoleVariable* variable,
                              const ConsoleVariable::ChangeCallback& changeCallback) {
  Checked(variable);
  variable->AddChangeCallback(changeCallback);
  return variable;
}

// Dereferences without a check, so Get must be able to give a registry whenever a handle is
// constructed, also during static initialization.
ConsoleRegistry& Registry() { return *ConsoleRegistry::Get(); }

}  // namespace

ConsoleObjectHandle::ConsoleObjectHandle(ConsoleObject* object) : object_(Held(object)) {}

ConsoleObjectHandle::~ConsoleObjectHandle() {
  // A handle whose name was registered already shares that object: while another handle holds
  // it (a static one of the library, say), it stays registered.
  if (!object_->ReleaseHandle()) return;
  // Null is an expected answer here, which is why this does not go through Registry(): a handle in
  // static storage may be destroyed after the registry.
  if (ConsoleRegistry* registry = ConsoleRegistry::GetIfCreated()) {
    // The true asks for the state to be kept. A variable last set to 5 then comes back as 5, not
    // as its default, when its name is registered again.
    registry->UnregisterObject(object_, true);
  }
}

// The four constructors differ in the handler's type, which selects the registry operation and so
// what the handler is given: the arguments, nothing, the arguments and the output device, or the
// device alone. The registration runs first, as it supplies the base constructor's argument.
ConsoleCommandHandle::ConsoleCommandHandle(const char16* name, const char16* help,
                                           const ConsoleArgsHandler& handler, uint32 flags)
    : ConsoleObjectHandle(Registry().RegisterArgsCommand(name, help, handler, flags)) {}

ConsoleCommandHandle::ConsoleCommandHandle(const char16* name, const char16* help,
                                           const ConsolePlainHandler& handler, uint32 flags)
    : ConsoleObjectHandle(Registry().RegisterPlainCommand(name, help, handler, flags)) {}

ConsoleCommandHandle::ConsoleCommandHandle(const char16* name, const char16* help,
                                           const ConsoleArgsOutputHandler& handler, uint32 flags)
    : ConsoleObjectHandle(Registry().RegisterArgsOutputCommand(name, help, handler, flags)) {}

ConsoleCommandHandle::ConsoleCommandHandle(const char16* name, const char16* help,
                                           const ConsoleOutputHandler& handler, uint32 flags)
    : ConsoleObjectHandle(Registry().RegisterOutputCommand(name, help, handler, flags)) {}

// Static because it runs before any part of the handle is constructed: it may take the handle's
// address but must not read its members, which is why a and c come in as parameters.
ConsoleObject* OwnedCommandHandle::Register(OwnedCommandHandle* handle, const char16* name,
                                            const char16* help, int32 a, int32 c) {
  // Checked ahead of the registration. For example, a = 2 with c = -1 is refused, while a = 0 with
  // c = -1 and a = 2 with c = 0 both pass.
  KEEL_CHECKF(!(c == -1 && a != 0), "an owned command with parameters %d and -1", a);
  // The binding holds a bare pointer and does not keep the handle alive. Handle calls the virtual
  // Run, so the command must not be executed until the deriving class's constructor has finished.
  return Registry().RegisterArgsCommand(
      name, help, ConsoleArgsHandler::BindRawMethod(handle, &OwnedCommandHandle::Handle), 0);
}

// The base is initialized first, so the command is registered before name_ and the three numbers
// are stored. The second number takes no part in the check.
OwnedCommandHandle::OwnedCommandHandle(const char16* name, const char16* help, int32 a, int32 b,
                                       int32 c)
    : ConsoleObjectHandle(Register(this, name, help, a, c)), name_(name), a_(a), b_(b), c_(c) {}

ConsoleVariableHandle::ConsoleVariableHandle(const char16* name, const char16* defaultValue,
                                             const char16* help, uint32 flags)
    : ConsoleObjectHandle(Registry().RegisterStringVariable(name, defaultValue, help, flags)) {}

ConsoleVariableHandle::ConsoleVariableHandle(const char16* name, float defaultValue,
                                             const char16* help, uint32 flags)
    : ConsoleObjectHandle(Registry().RegisterFloatVariable(name, defaultValue, help, flags)) {}

// A literal 0 lands here: an int matches exactly, ahead of the conversions to a null text, a float
// or a bool.
ConsoleVariableHandle::ConsoleVariableHandle(const char16* name, int32 defaultValue,
                                             const char16* help, uint32 flags)
    : ConsoleObjectHandle(Registry().RegisterIntVariable(name, defaultValue, help, flags)) {}

ConsoleVariableHandle::ConsoleVariableHandle(const char16* name, bool defaultValue,
                                             const char16* help, uint32 flags)
    : ConsoleObjectHandle(Registry().RegisterBoolVariable(name, defaultValue, help, flags)) {}

// Three steps, in this order: the registry gives the variable, WithCallback adds the callback, and
// the base constructor marks it as held. The handle's destructor does not remove the callback
// itself, so whatever the callback refers to should not be tied to the handle's lifetime.
ConsoleVariableHandle::ConsoleVariableHandle(const char16* name, const char16* defaultValue,
                                             const char16* help,
                                             const ChangeCallback& changeCallback, uint32 flags)
    : ConsoleObjectHandle(WithCallback(
          Registry().RegisterStringVariable(name, defaultValue, help, flags), changeCallback)) {}

ConsoleVariableHandle::ConsoleVariableHandle(const char16* name, float defaultValue,
                                             const char16* help,
                                             const ChangeCallback& changeCallback, uint32 flags)
    : ConsoleObjectHandle(WithCallback(
          Registry().RegisterFloatVariable(name, defaultValue, help, flags), changeCallback)) {}

ConsoleVariableHandle::ConsoleVariableHandle(const char16* name, int32 defaultValue,
                                             const char16* help,
                                             const ChangeCallback& changeCallback, uint32 flags)
    : ConsoleObjectHandle(WithCallback(
          Registry().RegisterIntVariable(name, defaultValue, help, flags), changeCallback)) {}

ConsoleVariableHandle::ConsoleVariableHandle(const char16* name, bool defaultValue,
                                             const char16* help,
                                             const ChangeCallback& changeCallback, uint32 flags)
    : ConsoleObjectHandle(WithCallback(
          Registry().RegisterBoolVariable(name, defaultValue, help, flags), changeCallback)) {}

// Passes on the pointer and not a value, so the registry works with the caller's own variable.
// There is no default argument.
ConsoleReferenceHandle::ConsoleReferenceHandle(const char16* name, WideString* target,
                                               const char16* help, uint32 flags)
    : ConsoleObjectHandle(Registry().RegisterStringReference(name, target, help, flags)) {}

ConsoleReferenceHandle::ConsoleReferenceHandle(const char16* name, float* target,
                                               const char16* help, uint32 flags)
    : ConsoleObjectHandle(Registry().RegisterFloatReference(name, target, help, flags)) {}

ConsoleReferenceHandle::ConsoleReferenceHandle(const char16* name, int32* target,
                                               const char16* help, uint32 flags)
    : ConsoleObjectHandle(Registry().RegisterIntReference(name, target, help, flags)) {}

// Pointers to different types do not convert into one another, so a target that is not one of the
// four supported types fails to compile instead of being bound as another type.
ConsoleReferenceHandle::ConsoleReferenceHandle(const char16* name, bool* target,
                                               const char16* help, uint32 flags)
    : ConsoleObjectHandle(Registry().RegisterBoolReference(name, target, help, flags)) {}

// The callback goes onto the variable bound to target, in the same order as for variables that own
// their value.
ConsoleReferenceHandle::ConsoleReferenceHandle(const char16* name, WideString* target,
                                               const char16* help,
                                               const ChangeCallback& changeCallback, uint32 flags)
    : ConsoleObjectHandle(WithCallback(
          Registry().RegisterStringReference(name, target, help, flags), changeCallback)) {}

ConsoleReferenceHandle::ConsoleReferenceHandle(const char16* name, float* target,
                                               const char16* help,
                                               const ChangeCallback& changeCallback, uint32 flags)
    : ConsoleObjectHandle(WithCallback(
          Registry().RegisterFloatReference(name, target, help, flags), changeCallback)) {}

ConsoleReferenceHandle::ConsoleReferenceHandle(const char16* name, int32* target,
                                               const char16* help,
                                               const ChangeCallback& changeCallback, uint32 flags)
    : ConsoleObjectHandle(WithCallback(
          Registry().RegisterIntReference(name, target, help, flags), changeCallback)) {}

ConsoleReferenceHandle::ConsoleReferenceHandle(const char16* name, bool* target,
                                               const char16* help,
                                               const ChangeCallback& changeCallback, uint32 flags)
    : ConsoleObjectHandle(WithCallback(
          Registry().RegisterBoolReference(name, target, help, flags), changeCallback)) {}

// What comes back is an identifier and not a console object, so neither the null check nor the
// hold mark applies.
ConsoleChangeSinkHandle::ConsoleChangeSinkHandle(const ConsoleRegistry::ChangeSink& sink)
    : handle_(Registry().RegisterChangeSink(sink)) {}

}  // namespace keel
