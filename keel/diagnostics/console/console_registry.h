// ConsoleRegistry: the one process-wide table of console variables and commands, found by
// name without regard to case, created on first use with its start-up self-test.
#pragma once

#include "keel/callbacks/callback_list.h"

#include "keel/base/lock.h"
#include "keel/base/types.h"
#include "keel/callbacks/callback.h"
#include "keel/callbacks/unique_handle.h"
#include "keel/containers/growable_array.h"
#include "keel/diagnostics/console/console_command.h"
#include "keel/diagnostics/console/console_value_propagator.h"
#include "keel/diagnostics/console/console_variable.h"
#include "keel/diagnostics/console/internal/console_name_map.h"
#include "keel/diagnostics/log_device.h"
#include "keel/strings/wide_string.h"

namespace keel {

// Creates the registry and runs its self-test (a failure stops the process). A second creation
// while one exists is a checked error. Get() creates it when needed.
void ConsoleRegistryCreate();

// Registration, unregistration, NotifyChangeSinks and console input are main-thread
// operations; the name map is guarded by a lock, so lookups may come from any thread.
class ConsoleRegistry {
 public:
  using ChangeSink = Callback<void()>;
  using ObjectVisitor = Callback<void(const char16* name, ConsoleObject* object)>;

  // The registry, created on first use (Get) or null when none exists (GetIfCreated).
  static ConsoleRegistry* Get();
  static ConsoleRegistry* GetIfCreated();

  ConsoleRegistry() = default;
  ~ConsoleRegistry();
  ConsoleRegistry(const ConsoleRegistry&) = delete;
  ConsoleRegistry& operator=(const ConsoleRegistry&) = delete;

  // Registration. Each builds its object and hands it to AddObject, and returns the object
  // the registry keeps, which may be an earlier one of the same name (see AddObject). Names
  // must not be null or empty and help texts not null (checked errors).
  //
  // Variables owning their value; both copies start at the default. A null text default is
  // the empty text; text variables must not carry HandlerPropagated.
  ConsoleVariable* RegisterStringVariable(const char16* name, const WideString& defaultValue,
                                          const char16* help, uint32 flags);
  ConsoleVariable* RegisterStringVariable(const char16* name, const char16* defaultValue,
                                          const char16* help, uint32 flags);
  ConsoleVariable* RegisterFloatVariable(const char16* name, float defaultValue,
                                         const char16* help, uint32 flags);
  ConsoleVariable* RegisterIntVariable(const char16* name, int32 defaultValue,
                                       const char16* help, uint32 flags);
  ConsoleVariable* RegisterBoolVariable(const char16* name, bool defaultValue,
                                        const char16* help, uint32 flags);
  // Variables bound to the caller's storage, which must outlive them; the value starts as the
  // target's content and every accepted set writes the target.
  ConsoleVariable* RegisterStringReference(const char16* name, WideString* target,
                                           const char16* help, uint32 flags);
  ConsoleVariable* RegisterFloatReference(const char16* name, float* target, const char16* help,
                                          uint32 flags);
  ConsoleVariable* RegisterIntReference(const char16* name, int32* target, const char16* help,
                                        uint32 flags);
  ConsoleVariable* RegisterBoolReference(const char16* name, bool* target, const char16* help,
                                         uint32 flags);
  // Bit bitIndex of the two masks (flagName is only for the caller's own records).
  ConsoleVariable* RegisterMaskBitVariable(const char16* name, const char16* flagName,
                                           uint32 bitIndex, uint8* offMask, uint8* onMask,
                                           const char16* help, uint32 flags);

  // Commands: one operation per handler signature, and one without a handler. An unbound
  // handler gives a command whose handler is empty.
  ConsoleCommand* RegisterCommandWithoutCallback(const char16* name, const char16* help,
                                                 uint32 flags);
  ConsoleCommand* RegisterArgsCommand(const char16* name, const char16* help,
                                      const ConsoleArgsHandler& handler, uint32 flags);
  ConsoleCommand* RegisterPlainCommand(const char16* name, const char16* help,
                                       const ConsolePlainHandler& handler, uint32 flags);
  ConsoleCommand* RegisterOutputCommand(const char16* name, const char16* help,
                                        const ConsoleOutputHandler& handler, uint32 flags);
  ConsoleCommand* RegisterArgsOutputCommand(const char16* name, const char16* help,
                                            const ConsoleArgsOutputHandler& handler,
                                            uint32 flags);

