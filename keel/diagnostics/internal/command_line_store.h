// CommandLineStore: the four copies of the command line and the set flag, as one object, so
// that tests can work on a store of their own; the process has one behind command_line.h.
#pragma once

#include "keel/diagnostics/command_line.h"

namespace keel {

class CommandLineStore {
 public:
  CommandLineStore() = default;
  CommandLineStore(const CommandLineStore&) = delete;
  CommandLineStore& operator=(const CommandLineStore&) = delete;

  bool Set(const char16* text);
  void Append(const char16* text);
  bool IsSet() const { return isSet_ != 0; }
  // The next Set takes the initial copies too, as the first one did.
  void RenewInitialOnNextSet() { renewInitial_ = 1; }

  // Each is a fatal error on InitLog while nothing has been set.
  const char16* Current() const;
  const char16* LastSet() const;
  const char16* Initial() const;
  const char16* InitialForReports() const;
  // The current copy, or null while nothing has been set: the platform's switch readers
  // take their defaults then.
  const char16* CurrentOrNull() const { return isSet_ != 0 ? current_ : nullptr; }

 private:
  char16 current_[kCommandLineUnits] = {};
  char16 lastSet_[kCommandLineUnits] = {};
  char16 initial_[kCommandLineUnits] = {};
  char16 initialForReports_[kCommandLineUnits] = {};
  uint8 isSet_ = 0;
  uint8 renewInitial_ = 0;
};

}  // namespace keel
