// Handles that register a console object when they are constructed (usually in static
// storage) and unregister it, keeping its state, when they are destroyed.
#pragma once

#include "keel/base/types.h"
#include "keel/diagnostics/console/console_command.h"
#include "keel/diagnostics/console/console_object.h"
#include "keel/diagnostics/console/console_registry.h"
#include "keel/diagnostics/console/console_variable.h"
#include "keel/strings/wide_string.h"

namespace keel {

// Holds the object the registry kept for a registration (which may be an earlier object of
// the same name). Destroying the handle unregisters the object with its state kept, so that a
// later registration of the name revives it with its value; once the registry is destroyed
// there is nothing to unregister. Copies hold the same object.
class ConsoleObjectHandle {
 public:
  explicit ConsoleObjectHandle(ConsoleObject* object);  // a null object is a checked error
  virtual ~ConsoleObjectHandle();
  ConsoleObjectHandle(const ConsoleObjectHandle&) = default;
  ConsoleObjectHandle& operator=(const ConsoleObjectHandle&) = default;

  ConsoleObject* GetObject() const { return object_; }

 protected:
  ConsoleObject* object_;
};

class ConsoleCommandHandle : public ConsoleObjectHandle {
 public:
  ConsoleCommandHandle(const char16* name, const char16* help, const ConsoleArgsHandler& handler,
                       uint32 flags = 0);
  ConsoleCommandHandle(const char16* name, const char16* help, const ConsolePlainHandler& handler,
                       uint32 flags = 0);
  ConsoleCommandHandle(const char16* name, const char16* help,
                       const ConsoleArgsOutputHandler& handler, uint32 flags = 0);
  ConsoleCommandHandle(const char16* name, const char16* help,
                       const ConsoleOutputHandler& handler, uint32 flags = 0);

  ConsoleCommand* AsCommand() const { return object_->AsCommand(); }
};

// A command whose handler is the handle's own Run, with the command's name and three numbers
// that the deriving class gives their meaning. A third number of -1 with a non-zero first one
// is a checked error. Copies share the registered command, which calls the handle that
// registered it; that handle must live as long as the registration.
class OwnedCommandHandle : public ConsoleObjectHandle {
 public:
  OwnedCommandHandle(const char16* name, const char16* help, int32 a, int32 b, int32 c);
  OwnedCommandHandle(const OwnedCommandHandle&) = default;

  const WideString& Name() const { return name_; }
  int32 ParameterA() const { return a_; }
  int32 ParameterB() const { return b_; }
  int32 ParameterC() const { return c_; }

 protected:
  virtual void Run(const ConsoleArguments& args) = 0;

 private:
  static ConsoleObject* Register(OwnedCommandHandle* handle, const char16* name,
                                 const char16* help, int32 a, int32 c);
  void Handle(const ConsoleArguments& args) { Run(args); }

  WideString name_;
  int32 a_;
  int32 b_;
  int32 c_;
};

// A variable owning its value. Floats take a float default (0.5f): a double is ambiguous.
class ConsoleVariableHandle : public ConsoleObjectHandle {
 public:
  using ChangeCallback = ConsoleVariable::ChangeCallback;

  ConsoleVariableHandle(const char16* name, const char16* defaultValue, const char16* help,
                        uint32 flags = 0);
  ConsoleVariableHandle(const char16* name, float defaultValue, const char16* help,
                        uint32 flags = 0);
  ConsoleVariableHandle(const char16* name, int32 defaultValue, const char16* help,
                        uint32 flags = 0);
  ConsoleVariableHandle(const char16* name, bool defaultValue, const char16* help,
                        uint32 flags = 0);
  // The same, adding changeCallback to the variable kept.
  ConsoleVariableHandle(const char16* name, const char16* defaultValue, const char16* help,
                        const ChangeCallback& changeCallback, uint32 flags = 0);
  ConsoleVariableHandle(const char16* name, float defaultValue, const char16* help,
                        const ChangeCallback& changeCallback, uint32 flags = 0);
  ConsoleVariableHandle(const char16* name, int32 defaultValue, const char16* help,
                        const ChangeCallback& changeCallback, uint32 flags = 0);
  ConsoleVariableHandle(const char16* name, bool defaultValue, const char16* help,
                        const ChangeCallback& changeCallback, uint32 flags = 0);

  ConsoleVariable* AsVariable() const { return object_->AsVariable(); }
  ConsoleVariable* operator->() const { return AsVariable(); }
};

// A variable bound to the caller's storage, which must outlive the registration.
class ConsoleReferenceHandle : public ConsoleObjectHandle {
 public:
  using ChangeCallback = ConsoleVariable::ChangeCallback;

  ConsoleReferenceHandle(const char16* name, WideString* target, const char16* help,
                         uint32 flags = 0);
  ConsoleReferenceHandle(const char16* name, float* target, const char16* help, uint32 flags = 0);
  ConsoleReferenceHandle(const char16* name, int32* target, const char16* help, uint32 flags = 0);
  ConsoleReferenceHandle(const char16* name, bool* target, const char16* help, uint32 flags = 0);
  ConsoleReferenceHandle(const char16* name, WideString* target, const char16* help,
                         const ChangeCallback& changeCallback, uint32 flags = 0);
  ConsoleReferenceHandle(const char16* name, float* target, const char16* help,
                         const ChangeCallback& changeCallback, uint32 flags = 0);
  ConsoleReferenceHandle(const char16* name, int32* target, const char16* help,
                         const ChangeCallback& changeCallback, uint32 flags = 0);
  ConsoleReferenceHandle(const char16* name, bool* target, const char16* help,
                         const ChangeCallback& changeCallback, uint32 flags = 0);

  ConsoleVariable* AsVariable() const { return object_->AsVariable(); }
  ConsoleVariable* operator->() const { return AsVariable(); }
};

// Registers a change sink for good: destroying the handle leaves the sink registered.
class ConsoleChangeSinkHandle {
 public:
  explicit ConsoleChangeSinkHandle(const ConsoleRegistry::ChangeSink& sink);

  UniqueHandle GetHandle() const { return handle_; }

 private:
  UniqueHandle handle_;
};

}  // namespace keel
