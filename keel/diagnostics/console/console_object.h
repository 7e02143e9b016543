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
  // Written on the main thread (by sets and registrations) while lookups on any thread read it.
  uint32 GetFlags() const { return flags_.load(std::memory_order_relaxed); }
  void SetFlags(uint32 flags) { flags_.store(flags, std::memory_order_relaxed); }
  bool HasFlags(uint32 flags) const { return (GetFlags() & flags) == flags; }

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

  // What a run of the process takes back (ConsoleRegistry::BeginRun and EndRun), on the main
  // thread: KeepState keeps the flags word, the help text, the lookup count and a variable's
  // value; RestoreKeptState puts them back, except the Unregistered flag, which follows the
  // object's handles. A variable whose value changed runs its change callbacks, so that what
  // they copied the value into follows it back, while a handle holds the registration.
  void KeepState();
  void RestoreKeptState();
  // For an object there when the run begins (BeginRun calls it after KeepState): what the run
  // attaches to it besides its state, a variable's change callbacks, is taken off first thing
  // in RestoreKeptState, since its owners may have been the run's.
  virtual void BeginRunOfAttachments() {}
  // A handle holds the object: it may live in static storage, so the registry never frees
  // the object while the process runs. Several handles may hold one object (a second
  // registration of a name gets the object already there); ReleaseHandle answers whether the
  // calling handle was the last, which alone unregisters the object.
  void MarkHeldByHandle() {
    heldByHandle_ = true;
    liveHandles_.fetch_add(1, std::memory_order_relaxed);
  }
  bool IsHeldByHandle() const { return heldByHandle_; }
  bool ReleaseHandle() { return liveHandles_.fetch_sub(1, std::memory_order_acq_rel) == 1; }

 protected:
  ConsoleObject(const char16* help, uint32 flags) : help_(help != nullptr ? help : u""), flags_(flags) {}

  // The value part of KeepState and RestoreKeptState; objects without a value keep nothing.
  virtual void KeepValue() {}
  virtual void RestoreKeptValue() {}
  virtual void EndRunOfAttachments() {}

 private:
  WideString help_;
  std::atomic<uint32> flags_;
  std::atomic<int32> lookupCount_{0};
  WideString keptHelp_;
  uint32 keptFlags_ = 0;
  int32 keptLookupCount_ = 0;
  bool heldByHandle_ = false;
  std::atomic<int32> liveHandles_{0};
};

inline void ConsoleObject::KeepState() {
  keptHelp_ = help_;
  keptFlags_ = GetFlags();
  keptLookupCount_ = lookupCount_.load(std::memory_order_relaxed);
  KeepValue();
}

inline void ConsoleObject::RestoreKeptState() {
  EndRunOfAttachments();
  SetFlags((keptFlags_ & ~ConsoleFlags::Unregistered) | (GetFlags() & ConsoleFlags::Unregistered));
  help_ = keptHelp_;
  lookupCount_.store(keptLookupCount_, std::memory_order_relaxed);
  RestoreKeptValue();
}

}  // namespace keel
