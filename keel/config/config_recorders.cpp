/*
 * Records which configuration values and sections are read, and offers console commands to start,
 * stop and print such recordings and to print the configuration itself. While a ConfigReadRecorder
 * lives it is bound to three callback lists, and each read reported there becomes a record in a
 * set behind a lock; the dump works on a copy of that set. One pointer names the running recorder,
 * whoever made it, and separate ones name those made by the commands, so that shutdown deletes
 * just these.
 */
#include "keel/config/config_recorders.h"

#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/config/config_file_io.h"
#include "keel/config/config_layers.h"
#include "keel/config/console_from_config.h"
#include "keel/config/ini_store.h"
#include "keel/diagnostics/console/console_handles.h"
#include "keel/diagnostics/log_device.h"
#include "keel/platform/user_directories.h"
#include "keel/strings/string_hash.h"

namespace keel {
namespace {

// Set by the constructor and cleared by the destructor of ConfigReadRecorder. It does not own the
// recorder; it tells the commands whether one runs and keeps a second from starting.
ConfigReadRecorder* activeReadRecorder = nullptr;
// The recorders the start commands made, while they run.
ConsoleSetRecorder* g_commandSetRecorder = nullptr;
// StopCommandStartedRecorders deletes through this pointer, so whoever deletes the recorder
// earlier must clear it first, as the stop command does.
ConfigReadRecorder* g_commandReadRecorder = nullptr;
// Indexed by the kind of a StringTripleRecord: 0 for a value, 1 for a section, 2 for a section
// name.
constexpr const char16* kKindNames[3] = {u"value", u"section", u"section name"};
constexpr const char16* kReadRecordFileName = u"ConfigReadLog.txt";

// Ignores case, so two texts that differ in case alone share a hash and are told apart, if at all,
// by operator==.
uint32 TextHash(const WideString& text) { return StringHashNoCase(text.Len(), text.Chars()); }

void StartConsoleSetRecorderCommand() {
  if (ActiveConsoleSetRecorder() != nullptr) {
    KEEL_LOG(ConsoleCommandLog, 2, u"The console set recorder runs already");
    return;
  }
  g_commandSetRecorder = new ConsoleSetRecorder();
}

void StopConsoleSetRecorderCommand() {
  // Takes the running recorder even if other code made it; the command's own pointer is cleared
  // only when it names the same object.
  ConsoleSetRecorder* recorder = ActiveConsoleSetRecorder();
  if (recorder == nullptr) {
    KEEL_LOG(ConsoleCommandLog, 2, u"No console set recorder runs");
    return;
  }
  if (recorder == g_commandSetRecorder) g_commandSetRecorder = nullptr;
  delete recorder;
}

// The constructor checks that no other recorder lives. Testing here first turns a second start
// into a log line instead of a failed check.
void StartConfigReadRecorderCommand() {
  if (activeReadRecorder != nullptr) {
    KEEL_LOG(ConsoleCommandLog, 2, u"The configuration read recorder runs already");
    return;
  }
  g_commandReadRecorder = new ConfigReadRecorder();
}

void StopConfigReadRecorderCommand() {
  if (activeReadRecorder == nullptr) {
    KEEL_LOG(ConsoleCommandLog, 2, u"No configuration read recorder runs");
    return;
  }
  if (activeReadRecorder == g_commandReadRecorder) g_commandReadRecorder = nullptr;
  // The destructor sets activeReadRecorder back to null, so a new recorder can be started
  // afterwards.
  delete activeReadRecorder;
}

void DumpConfigReadRecorderCommand() {
  if (activeReadRecorder == nullptr) {
    KEEL_LOG(ConsoleCommandLog, 2, u"No configuration read recorder runs");
    return;
  }
  // Dumping does not stop the recorder, so the command can be repeated, and each dump holds the
  // reads gathered since the start.
  DumpConfigReadRecord(*activeReadRecorder);
}

// Without an argument the whole store is printed; otherwise the first argument picks a file by its
// name without directory and extension.
void DumpConfigCommand(const ConsoleArguments& args, LogDevice& output) {
  if (GlobalConfigStore == nullptr) return;
  DumpIniStore(*GlobalConfigStore, output, args.Count() > 0 ? args[0].Chars() : nullptr);
}

// The command handles here are globals, built during static initialization and possibly before the
// configuration store. Handlers that use the store therefore test its pointer when they run.
ConsoleCommandHandle g_startSetRecorder(u"config.StartSetRecorder",
                                        u"Starts recording the configuration sections applied to console variables.",
                                        ConsolePlainHandler::BindFunction(&StartConsoleSetRecorderCommand));
ConsoleCommandHandle g_stopSetRecorder(u"config.StopSetRecorder", u"Stops the console set recorder.",
                                       ConsolePlainHandler::BindFunction(&StopConsoleSetRecorderCommand));
ConsoleCommandHandle g_startReadRecorder(u"config.StartReadRecorder",
                                         u"Starts recording every configuration value and section read.",
                                         ConsolePlainHandler::BindFunction(&StartConfigReadRecorderCommand));
ConsoleCommandHandle g_stopReadRecorder(u"config.StopReadRecorder", u"Stops the configuration read recorder.",
                                        ConsolePlainHandler::BindFunction(&StopConfigReadRecorderCommand));
ConsoleCommandHandle g_dumpReadRecorder(u"config.DumpReadRecorder",
                                        u"Writes the recorded configuration reads to ConfigReadLog.txt.",
                                        ConsolePlainHandler::BindFunction(&DumpConfigReadRecorderCommand));
void MemoryUsageCommand(const ConsoleArguments&, LogDevice& output) {
  if (GlobalConfigStore == nullptr) {
    output.PrintLine(u"The configuration store does not exist yet.");
    return;
  }
  GlobalConfigStore->DumpMemoryUsage(output);
}

ConsoleCommandHandle g_memoryUsage(u"config.MemoryUsage",
                                   u"Prints the memory each configuration file takes, largest first.",
                                   ConsoleArgsOutputHandler::BindFunction(&MemoryUsageCommand));
ConsoleCommandHandle g_dumpConfig(u"config.Dump", u"config.Dump [file]: prints the configuration (of one file).",
                                  ConsoleArgsOutputHandler::BindFunction(&DumpConfigCommand));

}  // namespace

// A recorder that other code made is left running. Deleting null does nothing, so this can be
// called when no command started a recorder, and also twice.
void StopCommandStartedRecorders() {
  delete g_commandSetRecorder;
  g_commandSetRecorder = nullptr;
  delete g_commandReadRecorder;
  g_commandReadRecorder = nullptr;
}

// The kind is the starting value, so a section read and a section name read with the same texts
// begin from different hashes.
uint32 StringTripleRecord::Hash() const {
  uint32 hash = static_cast<uint32>(kind);
  hash = MixHashPair(hash, TextHash(first));
  hash = MixHashPair(hash, TextHash(second));
  return MixHashPair(hash, TextHash(third));
}

// Compares the same four members that Hash() mixes, which the set relies on: equal records must
// have equal hashes. A member added to one has to be added to the other.
bool operator==(const StringTripleRecord& a, const StringTripleRecord& b) {
  return a.kind == b.kind && WideString::Equals(a.first, b.first, true) &&
         WideString::Equals(a.second, b.second, true) && WideString::Equals(a.third, b.third, true);
}

ConfigReadRecorder::ConfigReadRecorder() {
  KEEL_CHECK_MSG(activeReadRecorder == nullptr, "one configuration read recorder at a time");
  activeReadRecorder = this;
  // The lists keep the bare this pointer, so the recorder must stay at its address and unbind
  // itself before it goes away.
  ConfigValueReadCallbacks().Add(
      Callback<void(const WideString&, const char16*, const char16*)>::BindRawMethod(this,
                                                                                   &ConfigReadRecorder::OnValueRead));
  ConfigSectionReadCallbacks().Add(
      Callback<void(const WideString&, const char16*)>::BindRawMethod(this, &ConfigReadRecorder::OnSectionRead));
  ConfigSectionNameReadCallbacks().Add(Callback<void(const WideString&, const WideString&)>::BindRawMethod(
      this, &ConfigReadRecorder::OnSectionNameRead));
}

// Unbinding comes first, while the set and its lock still exist. The active pointer can be cleared
// without a comparison because the constructor admits one recorder at a time.
ConfigReadRecorder::~ConfigReadRecorder() {
  ConfigValueReadCallbacks().RemoveAllBoundTo(this);
  ConfigSectionReadCallbacks().RemoveAllBoundTo(this);
  ConfigSectionNameReadCallbacks().RemoveAllBoundTo(this);
  activeReadRecorder = nullptr;
}

// The section and key arrive as plain pointers; the record makes its own strings from them, so it
// does not depend on the caller's text after the call.
void ConfigReadRecorder::OnValueRead(const WideString& fileName, const char16* section, const char16* key) {
  Record(StringTripleRecord{0, fileName, WideString(section), WideString(key)});
}

void ConfigReadRecorder::OnSectionRead(const WideString& fileName, const char16* section) {
  Record(StringTripleRecord{1, fileName, WideString(section), WideString()});
}

void ConfigReadRecorder::OnSectionNameRead(const WideString& fileName, const WideString& sectionName) {
  Record(StringTripleRecord{2, fileName, sectionName, WideString()});
}

// Reads may be reported from several threads, hence the lock. The record is built before the lock
// is taken, which keeps the hold short, and a repeated read adds nothing because the set already
// has an equal record.
void ConfigReadRecorder::Record(StringTripleRecord&& record) {
  ScopedLock hold(recordsLock_);
  records_.Add(std::move(record));
}

// Returns a copy made under the lock, so the caller can walk it while other threads go on
// recording.
HashSet<StringTripleRecord> ConfigReadRecorder::Records() const {
  ScopedLock hold(recordsLock_);
  return records_;
}

ConfigReadRecorder* ActiveConfigReadRecorder() { return activeReadRecorder; }

void DumpConfigReadRecord(const ConfigReadRecorder& recorder) {
  WideString path = UserStateDirectory();
  path.AppendPath(kReadRecordFileName);
  KEEL_LOG(ConfigLog, 4, u"Configuration reads, written to %s:", path.Chars());
  WideString text(u"kind, file, section, key\r\n");
  // The loop runs on a copy, without the recorder's lock, so a configuration read made while
  // logging or saving can still be recorded. Lines follow the order of the set, not the order of
  // the reads.
  const HashSet<StringTripleRecord> records = recorder.Records();
  for (const StringTripleRecord& record : records) {
    WideString line;
    if (record.kind == 0) {
      line.AppendFormatted(u"%s, %s, %s, %s", kKindNames[0], record.first.Chars(), record.second.Chars(),
                           record.third.Chars());
    } else {
      line.AppendFormatted(u"%s, %s, %s", kKindNames[record.kind == 1 ? 1 : 2], record.first.Chars(),
                           record.second.Chars());
    }
    KEEL_LOG(ConfigLog, 4, u"%s", line.Chars());
    text.AppendUnits(line.Chars(), line.Len());
    text.AppendUnits(u"\r\n", 2);
  }
  // A failed write is just logged; the records themselves have already gone to the log line by
  // line.
  if (!SaveTextToFile(text, path.Chars())) {
    KEEL_LOG(ConfigLog, 3, u"The configuration reads could not be written to %s", path.Chars());
  }
}

// A null name prints the count line and then the files of the store. With a name, "Demo" matches a
// key such as /x/Demo.ini, and a name that matches nothing prints nothing.
void DumpIniStore(IniStore& store, LogDevice& output, const char16* fileName) {
  if (fileName == nullptr) {
    output.Printf(u"Configuration store: %d files in %d buckets", store.files.Count(), store.files.BucketCount());
  }
  for (const auto& file : store.files) {
    if (fileName != nullptr && !WideString::Equals(ConfigFileCleanName(file.key), WideString(fileName), true)) {
      continue;
    }
    output.Printf(u"File %s", file.key.Chars());
    for (const auto& named : file.value->sections) {
      output.Printf(u"[%s]", named.key.Chars());
      // Goes through the stored entries one at a time, so a key with several values appears as
      // several lines with the same key.
      for (const auto& entry : named.value.entries) {
        const WideString key = entry.key.ToString();
        output.Printf(u"%s=%s", key.Chars(), entry.value.EffectiveText().Chars());
      }
      output.PrintLine(u"");
    }
  }
}

// Unlike DumpIniStore this groups the output by key and numbers repeated values: a List of 1 and 2
// prints List[0]=1 and List[1]=2, while a single value prints without an index.
void DumpIniDocument(const IniDocument& document, LogDevice& output) {
  output.PrintLine(u"Configuration document:");
  GrowableArray<NameValue> keys;
  GrowableArray<SettingValue> values;
  for (const auto& named : document.sections) {
    output.Printf(u"[%s]", named.key.Chars());
    named.value.GetUniqueKeys(&keys);
    for (const NameValue& key : keys) {
      // The array is reused from key to key; clearing it keeps the previous key's values out of
      // this key's count and numbering.
      values.Clear();
      named.value.MultiFindValues(key, &values, true);
      const WideString keyText = key.ToString();
      for (int32 i = 0; i < values.Count(); ++i) {
        const WideString escaped = WideString::ReplaceFromTable(values[i].EffectiveText());
        if (values.Count() == 1) {
          output.Printf(u"%s=%s", keyText.Chars(), escaped.Chars());
        } else {
          output.Printf(u"%s[%d]=%s", keyText.Chars(), i, escaped.Chars());
        }
      }
    }
    output.PrintLine(u"");
  }
}

}  // namespace keel
