// Console variables from configuration: every key of a chosen section names a console
// variable and its value is what the variable is set to, with a setter priority that says
// where it came from; and the recorder that remembers the sections applied, so that their
// values can be set again after the configuration files are reloaded.
#pragma once

#include "keel/base/types.h"
#include "keel/callbacks/callback_list.h"
#include "keel/containers/growable_array.h"
#include "keel/strings/wide_string.h"

namespace keel {

class ConsoleObject;

// The sections applied at start: the console-variable file's and the main file's.
inline constexpr const char16* kStartupConsoleVariablesSection = u"StartupConsoleVariables";
inline constexpr const char16* kConsoleVariablesSection = u"ConsoleVariables";
// The console-variable file, relative to the user's configuration directory (27 units).
inline constexpr const char16* kConsoleVariablesFileName = u"console/consolevariables.ini";

// Told of every section application before it runs: (section, file, priority, allowRestricted).
CallbackList<void(const char16*, const char16*, uint32, bool)>& ConsoleSectionAppliedCallbacks();

// Sets the variable from a configuration value (true and false words canonical), with the
// setter priority (the top byte of a flags word; the low 16 bits must be 0). A variable not
// registered yet is made as a placeholder text variable that code's registration adopts. A
// restricted variable is set only with allowRestricted; a GroupPreset priority only reaches
// variables of a group. A name that belongs to a console command is passed over.
void SetConsoleVariableFromConfig(const char16* fileName, const char16* name, const char16* value, uint32 priority,
                                  bool allowRestricted);
// Every entry of the section of fileName in GlobalConfigStore, in order.
void ApplyConsoleVariablesFromSection(const char16* section, const char16* fileName, uint32 priority,
                                      bool allowRestricted);
// The section "<first> <second>", resp. "<base><number>", with allowRestricted false.
void ApplyConsoleVariablesFromQualifiedSection(const char16* first, const char16* second, const char16* fileName,
                                               uint32 priority);
void ApplyConsoleVariablesFromNumberedSection(const char16* base, int32 number, const char16* fileName,
                                              uint32 priority);
// Calls visit(object, key text, canonical value) for every key of the section that names a
// registered console object.
void ForEachConsoleVariableInSection(
    const char16* section, const char16* fileName,
    const Callback<void(ConsoleObject*, const WideString&, const WideString&)>& visit);
// The start-up application: the console-variable file's section (priority 6, restricted
// variables allowed), then the main file's (priority 4), then the change sinks are told.
void ApplyStartupConsoleVariables();

// One section application, recorded.
struct ConsoleSetRecord {
  WideString section;
  WideString fileName;
  uint32 priority = 0;
  uint8 allowRestricted = 0;
};

// The sections applied since recording started. At most one recorder is active.
class ConsoleSetRecorder {
 public:
  ConsoleSetRecorder();
  ~ConsoleSetRecorder();
  ConsoleSetRecorder(const ConsoleSetRecorder&) = delete;
  ConsoleSetRecorder& operator=(const ConsoleSetRecorder&) = delete;

  void OnSectionApplied(const char16* section, const char16* fileName, uint32 priority, bool allowRestricted);

  GrowableArray<ConsoleSetRecord> records;
  uint8 paused = 0;  // nothing is recorded while set

 private:
  UniqueHandle handle_ = 0;
};

// The active recorder, or null.
ConsoleSetRecorder* ActiveConsoleSetRecorder();
// Sets again, from the current files, every recorded variable whose configured value changed
// (ignoring case); read-only variables are reported and left. Nothing without a recorder.
void ReapplyRecordedConsoleVariables();

}  // namespace keel
