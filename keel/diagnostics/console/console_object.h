// ConsoleObject: the base of every console variable and command, with its help text and its
// flags word.
#pragma once

#include <atomic>

#include "keel/base/types.h"
#include "keel/diagnostics/console/console_flags.h"
#include "keel/strings/wide_string.h"

namespace keel {

class ConsoleVariable;
class ConsoleCommand;

class ConsoleObject {
 public:
  virtual ~ConsoleObject() = default;
  ConsoleObject(const ConsoleObject&) = delete;
  ConsoleObject& operator=(const ConsoleObject&) = delete;

  // The help text; the shared empty text when there is none.
  const char16* GetHelp() const { return help_.Chars(); }
  void SetHelp(const char16* help) { help_ = help != nullptr ? help : u""; }
  // The whole flags word: object flags in the low half, the setter priority in the top byte.
  uint32 GetFlags() const { return flags_; }
  void SetFlags(uint32 flags) { flags_ = flags; }
  bool HasFlags(uint32 flags) const { return (flags_ & flags) == flags; }

  // Exactly one of these answers the object itself.
  virtual ConsoleVariable* AsVariable() { return nullptr; }
  virtual ConsoleCommand* AsCommand() { return nullptr; }
  // The value type of a variable; commands, bool and mask-bit variables answer false to all.
  virtual bool IsInt() const { return false; }
  virtual bool IsFloat() const { return false; }
  virtual bool IsString() const { return false; }

  // Destroys the object. Only the registry releases the objects it holds.
  void Release() { delete this; }

  // Lookups of the object by name that asked to be counted (ConsoleRegistry::FindObjectCounted).
  int32 GetLookupCount() const { return lookupCount_.load(std::memory_order_relaxed); }
  // Counts one more; answers the count before it.
  int32 CountLookup() { return lookupCount_.fetch_add(1, std::memory_order_relaxed); }

 protected:
  ConsoleObject(const char16* help, uint32 flags) : help_(help != nullptr ? help : u""), flags_(flags) {}

 private:
  WideString help_;
  uint32 flags_;
  std::atomic<int32> lookupCount_{0};
};

}  // namespace keel
