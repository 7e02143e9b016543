#include "keel/diagnostics/crashinfo/crash_info_ended_runs.h"

#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/containers/sorting.h"
#include "keel/diagnostics/crashinfo/crash_info_follow_up.h"
#include "keel/diagnostics/crashinfo/crash_info_report.h"
#include "keel/diagnostics/crashinfo/crash_info_shared_record.h"
#include "keel/files/file_service.h"
#include "keel/platform/main_settings_reader.h"
#include "keel/platform/platform_information.h"
#include "keel/platform/private_files.h"
#include "keel/platform/user_directories.h"
#include "keel/strings/string_format.h"

namespace keel {
namespace {

constexpr const char16* kNumberedPrefix = u"crashinfo-";
constexpr const char16* kRecordSuffix = u".rec";
constexpr const char16* kReportSuffix = u".xml";
constexpr const char16* kFullReportPrefix = u"crash-";

// The digits at [at, end) as a number of at most 10 digits that fits 32 bits.
bool DigitsValue(const char16* at, const char16* end, uint32* number) {
  if (end - at < 1 || end - at > 10) return false;
  uint64 value = 0;
  for (; at < end; ++at) {
    if (*at < u'0' || *at > u'9') return false;
    value = value * 10 + static_cast<uint64>(*at - u'0');
  }
  if (value > 0xffffffffu) return false;
  *number = static_cast<uint32>(value);
  return true;
}

// The number of a name <prefix><digits><suffix>, spelt exactly so, and with aside given also
// of <prefix><digits>-<digits><suffix>, whose second number goes to aside (0 for the first
// form); false for any other name.
bool NumberedName(const WideString& name, const char16* prefix, const char16* suffix, uint32* number,
                  uint32* aside = nullptr) {
  const WideString before(prefix);
  const WideString after(suffix);
  const int32 middle = name.Len() - before.Len() - after.Len();
  if (middle < 1 || !name.StartsWith(before, CaseMode::Sensitive) || !name.EndsWith(after, CaseMode::Sensitive)) {
    return false;
  }
  const char16* begin = name.Chars() + before.Len();
  const char16* end = begin + middle;
  const char16* dash = begin;
  while (dash < end && *dash != u'-') ++dash;
  if (dash == end) {
    if (aside != nullptr) *aside = 0;
    return DigitsValue(begin, end, number);
  }
  uint32 index = 0;
  if (aside == nullptr || !DigitsValue(begin, dash, number) || !DigitsValue(dash + 1, end, &index) || index == 0) {
    return false;
  }
  *aside = index;
  return true;
}

GrowableArray<WideString> NamesMatching(const WideString& directory, const char16* prefix,
                                        const char16* suffix) {
  const WideString pattern = StringFormat(u"%s%s*%s", directory.Chars(), prefix, suffix);
  GrowableArray<WideString> names;
  FileService::Get()->FindFiles(&names, pattern.Chars(), true, false);
  return names;
}

struct OldReport {
  WideString path;
  int64 modified;
};

// Moved aside files are numbered from 1; a start that finds this many taken leaves its own
// names as they are rather than look further.
constexpr uint32 kMaxAsideIndex = 10000;

}  // namespace

bool MoveAsideFilesOfEndedRunOfNumber(uint32 number) {
  // Once this run has gathered its information or made its record, the files are its own.
  if (CrashInfoInitialized() != 0 || GetCrashInfoSharedRecord() != nullptr) return false;
  const WideString record = BuildSharedRecordPath(number);
  const WideString report = BuildRuntimeReportPath(number);
  const bool hasRecord = !record.IsEmpty() && PrivateFileExists(record.Chars());
  const bool hasReport = !report.IsEmpty() && PrivateFileExists(report.Chars());
  if (!hasRecord && !hasReport) return false;
  for (uint32 index = 1; index <= kMaxAsideIndex; ++index) {
    const WideString recordAside = BuildSharedRecordPath(number, index);
    const WideString reportAside = BuildRuntimeReportPath(number, index);
    // Free for both whichever are moved: a moved record's report is rebuilt under its index.
    if (PrivateFileExists(recordAside.Chars()) || PrivateFileExists(reportAside.Chars())) continue;
    const bool movedRecord = hasRecord && MovePrivateFile(record.Chars(), recordAside.Chars());
    const bool movedReport = hasReport && MovePrivateFile(report.Chars(), reportAside.Chars());
    if (movedRecord || movedReport) {
      KEEL_LOG(CrashInfoLog, kLogLevelLog,
               u"An earlier run of process %u ended without its clean exit; its files are moved aside: %s",
               number, (movedRecord ? recordAside : reportAside).Chars());
    }
    if (movedRecord == hasRecord && movedReport == hasReport) return true;
    break;
  }
  KEEL_LOG(CrashInfoLog, kLogLevelWarning,
           u"The crash files an earlier run of process %u left cannot be moved aside; this run's replace them.", number);
  return false;
}

int32 RestoreRecordsOfEndedRuns(EndedRunLogLocator locateLog) {
  const WideString directory = UserRuntimeDirectory();
  int32 rebuilt = 0;
  for (const WideString& name : NamesMatching(directory, kNumberedPrefix, kRecordSuffix)) {
    uint32 number = 0;
    uint32 aside = 0;
    if (!NumberedName(name, kNumberedPrefix, kRecordSuffix, &number, &aside) ||
        (aside == 0 && ProcessExists(number))) {
      continue;
    }
    const WideString path = StringFormat(u"%s%s", directory.Chars(), name.Chars());
    RecordFileRestore restore;
    restore.locateLog = locateLog;
    restore.asideIndex = aside;
    if (RestoreCrashInfoFromRecordFile(path.Chars(), &restore)) {
      ++rebuilt;
      KEEL_LOG(CrashInfoLog, kLogLevelLog,
               u"The run of process %u ended without its clean exit; its crash report: %s",
               number, restore.reportPath.Chars());
    } else if (restore.reportUnwritten) {
      // The record is the only copy of that run's tables, names and figures: a later start
      // tries again.
      KEEL_LOG(CrashInfoLog, kLogLevelWarning,
               u"The crash report of the record %s cannot be written; the record is kept.",
               path.Chars());
      continue;
    } else {
      KEEL_LOG(CrashInfoLog, kLogLevelWarning, u"The crash record %s is removed unread: %s",
               path.Chars(), restore.message.Chars());
    }
    RemovePrivateFile(path.Chars());
  }
  return rebuilt;
}

int32 PurgeOldCrashReports() {
  double kept = kDefaultKeptCrashReports;
  if (MainSettingsReader* reader = GetMainSettingsReader()) {
    reader->GetDouble(kCrashInfoSection, kCrashInfoKeepReportsKey, &kept);
  }
  if (!(kept >= 1)) return 0;
  const WideString directory = CrashInfoReportDirectory();
  if (directory.IsEmpty()) return 0;
  FileService& files = *FileService::Get();
  GrowableArray<OldReport> reports;
  auto add = [&](const WideString& name) {
    OldReport report{StringFormat(u"%s%s", directory.Chars(), name.Chars()), 0};
    report.modified = files.ModifiedTime(report.path.Chars());
    reports.Add(std::move(report));
  };
  for (const WideString& name : NamesMatching(directory, kFullReportPrefix, kReportSuffix)) {
    // The pattern ignores case; the reports are spelt exactly so.
    if (name.StartsWith(WideString(kFullReportPrefix), CaseMode::Sensitive) &&
        name.EndsWith(WideString(kReportSuffix), CaseMode::Sensitive)) {
      add(name);
    }
  }
  for (const WideString& name : NamesMatching(directory, kNumberedPrefix, kReportSuffix)) {
    uint32 number = 0;
    uint32 aside = 0;
    // The report of a running process is that run's live one; one moved aside never is.
    if (NumberedName(name, kNumberedPrefix, kReportSuffix, &number, &aside) && (aside != 0 || !ProcessExists(number))) {
      add(name);
    }
  }
  const int64 keep = kept < 0x7fffffff ? static_cast<int64>(kept) : 0x7fffffff;
  if (reports.Count() <= keep) return 0;
  IntroSort(reports.Data(), reports.Count(), [](const OldReport& a, const OldReport& b) {
    return a.modified > b.modified;  // the newest first
  });
  int32 removed = 0;
  for (int32 i = static_cast<int32>(keep); i < reports.Count(); ++i) {
    if (RemovePrivateFile(reports[i].path.Chars())) {
      ++removed;
      KEEL_LOG(CrashInfoLog, kLogLevelLog, u"Removed the old crash report %s.",
               reports[i].path.Chars());
    }
  }
  return removed;
}

}  // namespace keel
