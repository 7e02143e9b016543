/*
 * Keeps the console's named variables and commands in one map and hands out the objects it holds.
 * A registration checks its arguments, builds an object and passes it to AddObject, which inserts
 * it or lets ReplaceExisting settle who keeps the name. BeginRun and EndRun bracket a run: in
 * between, new entries are marked and earlier objects that lose their place are set aside, so that
 * EndRun can rebuild the former table. Lookups and walks share the map's lock, while change sinks
 * are kept apart from it and are run by NotifyChangeSinks when a change is pending.
 */
#include "keel/diagnostics/console/console_registry.h"

#include <atomic>
#include <utility>

#include "keel/base/check.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/base/thread_id.h"
#include "keel/platform/frame_counter.h"
#include "keel/diagnostics/console/internal/console_command_kinds.h"
#include "keel/diagnostics/console/internal/console_variable_kinds.h"
#include "keel/strings/number_text.h"

namespace keel {

using console_internal::ConsoleObjectEntry;

namespace {

// Written once while the library loads (or by the first registration), on one thread.
std::atomic<ConsoleRegistry*> g_registry{nullptr};

// NotifyChangeSinks calls of the process's registry, counted up to 100 from its creation; the
// configuration check runs at the eleventh. The end of a run puts back the count of its
// beginning, so that every run's check comes after that run's configuration.
uint32 g_notifyCallCount = 0;
constexpr uint32 kConfigurationCheckCall = 10;
// Must stay above kConfigurationCheckCall: with a limit of 10 the count would rest at 10 and the
// check would run at every later call, and with a lower limit it would never run.
constexpr uint32 kNotifyCountLimit = 100;

constexpr const char16* kDuplicateFormat =
    u"Console object %s is registered a second time; the registration already there is kept.";
constexpr const char16* kKindClashFormat =
    u"Console name %s cannot be both a console variable and a console command.";

// Words of ForEachObjectMatching are separated by spaces.
constexpr const char16* kMatchSeparator = u" ";

// 3: both a variable and a command, 2: a variable, 1: otherwise.
int32 KindOf(ConsoleObject* object) {
  // ReplaceExisting only compares two results for equality. A plain command and an object that is
  // neither variable nor command both give 1, so they do not count as a clash.
  const bool isVariable = object->AsVariable() != nullptr;
  const bool isCommand = object->AsCommand() != nullptr;
  return isVariable && isCommand ? 3 : (isVariable ? 2 : 1);
}

// Holds the flag rules that depend on no value type. GroupControlled excludes Restricted and
// ReadOnly for variables and commands alike; HandlerPropagated is refused for commands here, and
// for text variables in their own registration methods.
void CheckFlags(uint32 flags, bool isCommand) {
  if ((flags & ConsoleFlags::GroupControlled) != 0) {
    KEEL_CHECK_MSG((flags & ConsoleFlags::Restricted) == 0,
                   "a group-controlled console variable cannot be restricted");
    KEEL_CHECK_MSG((flags & ConsoleFlags::ReadOnly) == 0,
                   "a group-controlled console variable cannot be read-only");
  }
  KEEL_CHECK_MSG(!isCommand || (flags & ConsoleFlags::HandlerPropagated) == 0,
                 "console commands have no value to propagate");
}

void CheckName(const char16* name) {
  // The null test comes first, so the first character is read only from a real string.
  KEEL_CHECK_MSG(name != nullptr && name[0] != 0, "console objects need a name");
}

}  // namespace

// Takes no lock: the null check and the store are separate steps, so creation belongs to one
// thread.
void ConsoleRegistryCreate() {
  KEEL_CHECK_MSG(g_registry.load(std::memory_order_acquire) == nullptr,
                 "the console registry is created once");
  g_notifyCallCount = 0;
  // Published before the self-test, so that a Get() made while the test runs finds this registry
  // instead of entering creation again. The release store pairs with the acquire loads: a thread
  // that sees the pointer also sees the constructed object.
  g_registry.store(new ConsoleRegistry, std::memory_order_release);
  ConsoleRegistry* registry = g_registry.load(std::memory_order_acquire);
  KEEL_CHECK_MSG(registry != nullptr, "the console registry could not be created");
  registry->RunSelfTest();
}

ConsoleRegistry* ConsoleRegistry::Get() {
  ConsoleRegistry* registry = g_registry.load(std::memory_order_acquire);
  // The usual path costs a single atomic load; only a call made before the registry exists goes on
  // to create it.
  if (KEEL_LIKELY(registry != nullptr)) return registry;
  ConsoleRegistryCreate();
  registry = g_registry.load(std::memory_order_acquire);
  KEEL_CHECK_MSG(registry != nullptr, "no console registry");
  return registry;
}

ConsoleRegistry* ConsoleRegistry::GetIfCreated() { return g_registry.load(std::memory_order_acquire); }

// Each object is in just one of the three containers: Displace moves it out of the map into
// displaced_, and EndRun moves it back or into retired_. Hence one Release per entry is right, and
// a change that lists an object twice would release it twice.
ConsoleRegistry::~ConsoleRegistry() {
  for (ConsoleObjectEntry& entry : objects_) {
    if (entry.object != nullptr) entry.object->Release();
    entry.object = nullptr;
  }
  objects_.Clear();
  for (ConsoleObjectEntry& entry : displaced_) entry.object->Release();
  for (ConsoleObject* object : retired_) object->Release();
}

// Runs before the object is built, so a null name or help text never reaches a constructor.
// AddObject repeats the name and flag checks because it is public and can be handed an object made
// elsewhere.
void ConsoleRegistry::CheckRegistration(const char16* name, const char16* help, uint32 flags,
                                        bool isCommand) {
  CheckName(name);
  KEEL_CHECK_MSG(help != nullptr, "console objects need a help text (it may be empty)");
  CheckFlags(flags, isCommand);
}

// The kind's own arguments go to the constructor first, then help and flags. A mask-bit variable,
// for example, is built from bitIndex, offMask, onMask, help, flags. The result is read from what
// AddObject returns, not from the new object, because AddObject may have released the new one in
// favour of an earlier variable.
template <typename Object, typename... Args>
ConsoleVariable* ConsoleRegistry::AddVariable(const char16* name, const char16* help,
                                              uint32 flags, Args&&... args) {
  CheckRegistration(name, help, flags, false);
  return AddObject(name, new Object(std::forward<Args>(args)..., help, flags))->AsVariable();
}

// The handler's type is deduced from the argument and selects the HandlerConsoleCommand instance,
// so the Register...Command methods that take a handler need no code of their own beyond the call.
template <typename Handler>
ConsoleCommand* ConsoleRegistry::AddCommand(const char16* name, const char16* help,
                                            const Handler& handler, uint32 flags) {
  CheckRegistration(name, help, flags, true);
  auto* command = new console_internal::HandlerConsoleCommand<Handler>(handler, help, flags);
  return AddObject(name, command)->AsCommand();
}

ConsoleVariable* ConsoleRegistry::RegisterStringVariable(const char16* name,
                                                         const WideString& defaultValue,
                                                         const char16* help, uint32 flags) {
  // Tested here because CheckFlags allows the flag for variables in general and does not know the
  // value type.
  KEEL_CHECK_MSG((flags & ConsoleFlags::HandlerPropagated) == 0,
                 "text console variables cannot be propagated");
  return AddVariable<console_internal::StringConsoleVariable>(name, help, flags, defaultValue);
}

ConsoleVariable* ConsoleRegistry::RegisterStringVariable(const char16* name,
                                                         const char16* defaultValue,
                                                         const char16* help, uint32 flags) {
  // Null is turned into empty text before the other overload is called, which then makes the
  // checks for both.
  const WideString value(defaultValue != nullptr ? defaultValue : u"");
  return RegisterStringVariable(name, value, help, flags);
}

ConsoleVariable* ConsoleRegistry::RegisterFloatVariable(const char16* name, float defaultValue,
                                                        const char16* help, uint32 flags) {
  return AddVariable<console_internal::OwnedConsoleVariable<float>>(name, help, flags, defaultValue);
}

ConsoleVariable* ConsoleRegistry::RegisterIntVariable(const char16* name, int32 defaultValue,
                                                      const char16* help, uint32 flags) {
  return AddVariable<console_internal::OwnedConsoleVariable<int32>>(name, help, flags, defaultValue);
}

ConsoleVariable* ConsoleRegistry::RegisterBoolVariable(const char16* name, bool defaultValue,
                                                       const char16* help, uint32 flags) {
  return AddVariable<console_internal::OwnedConsoleVariable<bool>>(name, help, flags, defaultValue);
}

ConsoleVariable* ConsoleRegistry::RegisterStringReference(const char16* name, WideString* target,
                                                          const char16* help, uint32 flags) {
  // AddVariable forwards the target without looking at it, so each reference registration has to
  // reject null itself.
  KEEL_CHECK_MSG(target != nullptr, "a console reference needs a target");
  KEEL_CHECK_MSG((flags & ConsoleFlags::HandlerPropagated) == 0,
                 "text console variables cannot be propagated");
  return AddVariable<console_internal::StringConsoleReference>(name, help, flags, target);
}

ConsoleVariable* ConsoleRegistry::RegisterFloatReference(const char16* name, float* target,
                                                         const char16* help, uint32 flags) {
  KEEL_CHECK_MSG(target != nullptr, "a console reference needs a target");
  return AddVariable<console_internal::ConsoleReference<float>>(name, help, flags, target);
}

ConsoleVariable* ConsoleRegistry::RegisterIntReference(const char16* name, int32* target,
                                                       const char16* help, uint32 flags) {
  KEEL_CHECK_MSG(target != nullptr, "a console reference needs a target");
  return AddVariable<console_internal::ConsoleReference<int32>>(name, help, flags, target);
}

ConsoleVariable* ConsoleRegistry::RegisterBoolReference(const char16* name, bool* target,
                                                        const char16* help, uint32 flags) {
  KEEL_CHECK_MSG(target != nullptr, "a console reference needs a target");
  return AddVariable<console_internal::ConsoleReference<bool>>(name, help, flags, target);
}

ConsoleVariable* ConsoleRegistry::RegisterMaskBitVariable(const char16* name, const char16*,
                                                          uint32 bitIndex, uint8* offMask,
                                                          uint8* onMask, const char16* help,
                                                          uint32 flags) {
  KEEL_CHECK_MSG(offMask != nullptr && onMask != nullptr, "a mask-bit variable needs two masks");
  return AddVariable<console_internal::MaskBitConsoleVariable>(name, help, flags, bitIndex,
                                                               offMask, onMask);
}

ConsoleCommand* ConsoleRegistry::RegisterCommandWithoutCallback(const char16* name,
                                                                const char16* help, uint32 flags) {
  // There is no handler type to instantiate AddCommand with, so the check and the hand-over are
  // spelled out, in the same order as there.
  CheckRegistration(name, help, flags, true);
  return AddObject(name, new ConsoleCommand(help, flags))->AsCommand();
}

ConsoleCommand* ConsoleRegistry::RegisterArgsCommand(const char16* name, const char16* help,
                                                     const ConsoleArgsHandler& handler,
                                                     uint32 flags) {
  return AddCommand(name, help, handler, flags);
}

ConsoleCommand* ConsoleRegistry::RegisterPlainCommand(const char16* name, const char16* help,
                                                      const ConsolePlainHandler& handler,
                                                      uint32 flags) {
  return AddCommand(name, help, handler, flags);
}

ConsoleCommand* ConsoleRegistry::RegisterOutputCommand(const char16* name, const char16* help,
                                                       const ConsoleOutputHandler& handler,
                                                       uint32 flags) {
  return AddCommand(name, help, handler, flags);
}

ConsoleCommand* ConsoleRegistry::RegisterArgsOutputCommand(const char16* name, const char16* help,
                                                           const ConsoleArgsOutputHandler& handler,
                                                           uint32 flags) {
  return AddCommand(name, help, handler, flags);
}

ConsoleObject* ConsoleRegistry::AddObject(const char16* name, ConsoleObject* object) {
  CheckName(name);
  KEEL_CHECK_MSG(object != nullptr, "registering a null console object");
  // Held across the lookup and the insertion or replacement, so that another thread's lookup sees
  // the table either before or after the registration, not halfway.
  ScopedLock hold(lock_);
  CheckFlags(object->GetFlags(), object->AsCommand() != nullptr);
  // What the run's end puts back, should the object stay: its state as registered, before a
  // placeholder's value is adopted.
  if (runUnderWay_) object->KeepState();
  const int32 id = objects_.FindId(name);
  if (id == -1) {
    // The last field marks the entry as the run's own when a run is under way; EndRun goes by this
    // mark when it decides what leaves the table.
    objects_.AddNew(ConsoleObjectEntry{WideString(name), object, runUnderWay_});
    return object;
  }
  return ReplaceExisting(objects_[id], name, object);
}

// Afterwards the entry still points to the old object, which may already be released, so the
// caller must overwrite or remove the entry at once. Setting addedByRun means a second replacement
// in the same run releases the run's own object, and displaced_ holds at most one object per name,
// the one from before the run.
void ConsoleRegistry::Displace(ConsoleObjectEntry& entry) {
  if (runUnderWay_ && !entry.addedByRun) {
    displaced_.Add(ConsoleObjectEntry{entry.name, entry.object, false});
    entry.addedByRun = true;
  } else {
    entry.object->Release();
  }
}

ConsoleObject* ConsoleRegistry::ReplaceExisting(ConsoleObjectEntry& entry, const char16* name,
                                                ConsoleObject* object) {
  ConsoleObject* existing = entry.object;
  const bool isObject = existing->AsVariable() != nullptr || existing->AsCommand() != nullptr;
  // Silent for a variable or command that is registered again in reload mode or after being
  // unregistered with its state kept, since a second registration is expected there.
  if (!isObject || !(reloadMode_ || existing->HasFlags(ConsoleFlags::Unregistered))) {
    if (ConsoleVariableLog.Passes(kLogLevelWarning)) {
      LogFormatted(nullptr, 0, &ConsoleVariableLog.name, kLogLevelWarning, kDuplicateFormat, name);
    }
  }
  // Checked before anything in the entry changes. Callers hold pointers of one kind, and the
  // replacement cases below assume that both objects are of the same kind.
  if (KindOf(existing) != KindOf(object)) {
    LogFormatted(nullptr, 0, &ConsoleVariableLog.name, kLogLevelFatal, kKindClashFormat, name);
    RunFatalSequence();
  }
  // Done ahead of the cases so that all of them take the new spelling. The entry was found by this
  // name, so the two can differ only in case.
  entry.name = name;

  ConsoleVariable* oldVariable = existing->AsVariable();
  ConsoleVariable* newVariable = object->AsVariable();
  if (oldVariable == nullptr || newVariable == nullptr) {
    // A command replaces the command of the same name.
    Displace(entry);
    entry.object = object;
    return object;
  }
  if (existing->HasFlags(ConsoleFlags::CreatedFromConfig)) {
    // What configuration set before code registered the variable: taken over with its
    // priority, unless the variable is restricted.
    if (!newVariable->HasFlags(ConsoleFlags::Restricted)) {
      // Only the priority bits of the placeholder's flags go along as the setter's priority; its
      // other flags, CreatedFromConfig among them, are not passed on.
      newVariable->Set(oldVariable->GetString().Chars(),
                       existing->GetFlags() & ConsoleFlags::PriorityMask);
    }
    // Comes after the value has been read, because outside a run Displace releases the object that
    // oldVariable points to.
    Displace(entry);
    entry.object = object;
    return object;
  }
  if (reloadMode_) {
    // The value travels as text, so the old and the new variable need not have the same type: an
    // int32 of 5 is handed over as the text 5 even if the name is now a float.
    WideString value;
    if (oldVariable->IsFloat()) value = console_internal::FloatToConsoleText(oldVariable->GetFloat());
    if (oldVariable->IsInt()) value = NumberToText(oldVariable->GetInt());
    if (oldVariable->IsString()) value = oldVariable->GetString();
    if (oldVariable->IsFloat() || oldVariable->IsInt() || oldVariable->IsString()) {
      newVariable->Set(value.Chars(), SetterFlags(SetterPriority::ReloadCarryOver));
    }
    Displace(entry);
    entry.object = object;
    return object;
  }
  // The variable already there stays, with its value, storage and change callbacks.
  existing->SetFlags(object->GetFlags());
  // Together with the flags word set just before, this makes the old object look as newly
  // registered. Taking over the whole flags word also drops the Unregistered flag, which is how a
  // variable unregistered with keepState comes back to life with its value.
  existing->SetHelp(object->GetHelp());
  // The registry took the new object over and does not keep it here, so it has to be released.
  // This is the one case in which the caller gets back an object other than the one passed in.
  object->Release();
  return existing;
}

// With keepState the entry stays in the map: FindVariable then hides it, while FindObject and
// IsNameRegistered still find it. Without keepState the name becomes free.
void ConsoleRegistry::UnregisterByName(const char16* name, bool keepState) {
  if (name == nullptr) return;
  ScopedLock hold(lock_);
  const int32 id = objects_.FindId(name);
  if (id == -1) return;
  ConsoleObject* object = objects_[id].object;
  if (keepState) {
    object->SetFlags(object->GetFlags() | ConsoleFlags::Unregistered);
    return;
  }
  // Displace reads the entry, so it has to come before the removal. In a run, an object from
  // before the run is set aside here rather than released, and EndRun brings it back.
  Displace(objects_[id]);
  objects_.RemoveById(id);
}

void ConsoleRegistry::UnregisterObject(const ConsoleObject* object, bool keepState) {
  if (object == nullptr) return;
  // FindObjectName and UnregisterByName take the same lock again, so this relies on the lock being
  // re-entrant for its thread.
  ScopedLock hold(lock_);
  const WideString name = FindObjectName(object);
  // An object the registry does not hold gives an empty name, which fails this test, and nothing
  // is removed.
  if (name.Count() >= 2) UnregisterByName(name.Chars(), keepState);
}

ConsoleVariable* ConsoleRegistry::FindVariable(const char16* name) {
  if (name == nullptr) return nullptr;
  ScopedLock hold(lock_);
  const int32 id = objects_.FindId(name);
  if (id == -1) return nullptr;
  ConsoleObject* object = objects_[id].object;
  if (object->HasFlags(ConsoleFlags::Unregistered)) return nullptr;
  return object->AsVariable();
}

// The lock covers the lookup only. The pointer is used after it is released, so the caller depends
// on the object staying registered.
ConsoleObject* ConsoleRegistry::FindObject(const char16* name) {
  if (name == nullptr) return nullptr;
  ScopedLock hold(lock_);
  const int32 id = objects_.FindId(name);
  return id != -1 ? objects_[id].object : nullptr;
}

ConsoleObject* ConsoleRegistry::FindObjectCounted(const char16* name, bool countUse) {
  constexpr int32 kLookupsToWarn = 500;
  constexpr int64 kEarlyFrames = 1000;
  ConsoleObject* object = FindObject(name);
  if (countUse) {
    // The frame number affects only the warning; lookups are counted at any frame.
    const bool early = FrameCount64.load(std::memory_order_relaxed) < kEarlyFrames;
    if (object == nullptr) {
      // fetch_add returns the count before this call, so 499 marks the 500th miss; the 501st sees
      // 500 and stays silent. The frame test stands after the increment so that it cannot skip the
      // counting.
      if (missedLookups_.fetch_add(1, std::memory_order_relaxed) == kLookupsToWarn - 1 && early) {
        KEEL_LOG(ConsoleVariableLog, kLogLevelWarning,
                 u"Console lookups found nothing %d times in the first frames, the last for %s",
                 kLookupsToWarn, name != nullptr ? name : u"");
      }
    } else if (object->CountLookup() == kLookupsToWarn - 1 && early) {
      KEEL_LOG(ConsoleVariableLog, kLogLevelWarning,
               u"The console object %s was looked up %d times in the first frames: keep it",
               name, kLookupsToWarn);
    }
  }
  // Comes after the counting, so a lookup that finds a configuration placeholder counts on that
  // object and not as a miss, although the caller gets null.
  if (object != nullptr && object->HasFlags(ConsoleFlags::CreatedFromConfig)) return nullptr;
  return object;
}

bool ConsoleRegistry::IsNameRegistered(const char16* name) {
  if (name == nullptr) return false;
  ScopedLock hold(lock_);
  return objects_.FindId(name) != -1;
}

// Scans all entries and compares addresses without following the given pointer. It must be the
// address of the ConsoleObject itself. The name is returned by value, so it stays valid once the
// lock is released.
WideString ConsoleRegistry::FindObjectName(const void* object) {
  ScopedLock hold(lock_);
  for (const ConsoleObjectEntry& entry : objects_) {
    if (entry.object == object) return entry.name;
  }
  return WideString();
}

void ConsoleRegistry::ForEachObjectWithPrefix(const ObjectVisitor& visitor, const char16* prefix) {
  KEEL_CHECK_MSG(prefix != nullptr, "a null prefix");
  ForEachEntry(visitor, prefix, false);
}

void ConsoleRegistry::ForEachObjectMatching(const ObjectVisitor& visitor, const char16* text) {
  KEEL_CHECK_MSG(text != nullptr, "a null text to match");
  ForEachEntry(visitor, text, true);
}

// Serves both public walks. A prefix is kept as one word even if it contains spaces; a text to
// match is split first. The words are prepared before the lock is taken, which keeps the locked
// part to the walk itself.
void ConsoleRegistry::ForEachEntry(const ObjectVisitor& visitor, const char16* text,
                                   bool splitWords) {
  KEEL_CHECK_MSG(visitor.IsBound() && visitor.GetInstance()->IsSafeToExecute(),
                 "a console visitor that cannot run");
  GrowableArray<WideString> words;
  if (splitWords) {
    WideString(text).SplitToArrayMulti(words, kMatchSeparator, true);
  } else {
    words.Add(WideString(text));
  }
  ScopedLock hold(lock_);
  for (const ConsoleObjectEntry& entry : objects_) {
    bool matches = true;
    // The number of words picks the rule. For an entry r.ShadowResolution, the text "shadow res"
    // matches because both words occur in the name, while "shadow" alone does not, because the
    // name does not begin with it. If splitting yields no words, the loop below has nothing to
    // reject and every entry matches.
    if (words.Count() == 1) {
      // StartsWith answers false for an empty prefix; the walk takes every name for it.
      matches = words[0].IsEmpty() || entry.name.StartsWith(words[0], CaseMode::Insensitive);
    } else {
      for (const WideString& word : words) {
        if (!entry.name.Contains(word, CaseMode::Insensitive)) matches = false;
      }
    }
    // The walk is still in progress during this call, so a visitor must not register or remove
    // objects: that would change the map under the iteration.
    if (matches) visitor.GetInstance()->Execute(entry.name.Chars(), entry.object);
  }
}

void ConsoleRegistry::NotifyChangeSinks() {
  KEEL_CHECK_MSG(IsInMainThread(), "console change sinks are notified on the main thread only");
  // The count is compared before it is raised: the tenth call leaves it at 10, the eleventh finds
  // 10, runs the check and leaves 11. It stands ahead of the pending test, so calls with nothing
  // to notify count as well.
  if (g_notifyCallCount == kConfigurationCheckCall) RunConfigurationCheck();
  if (g_notifyCallCount < kNotifyCountLimit) ++g_notifyCallCount;
  if (sinksPending_ == 0) return;
  // Cleared first: a change a sink makes is then seen by the next notification.
  sinksPending_ = 0;
  ++notifyDepth_;
  // Goes by index and reads the size anew at each step, because a sink may register another one
  // and make the array grow. A sink added this way is still reached in the same walk.
  for (int32 i = 0; i < changeSinks_.Count(); ++i) {
    if (changeSinks_[i].handle == 0) continue;
    if (auto* instance = changeSinks_[i].sink.GetInstance()) instance->ExecuteIfSafe();
  }
  // Only the outermost call removes marked sinks, since a nested call would shift the elements
  // under the walks still running. Going backwards, a removal moves only elements that have been
  // looked at already.
  if (--notifyDepth_ == 0) {
    for (int32 i = changeSinks_.Count() - 1; i >= 0; --i) {
      if (changeSinks_[i].handle == 0) changeSinks_.RemoveAt(i);
    }
  }
}

void ConsoleRegistry::BeginRun() {
  KEEL_CHECK_MSG(IsInMainThread(), "a run of the console registry begins on the main thread");
  ScopedLock hold(lock_);
  KEEL_CHECK_MSG(!runUnderWay_, "a run of the console registry is already under way");
  // Clearing addedByRun makes everything in the table at this moment count as earlier, so Displace
  // will set these objects aside instead of releasing them.
  for (ConsoleObjectEntry& entry : objects_) {
    entry.object->KeepState();
    entry.object->BeginRunOfAttachments();
    entry.addedByRun = false;
  }
  keptPropagator_ = propagator_;
  keptReloadMode_ = reloadMode_;
  keptSinksPending_ = sinksPending_;
  keptMissedLookups_ = missedLookups_.load(std::memory_order_relaxed);
  keptNotifyCalls_ = g_notifyCallCount;
  // Set once all state has been kept. From here on AddObject keeps the state of new objects and
  // marks their entries, and Displace starts filling displaced_.
  runUnderWay_ = true;
}

void ConsoleRegistry::EndRun() {
  // Comes before the thread check, so a call without a run does nothing on whichever thread it is
  // made.
  if (!runUnderWay_) return;
  KEEL_CHECK_MSG(IsInMainThread(), "a run of the console registry ends on the main thread");
  GrowableArray<ConsoleObject*> kept;
  {
    ScopedLock hold(lock_);
    // The run's objects go, except those of handles, unless an earlier object of the name
    // comes back in their place.
    GrowableArray<int32> leaving;
    // Only collects the ids; removing entries here would disturb the iteration.
    for (auto it = objects_.begin(); it != objects_.end(); ++it) {
      if (!it->addedByRun) continue;
      bool nameComesBack = false;
      for (const ConsoleObjectEntry& earlier : displaced_) {
        if (WideString::Equals(earlier.name, it->name, true)) nameComesBack = true;
      }
      // With the mark cleared, this object counts as an earlier one in the next run, and if
      // replaced there it will be set aside and brought back.
      if (it->object->IsHeldByHandle() && !nameComesBack) {
        it->addedByRun = false;
        continue;
      }
      leaving.Add(it.Id());
    }
    for (int32 id : leaving) {
      ConsoleObject* object = objects_[id].object;
      objects_.RemoveById(id);
      // Reached by a held object only when an earlier one reclaims its name. For example, a run
      // registers a handle's command over an existing command: the old one returns to the table,
      // and the handle's object moves to retired_ so that the handle's pointer stays valid.
      if (object->IsHeldByHandle()) {
        retired_.Add(object);
      } else {
        object->Release();
      }
    }
    for (ConsoleObjectEntry& earlier : displaced_) {
      // Holds because displaced_ has at most one object per name and the loop above removed any
      // entry of the run under that name. The returning entries were stored with addedByRun false.
      KEEL_CHECK_MSG(objects_.FindId(earlier.name.Chars()) == -1,
                     "a console object came back to a name still taken");
      objects_.AddNew(std::move(earlier));
    }
    displaced_.Clear();
    // Gathered after the removals and returns, so it lists just the objects that remain. Each has
    // a kept state to go back to, from BeginRun or from its registration in AddObject.
    for (const ConsoleObjectEntry& entry : objects_) kept.Add(entry.object);
    propagator_ = keptPropagator_;
    reloadMode_ = keptReloadMode_;
    missedLookups_.store(keptMissedLookups_, std::memory_order_relaxed);
    g_notifyCallCount = keptNotifyCalls_;
    // Cleared before the callbacks run, so that an object a callback registers is an ordinary
    // entry and not part of the run that is ending.
    runUnderWay_ = false;
  }
  // Outside the lock: the change callbacks may look objects up or register them.
  for (ConsoleObject* object : kept) object->RestoreKeptState();
  // Last: the callbacks' own sets marked the sinks.
  sinksPending_ = keptSinksPending_;
}

UniqueHandle ConsoleRegistry::RegisterChangeSink(const ChangeSink& sink) {
  // Handles must differ from 0, which marks a removed sink in the array.
  const UniqueHandle handle = NewUniqueHandle();
  changeSinks_.Add(SinkEntry{handle, sink});
  return handle;
}

void ConsoleRegistry::UnregisterChangeSink(UniqueHandle handle) {
  if (handle == 0) return;
  for (int32 i = 0; i < changeSinks_.Count(); ++i) {
    if (changeSinks_[i].handle != handle) continue;
    // A sink being notified (perhaps the caller) is only marked; the walk removes it.
    if (notifyDepth_ > 0) {
      // Removing the element now would move later sinks down and make the running walk skip one.
      // With handle 0 the sink is passed over at once, even if its turn in this walk had not yet
      // come.
      changeSinks_[i].handle = 0;
    } else {
      changeSinks_.RemoveAt(i);
    }
    return;
  }
}

}  // namespace keel