  // The common registration step; the registry takes the object over. With no object of the
  // name, the object is added. Otherwise, under one rule per case:
  // - a variable and a command under one name: a fatal error;
  // - a variable over a placeholder made by configuration: the new variable takes the
  //   placeholder's value and priority (unless it is Restricted) and replaces it;
  // - a variable over a variable in reload mode: the new one takes the old value (priority
  //   ReloadCarryOver) and replaces it;
  // - a variable over a variable otherwise: the old one stays with its value and callbacks,
  //   and takes the new one's flags word and help; the new one is released;
  // - a command over a command: the new one replaces the old.
  // A duplicate of an object that is registered (not Unregistered) logs a warning, except in
  // reload mode. The name keeps the latest spelling. Returns the object kept.
  ConsoleObject* AddObject(const char16* name, ConsoleObject* object);

  // keepState: the object stays, flagged Unregistered, so a later registration of the name
  // revives it with its value; otherwise it is removed and released.
  void UnregisterByName(const char16* name, bool keepState);
  // The same by object; nothing for an object the registry does not hold.
  void UnregisterObject(const ConsoleObject* object, bool keepState);

  // The variable of the name; null for unknown names, commands and Unregistered objects.
  ConsoleVariable* FindVariable(const char16* name);
  // The object of the name, Unregistered ones included; null for unknown names.
  ConsoleObject* FindObject(const char16* name);
  // FindObject, except that a placeholder configuration made (CreatedFromConfig) is absent.
  // With countUse the lookup is counted: on the object, or for names not found on the
  // registry. The 500th counted lookup of one object, or the 500th miss, before frame 1000
  // logs a warning: a caller that looks a name up that often early on should keep the object.
  ConsoleObject* FindObjectCounted(const char16* name, bool countUse);
  // The counted lookups that found nothing.
  int32 GetMissedLookupCount() const { return missedLookups_.load(std::memory_order_relaxed); }
  // Whether the map holds the name (Unregistered objects included).
  bool IsNameRegistered(const char16* name);
  // The registered spelling of the object's name; empty when the registry does not hold it.
  WideString FindObjectName(const void* object);

  // Calls the visitor with every entry (Unregistered ones included) in slot order whose name
  // begins with prefix (an empty prefix matches all), ASCII letters compared without case.
  // The visitor runs under the registry's lock.
  void ForEachObjectWithPrefix(const ObjectVisitor& visitor, const char16* prefix);
  // The same for text split at spaces: one word matches names that begin with it, several
  // match names that contain every word.
  void ForEachObjectMatching(const ObjectVisitor& visitor, const char16* text);

  // Runs every change sink, in registration order, when a value change was propagated since
  // the last call (and on the first call). Main thread only.
  void NotifyChangeSinks();
  // Adds a sink; the handle removes it again.
  UniqueHandle RegisterChangeSink(const ChangeSink& sink);
  void UnregisterChangeSink(UniqueHandle handle);
  // Whether NotifyChangeSinks would run the sinks now; MarkSinksPending is the propagation's.
  bool AreSinksPending() const { return sinksPending_ != 0; }
  void MarkSinksPending() { sinksPending_ = 1; }

  // One line typed at the console: "<name>" shows a variable, "<name> <value>" sets it (with
  // priority ConsoleInput), "<name> <args>" runs a command, "<name>?" or "<name> ?" explains
  // either. Answers go to output; context is handed to the command. A set that is refused (a
  // read-only variable, a text that does not read as a value of the variable's kind) leaves the
  // value and answers at error level. False when the line names no console object here
  // (nothing is written then) or the command did not run.
  bool ProcessConsoleInput(const char16* input, LogDevice& output, void* context);

