/*
 * Carries ini sections to the console registry: when a section of the global store is applied, its
 * entries go one by one through a single setter, which holds the rules for commands, placeholders,
 * groups and restricted variables. The section helpers and the start-up sequence end in the same
 * apply function, which broadcasts the section before reading it. An active recorder listens to
 * that broadcast and keeps the section names, not the values, so a later replay reads whatever the
 * store holds by then. The global store has to be filled first; without one, a section reads as
 * empty.
 */
#include "keel/config/console_from_config.h"

#include "keel/base/check.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/config/ini_store.h"
#include "keel/diagnostics/console/console_flags.h"
#include "keel/diagnostics/console/console_registry.h"
#include "keel/diagnostics/console/console_variable.h"
#include "keel/platform/user_directories.h"
#include "keel/strings/bool_text.h"
#include "keel/strings/compare_no_case.h"

namespace keel {
namespace {

// The one restricted variable that configuration may name without a report.
constexpr const char16* kExemptRestrictedName = u"console.ConfigCheckRestricted";
constexpr const char16* kCreatedHelp = u"A console variable set by configuration before code registered it.";

ConsoleSetRecorder* activeRecorder = nullptr;

// Applies fn(key text, effective text) to every entry of the section.
template <typename Fn>
void ForEachEntry(const char16* section, const char16* fileName, Fn fn) {
  if (GlobalConfigStore == nullptr) return;
  IniSection* found = GlobalConfigStore->FindSection(section, false, true, WideString(fileName));
  if (found == nullptr) return;
  // Setting a variable may run code that reads configuration: the entries are copied first.
  GrowableArray<WideString> keys;
  GrowableArray<WideString> values;
  for (const auto& entry : found->entries) {
    keys.Add(entry.key.ToString());
    values.Add(entry.value.EffectiveText());
  }
  for (int32 i = 0; i < keys.Count(); ++i) fn(keys[i], values[i]);
}

}  // namespace

CallbackList<void(const char16*, const char16*, uint32, bool)>& ConsoleSectionAppliedCallbacks() {
  static CallbackList<void(const char16*, const char16*, uint32, bool)> list;
  return list;
}

void SetConsoleVariableFromConfig(const char16* fileName, const char16* name, const char16* value, uint32 priority,
                                  bool allowRestricted) {
  KEEL_CHECK_MSG(fileName != nullptr && name != nullptr && value != nullptr,
                 "a console variable from configuration needs a file, a name and a value");
  KEEL_CHECK_MSG((priority & ConsoleFlags::ObjectMask) == 0, "a setter priority has no object flags");
  // A line such as "=x" has an empty key and sets nothing.
  if (name[0] == 0) return;
  const char16* text = CanonicalBoolText(value);
  ConsoleRegistry* registry = ConsoleRegistry::Get();
  ConsoleObject* object = registry->FindObject(name);
  if (object != nullptr && object->AsVariable() == nullptr) {
    KEEL_LOG(ConfigLog, 3, u"%s in %s names a console command, not a variable; it is not set", name, fileName);
    return;
  }
  if (object == nullptr) {
    // The registration is given the text but no priority; the Set after it is what passes the
    // setter priority.
    ConsoleVariable* created = registry->RegisterStringVariable(
        name, text, kCreatedHelp, ConsoleFlags::CreatedFromConfig | ConsoleFlags::Unregistered);
    created->Set(text, priority);
    return;
  }
  ConsoleVariable* variable = object->AsVariable();
  const uint32 flags = variable->GetFlags();
  // Only a word that is exactly the GroupPreset priority meets this rule; any other priority skips
  // it, whether or not the variable is in a group.
  if (priority == SetterFlags(SetterPriority::GroupPreset) &&
      (flags & (ConsoleFlags::GroupControlled | ConsoleFlags::SecondGroup)) == 0) {
    KEEL_LOG(ConfigLog, 2, u"The console variable %s is not in a group; the value \"%s\" is not set", name, text);
    KEEL_ENSURE_MSG(false, "a group value for a console variable outside the groups");
    return;
  }
  if ((flags & ConsoleFlags::Restricted) != 0 && !allowRestricted) {
    // The exempt name escapes the report, not the rule: it too stays unset without
    // allowRestricted.
    if (StringCompareNoCase(name, kExemptRestrictedName) != 0) {
      KEEL_LOG(ConfigLog, 2, u"%s may not set the restricted console variable %s", fileName, name);
      KEEL_ENSURE_MSG(false, "configuration may not set a restricted console variable");
    }
    return;
  }
  KEEL_LOG(ConfigLog, 5, u"Setting the console variable %s to \"%s\"", name, text);
  variable->Set(text, priority);
}

void ApplyConsoleVariablesFromSection(const char16* section, const char16* fileName, uint32 priority,
                                      bool allowRestricted) {
  // Sent before the section is looked up, so a section that is missing now is recorded too and can
  // take effect in a later replay.
  ConsoleSectionAppliedCallbacks().Broadcast(section, fileName, priority, allowRestricted);
  KEEL_LOG(ConfigLog, 5, u"Applying the console variables of [%s] in %s", section, fileName);
  ForEachEntry(section, fileName, [&](const WideString& key, const WideString& value) {
    SetConsoleVariableFromConfig(fileName, key.Chars(), value.Chars(), priority, allowRestricted);
  });
}

void ApplyConsoleVariablesFromQualifiedSection(const char16* first, const char16* second, const char16* fileName,
                                               uint32 priority) {
  WideString section;
  section.AppendFormatted(u"%s %s", first, second);
  ApplyConsoleVariablesFromSection(section.Chars(), fileName, priority, false);
}

void ApplyConsoleVariablesFromNumberedSection(const char16* base, int32 number, const char16* fileName,
                                              uint32 priority) {
  WideString section;
  // With base "Level@" and number 2 the section read is "Level@2"; nothing is put between the two.
  section.AppendFormatted(u"%s%d", base, number);
  ApplyConsoleVariablesFromSection(section.Chars(), fileName, priority, false);
}

void ForEachConsoleVariableInSection(
    const char16* section, const char16* fileName,
    const Callback<void(ConsoleObject*, const WideString&, const WideString&)>& visit) {
  KEEL_CHECK_MSG(visit.IsBound(), "walking a console section needs a bound visitor");
  ForEachEntry(section, fileName, [&](const WideString& key, const WideString& value) {
    // Commands are visited as well as variables, since any registered object with the key's name
    // is enough.
    ConsoleObject* object = ConsoleRegistry::Get()->FindObject(key.Chars());
    if (object == nullptr) return;
    const WideString canonical(CanonicalBoolText(value.Chars()));
    visit.GetInstance()->ExecuteIfSafe(object, key, canonical);
  });
}

void ApplyStartupConsoleVariables() {
  WideString path = UserConfigDirectory();
  path.AppendUnits(kConsoleVariablesFileName, WideString(kConsoleVariablesFileName).Len());
  ApplyConsoleVariablesFromSection(kStartupConsoleVariablesSection, path.Chars(),
                                   SetterFlags(SetterPriority::ConsoleVariableFile), true);
  ApplyConsoleVariablesFromSection(kConsoleVariablesSection, GlobalIniFileNames[0].Chars(),
                                   SetterFlags(SetterPriority::MainConfigFile), false);
  // Called once after both sections, so the sinks run with the values of both files already
  // applied.
  ConsoleRegistry::Get()->NotifyChangeSinks();
}

ConsoleSetRecorder::ConsoleSetRecorder() {
  KEEL_CHECK_MSG(activeRecorder == nullptr, "one console set recorder at a time");
  activeRecorder = this;
  // The list holds a raw pointer to this object, so the destructor must remove the entry by this
  // handle before the object goes.
  handle_ = ConsoleSectionAppliedCallbacks().Add(
      Callback<void(const char16*, const char16*, uint32, bool)>::BindRawMethod(this,
                                                                              &ConsoleSetRecorder::OnSectionApplied));
}

ConsoleSetRecorder::~ConsoleSetRecorder() {
  ConsoleSectionAppliedCallbacks().RemoveByHandle(handle_);
  activeRecorder = nullptr;
}

void ConsoleSetRecorder::OnSectionApplied(const char16* section, const char16* fileName, uint32 priority,
                                          bool allowRestricted) {
  if (paused != 0) return;
  // The texts are copied because a caller's buffer may end with the call, as the local section
  // text of the numbered form does.
  records.Add(ConsoleSetRecord{WideString(section), WideString(fileName), priority, uint8(allowRestricted ? 1 : 0)});
}

ConsoleSetRecorder* ActiveConsoleSetRecorder() { return activeRecorder; }

// Walks the records in the order they were applied and reads each section anew, so a value changed
// by a reload is set with its recorded file, priority and permission. The values go straight to
// the setter, not through the section function, so the replay itself broadcasts nothing and adds
// no record.
void ReapplyRecordedConsoleVariables() {
  ConsoleSetRecorder* recorder = activeRecorder;
  if (recorder == nullptr) return;
  const int32 count = recorder->records.Count();
  for (int32 i = 0; i < recorder->records.Count(); ++i) {
    // A copy, because setting a variable may run code that applies another section, and a growing
    // array could move its records.
    const ConsoleSetRecord record = recorder->records[i];
    ForEachEntry(record.section.Chars(), record.fileName.Chars(), [&](const WideString& key, const WideString& value) {
      ConsoleVariable* variable = ConsoleRegistry::Get()->FindVariable(key.Chars());
      if (variable == nullptr || (record.priority & variable->GetFlags()) == 0) return;
      const WideString wanted(CanonicalBoolText(value.Chars()));
      const WideString current = variable->GetString();
      // The comparison is with the variable's present text, so a value changed by other means
      // since the section was applied also counts as a difference.
      if (WideString::Equals(current, wanted, true)) return;
      // Checked only in the replay: a first application does hand its value to a read-only
      // variable.
      if ((variable->GetFlags() & ConsoleFlags::ReadOnly) != 0) {
        KEEL_LOG(ConfigLog, 3, u"The console variable %s is read-only: it stays \"%s\", not \"%s\" from [%s] in %s",
                 key.Chars(), current.Chars(), wanted.Chars(), record.section.Chars(), record.fileName.Chars());
        return;
      }
      KEEL_LOG(ConfigLog, 4, u"The console variable %s changes from \"%s\" to \"%s\" ([%s] in %s)", key.Chars(),
               current.Chars(), wanted.Chars(), record.section.Chars(), record.fileName.Chars());
      SetConsoleVariableFromConfig(record.fileName.Chars(), key.Chars(), value.Chars(), record.priority,
                                   record.allowRestricted != 0);
    });
  }
  KEEL_ENSURE_MSG(recorder->records.Count() == count, "the recorded console sections changed while they were applied");
  // Recording is on again from here, even when it was paused before the call.
  recorder->paused = 0;
}

}  // namespace keel
