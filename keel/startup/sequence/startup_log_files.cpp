/*
 * Decides where the process keeps its logs, opens them at start-up and looks after those of
 * earlier runs. RegisterStartupLogDevices first moves the earlier main log into a numbered
 * directory, then opens a new one at the same path and adds the command line's channel files;
 * UnregisterStartupLogDevices undoes the registration. The directory numbers carry the age order
 * that the search for an ended run's log relies on. Paths are built on first use and cached in
 * globals without a lock, like the device pointers.
 */
#include "keel/startup/sequence/startup_log_files.h"

#include <memory>
#include <string>

#include "keel/base/date_time.h"
#include "keel/base/local_time.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/base/name_value.h"
#include "keel/base/text_conversion.h"
#include "keel/base/text_functions.h"
#include "keel/base/text_to_number.h"
#include "keel/config/application_name.h"
#include "keel/containers/sorting.h"
#include "keel/diagnostics/command_line.h"
#include "keel/diagnostics/main_log_output.h"
#include "keel/files/file_service.h"
#include "keel/files/simple_file_log_device.h"
#include "keel/platform/command_line_switches.h"
#include "keel/platform/file_path.h"
#include "keel/platform/main_settings_reader.h"
#include "keel/platform/user_directories.h"
#include "keel/strings/serial_stream.h"
#include "keel/strings/string_format.h"

namespace keel {
namespace {

constexpr const char16* kLogsSubdirectory = u"logs/";
constexpr const char16* kLogsSection = u"Logs";
constexpr const char16* kPurgeDaysKey = u"PurgeLogsDays";
constexpr int32 kDefaultPurgeDays = 2;
constexpr const char16* kLogFileSuffix = u".log";
constexpr const char16* kDefaultApplicationName = u"keel";
constexpr const char16* kNumberedNameFormat = u"%s-%d";
constexpr const char16* kLogFilesSwitch = u"LogFiles";
constexpr const char16* kEntryDelimiter = u";";
constexpr const char16* kChannelDelimiter = u"+";
constexpr int32 kApplicationFileUnits = 256;

// Set up and read on the main thread during start-up, as the rest of the process paths.
WideString g_logDirectory;
char16 g_applicationFile[kApplicationFileUnits] = {};

// A file device that takes only the lines of its channels.
class ChannelFileLogDevice final : public LogDevice {
 public:
  explicit ChannelFileLogDevice(const char16* fileName) : file_(fileName, 0, 0, true) {}
  void AddChannel(const WideString& name) { channels_.Add(NameValue::FromText(name.Chars())); }
  bool Open() { return file_.OpenFile(false); }
  const char16* FileName() const { return file_.FileName(); }
  int32 ChannelCount() const { return channels_.Count(); }
  // Lines without a channel are dropped. The return after the first match keeps a channel that was
  // listed twice from writing its lines twice.
  void Emit(const char16* text, LogLevel level, const NameValue* channelName) override {
    if (channelName == nullptr) return;
    for (const NameValue& channel : channels_) {
      if (channel == *channelName) {
        file_.Emit(text, level, channelName);
        return;
      }
    }
  }
  void Flush() override { file_.Flush(); }