  // Reload mode: re-registered variables take over their predecessor's value.
  void SetReloadMode(bool on) { reloadMode_ = on; }
  bool IsReloadMode() const { return reloadMode_; }
  // The writer of the second copies of HandlerPropagated variables; null (the default):
  // they are written at once. The registry does not own it.
  void SetPropagator(ConsoleValuePropagator* propagator) { propagator_ = propagator; }
  ConsoleValuePropagator* GetPropagator() const { return propagator_; }

  // Registers the built-in objects and exercises the registry; each failure is a checked
  // error. ConsoleRegistryCreate runs it.
  void RunSelfTest();

  // A run of the process, from StartProcess to StopProcess, on the main thread. BeginRun keeps
  // the state of every object (value, flags word, help text) and of the registry; a run under
  // way is a checked error. EndRun takes back what the run did, so that the next run starts
  // from the same state:
  // - an object the run registered goes, unless a handle holds it (handles may be static):
  //   that one stays with the value, flags and help of its registration;
  // - an object there at BeginRun that the run replaced or removed comes back;
  // - every object there at BeginRun gets back its kept state (a variable whose value changed
  //   runs its change callbacks, less those the run added, which go first); only the
  //   Unregistered flag stays as the handles left it;
  // - the propagator, reload mode, the pending mark of the sinks and the lookup and
  //   notification counts are those of BeginRun.
  // Change sinks stay registered. Pointers to objects the run registered without a handle
  // must not be used after EndRun. Nothing without a run under way.
  void BeginRun();
  void EndRun();
  bool IsRunUnderWay() const { return runUnderWay_; }

 private:
  struct SinkEntry {
    UniqueHandle handle;  // 0 once removed during a notification
    ChangeSink sink;
  };

  // Fails (a checked error) for a name, help or flag combination no object may have.
  static void CheckRegistration(const char16* name, const char16* help, uint32 flags,
                                bool isCommand);
  template <typename Object, typename... Args>
  ConsoleVariable* AddVariable(const char16* name, const char16* help, uint32 flags,
                               Args&&... args);
  template <typename Handler>
  ConsoleCommand* AddCommand(const char16* name, const char16* help, const Handler& handler,
                             uint32 flags);
  ConsoleObject* ReplaceExisting(console_internal::ConsoleObjectEntry& entry, const char16* name,
                                 ConsoleObject* object);
  // The entry's object leaves it: one there before the run is kept for the run's end, any
  // other is released. The entry then holds the run's object.
  void Displace(console_internal::ConsoleObjectEntry& entry);
  void ForEachEntry(const ObjectVisitor& visitor, const char16* text, bool containsAll);
  void RunConfigurationCheck();

  console_internal::ConsoleNameMap objects_;
  GrowableArray<SinkEntry> changeSinks_;
  ConsoleValuePropagator* propagator_ = nullptr;
  uint8 sinksPending_ = 1;
  bool reloadMode_ = false;
  int32 notifyDepth_ = 0;  // NotifyChangeSinks calls running now
  std::atomic<int32> missedLookups_{0};
  Lock lock_;

  // A run's bookkeeping (BeginRun, EndRun).
  bool runUnderWay_ = false;
  // The objects there at BeginRun that the run replaced or removed, with their names.
  GrowableArray<console_internal::ConsoleObjectEntry> displaced_;
  // Objects a handle holds that an earlier object of their name took the place of at a run's
  // end: never freed while the process runs.
  GrowableArray<ConsoleObject*> retired_;
  ConsoleValuePropagator* keptPropagator_ = nullptr;
  bool keptReloadMode_ = false;
  uint8 keptSinksPending_ = 1;
  int32 keptMissedLookups_ = 0;
  uint32 keptNotifyCalls_ = 0;
};

// Told of every console line ProcessConsoleInput is about to run, with the line (the crash
// information records it). Belongs to the main thread, like console input.
CallbackList<void(const WideString&)>& ConsoleLineRunCallbacks();

}  // namespace keel