 private:
  SimpleFileLogDevice file_;
  GrowableArray<NameValue> channels_;
};

SimpleFileLogDevice* g_mainLogFile = nullptr;
// Where this start moved the earlier run's main log, or empty.
WideString g_keptMainLog;
// Holds the command-line devices that opened. They are owned here and deleted by
// UnregisterStartupLogDevices.
GrowableArray<LogDevice*> g_commandLineDevices;

// A name that stays in its directory.
bool IsPlainName(const char16* name) {
  if (name == nullptr || name[0] == 0) return false;
  for (const char16* c = name; *c != 0; ++c) {
    // Both kinds of slash are refused, so a name cannot lead into another directory; the names .
    // and .. are refused below for the same reason.
    if (*c == u'/' || *c == u'\\') return false;
  }
  return TextCompare(name, u".") != 0 && TextCompare(name, u"..") != 0;
}

// Copies the main log file, its lines so far written out, over target (made with its
// directory); the log goes on being written meanwhile.
bool CopyMainLogFile(const WideString& target) {
  FileService& files = *FileService::Get();
  const char16* mainLog = ApplicationFilePath();
  if (!files.HasFile(mainLog)) return false;
  // Lines still buffered in the device would be absent from the copy, so they are written out
  // first.
  if (g_mainLogFile != nullptr) g_mainLogFile->Flush();
  return files.Copy(target.Chars(), mainLog, true, false, false, nullptr, kReadShareWrite,
                    kWriteShareRead) == CopyResult::kDone;
}

const char16* ApplicationNameOrDefault() {
  return ApplicationName[0] != 0 ? ApplicationName : kDefaultApplicationName;
}

// The number of an old-logs directory name ("old-12" gives 12), or 0.
int32 OldLogsNumber(const WideString& name) {
  const WideString prefix = StringFormat(u"%s-", kOldLogsName);
  // A name that is only the prefix has no number and gives 0. The digit check below also turns
  // away names such as old-1b, so 0 serves callers as the mark of a foreign directory.
  if (!name.StartsWith(prefix, CaseMode::Sensitive) || name.Len() == prefix.Len()) return 0;
  for (int32 i = prefix.Len(); i < name.Len(); ++i) {
    if (name.Chars()[i] < u'0' || name.Chars()[i] > u'9') return 0;
  }
  return TextToInt32(name.Chars() + prefix.Len());
}

WideString OldMainLogPath(const WideString& directory) {
  return StringFormat(u"%s%s%s", directory.Chars(), ApplicationNameOrDefault(), kLogFileSuffix);
}

// Whether the first bytes of the log hold the line of the crash information that names the
// session ("... session <text>, process ..."): the run that wrote it is that session's.
bool LogNamesSession(const WideString& path, const WideString& session) {
  // Only the first 64 KiB are searched, which bounds the cost for each kept log however large it
  // is.
  constexpr int64 kHeadBytes = 64 * 1024;
  std::unique_ptr<SerialStream> reader(FileService::Get()->OpenReader(path.Chars(), 0));
  if (reader == nullptr) return false;
  const int64 size = reader->TotalSize();
  const int64 count = size < kHeadBytes ? size : kHeadBytes;
  if (count <= 0) return false;
  std::string head(static_cast<size_t>(count), '\0');
  reader->Serialize(head.data(), count);
  if (reader->HasError()) return false;
  // The comma is part of the searched text, so session A1 does not match a log that names session
  // A12.
  const WideString needle = StringFormat(u"session %s,", session.Chars());
  // One UTF-16 unit needs at most three bytes in UTF-8, and a surrogate pair needs four for its
  // two units. A needle of 10 units therefore gets 31 bytes, one of them spare.
  std::string bytes(static_cast<size_t>(needle.Len()) * 3 + 1, '\0');
  char8* cursor = reinterpret_cast<char8*>(bytes.data());
  const int32 written =
      Utf16ToUtf8(&cursor, static_cast<int32>(bytes.size()), needle.Chars(), needle.Len());
  if (written <= 0) return false;
  bytes.resize(static_cast<size_t>(written));
  return head.find(bytes) != std::string::npos;
}

GrowableArray<WideString> OldLogsDirectories() {
  GrowableArray<WideString> names;
  const WideString pattern = StringFormat(u"%s%s-*", LogDirectoryPath(), kOldLogsName);
  FileService::Get()->FindFiles(&names, pattern.Chars(), false, true);
  GrowableArray<WideString> numbered;
  for (const WideString& name : names) {
    // The pattern also finds names with something other than a number after the dash; these are
    // left out here, so purging does not touch them.
    if (OldLogsNumber(name) > 0) numbered.Add(name);
  }
  return numbered;
}

}  // namespace

const char16* LogDirectoryPath() {
  // Built once and kept until ResetProcessPaths. The returned pointer is into the global string,
  // so it must not be held across a reset.
  if (g_logDirectory.IsEmpty()) {
    g_logDirectory = StringFormat(u"%s%s", UserStateDirectory().Chars(), kLogsSubdirectory);
  }
  return g_logDirectory.Chars();
}

const char16* ApplicationFilePath() {
  if (g_applicationFile[0] == 0) {
    const WideString path =
        StringFormat(u"%s%s%s", LogDirectoryPath(), ApplicationNameOrDefault(), kLogFileSuffix);
    // The buffer holds 255 units and the closing zero, which is set explicitly on the next line.
    TextCopyN(g_applicationFile, path.Chars(), kApplicationFileUnits - 1);
    g_applicationFile[kApplicationFileUnits - 1] = 0;
  }
  return g_applicationFile;
}

// Both caches go together, because the file path is built from the directory and would otherwise
// keep the old one.
void ResetProcessPaths() {
  g_logDirectory.Reset(0);
  g_applicationFile[0] = 0;
}

WideString FormatNumberedName(const char16* name, int32 number) {
  return StringFormat(kNumberedNameFormat, name, number);
}

bool MakeNumberedDirectory(const char16* name, int32 number, WideString* out) {
  // The name must stay within the log directory, and the command line must already be set. On
  // failure out is left untouched.
  if (!IsPlainName(name) || !CommandLineIsSet()) return false;
  const WideString path =
      StringFormat(u"%s%s/", LogDirectoryPath(), FormatNumberedName(name, number).Chars());
  if (!FileService::Get()->MakeDirectory(path.Chars(), true)) return false;
  *out = path;
  return true;
}

bool KeepPreviousMainLog(WideString* out) {
  FileService& files = *FileService::Get();
  const char16* mainLog = ApplicationFilePath();
  if (!files.HasFile(mainLog)) return false;
  // The new number is one above the highest, and gaps are not filled: with old-1 and old-3 present
  // the next is old-4. A higher number thus means a later log among those present. With none
  // present the first is 1.
  int32 highest = 0;
  for (const WideString& name : OldLogsDirectories()) {
    const int32 number = OldLogsNumber(name);
    if (number > highest) highest = number;
  }
  WideString directory;
  // The limit is tested first, so highest + 1 is not evaluated when it would overflow.
  if (highest == 0x7fffffff || !MakeNumberedDirectory(kOldLogsName, highest + 1, &directory)) {
    KEEL_LOG(FileLog, kLogLevelWarning, u"No directory for the old main log %s.", mainLog);
    return false;
  }
  const WideString target = OldMainLogPath(directory);
  if (!files.Move(target.Chars(), mainLog, true, false, false, true)) {
    KEEL_LOG(FileLog, kLogLevelWarning, u"The old main log %s could not be kept.", mainLog);
    return false;
  }
  if (out != nullptr) *out = directory;
  return true;
}

WideString LocateEndedRunLog(const WideString& recordedPath, const WideString& session) {
  // Only a log at this run's own main log path was moved away by the start. Another recorded path
  // still stands as it was written and is returned unchanged.
  if (!WideString::Equals(recordedPath, WideString(ApplicationFilePath()), false)) {
    return recordedPath;
  }
  // Newest first: the run that crashed last wrote the log kept last.
  GrowableArray<int32> numbers;
  for (const WideString& name : OldLogsDirectories()) numbers.Add(OldLogsNumber(name));
  // Sorted as numbers, since as text old-10 would come before old-9.
  IntroSort(numbers.Data(), numbers.Count(), [](int32 a, int32 b) { return a > b; });
  if (!session.IsEmpty()) {
    for (const int32 number : numbers) {
      const WideString path = OldMainLogPath(StringFormat(
          u"%s%s/", LogDirectoryPath(), FormatNumberedName(kOldLogsName, number).Chars()));
      if (LogNamesSession(path, session)) return path;
    }
  }
  // With no session text, or no log that names it, the answer is the log this start moved, which
  // is empty if there was none.
  return g_keptMainLog;
}

int32 PurgeOldLogEntries() {
  double days = kDefaultPurgeDays;
  if (MainSettingsReader* reader = GetMainSettingsReader()) {
    reader->GetDouble(kLogsSection, kPurgeDaysKey, &days);
  }
  const int64 wholeDays = days < 0x7fffffff ? static_cast<int64>(days) : 0x7fffffff;
  // The fraction was cut off above, so a setting of 0.5 becomes 0 and turns purging off, as 0 and
  // -1 do, while 1.9 counts as 1.
  if (!(wholeDays >= 1)) return 0;
  FileService& files = *FileService::Get();
  // Both sides in UTC: the stamps of the file layer are.
  const int64 now = UtcDateTimeTicks();
  const int64 limit = wholeDays * kTicksPerDay;
  int32 removed = 0;
  for (const WideString& name : OldLogsDirectories()) {
    const WideString path = StringFormat(u"%s%s", LogDirectoryPath(), name.Chars());
    // The age is that of the directory, not of the log in it. With the default of 2 days, a
    // directory exactly 48 hours old stays and an older one goes.
    const int64 stamp = files.ModifiedTime(path.Chars());
    if (now - stamp <= limit) continue;
    if (files.RemoveDirectory(path.Chars(), false, true)) {
      ++removed;
      KEEL_LOG(FileLog, kLogLevelLog, u"Removed the old logs %s.", path.Chars());
    }
  }
  return removed;
}

// An entry such as Net+File=net.log makes one device that takes the channels Net and File; entries
// are separated by semicolons, and one without a path is skipped. The devices are neither opened
// nor registered here, and the caller owns them.
void ParseLogFileDevicesFromCommandLine(GrowableArray<LogDevice*>* out) {
  WideString value;
  if (!CommandLineSwitchValue(CommandLineGet(), kLogFilesSwitch, &value)) return;
  value.TrimQuotesInPlace();
  GrowableArray<WideString> entries;
  value.SplitToArrayMulti(entries, kEntryDelimiter, true);
  for (WideString& entry : entries) {
    const WideString trimmed = entry.Trim();
    WideString channels;
    WideString path;
    if (!trimmed.SplitAtDelimiter(WideString(u"="), &channels, &path, CaseMode::Sensitive) || path.IsEmpty()) continue;
    auto* device = new ChannelFileLogDevice(path.Chars());
    GrowableArray<WideString> names;
    channels.SplitToArrayMulti(names, kChannelDelimiter, true);
    for (const WideString& name : names) device->AddChannel(name.Trim());
    out->Add(device);
  }
}

void RegisterStartupLogDevices() {
  if (g_mainLogFile != nullptr) return;
  FileService& files = *FileService::Get();
  WideString kept;
  // This must come before the new log is opened, since both use the same path. The kept path is
  // remembered for LocateEndedRunLog.
  g_keptMainLog = KeepPreviousMainLog(&kept) ? OldMainLogPath(kept) : WideString();
  // Needed on a first run, when there was no earlier log and so no numbered directory was made.
  files.MakeDirectory(LogDirectoryPath(), true);
  auto* mainLog = new SimpleFileLogDevice(ApplicationFilePath(), 0, 0, true);
  if (mainLog->OpenFile(false)) {
    g_mainLogFile = mainLog;
    GetMainLogOutput().AddDevice(mainLog);
  } else {
    delete mainLog;
    KEEL_LOG(FileLog, kLogLevelWarning, u"The main log file %s cannot be opened.",
             ApplicationFilePath());
  }
  GrowableArray<LogDevice*> devices;
  ParseLogFileDevicesFromCommandLine(&devices);
  for (LogDevice* device : devices) {
    // The cast holds because ParseLogFileDevicesFromCommandLine creates devices of this type only.
    auto* file = static_cast<ChannelFileLogDevice*>(device);
    if (!file->Open()) {
      KEEL_LOG(FileLog, kLogLevelWarning, u"The log file %s cannot be opened.", file->FileName());
      delete file;
      continue;
    }
    g_commandLineDevices.Add(file);
    GetMainLogOutput().AddDevice(file);
  }
}

void UnregisterStartupLogDevices() {
  for (int32 i = g_commandLineDevices.Count() - 1; i >= 0; --i) {
    // Each device leaves the main output before it is deleted, so that the output keeps no pointer
    // to a freed device.
    GetMainLogOutput().RemoveDevice(g_commandLineDevices[i]);
    delete g_commandLineDevices[i];
  }
  g_commandLineDevices.Clear(0);
  if (g_mainLogFile != nullptr) {
    GetMainLogOutput().RemoveDevice(g_mainLogFile);
    delete g_mainLogFile;
    // Cleared so that a second call does nothing here, MainLogFileDevice returns null, and a later
    // registration can open the log again.
    g_mainLogFile = nullptr;
  }
}

LogDevice* MainLogFileDevice() { return g_mainLogFile; }

bool CopyLogFileTo(const char16* name) {
  if (!IsPlainName(name)) return false;
  return CopyMainLogFile(StringFormat(u"%s%s", LogDirectoryPath(), name));
}

bool CopyMainLogTo(const WideString& directory) {
  if (directory.IsEmpty()) return false;
  WideString target(directory);
  // The copy keeps the main log's file name. Unlike CopyLogFileTo, the target may lie outside the
  // log directory.
  target.AppendPath(PathFileNamePart(ApplicationFilePath()));
  return CopyMainLogFile(target);
}

}  // namespace keel
