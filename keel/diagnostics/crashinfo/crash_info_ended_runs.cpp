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

// The number of a name <prefix><digits><suffix>, spelt exactly so; false for any other name.
bool NumberedName(const WideString& name, const char16* prefix, const char16* suffix,
                  uint32* number) {
  const WideString before(prefix);
  const WideString after(suffix);
  const int32 digits = name.Len() - before.Len() - after.Len();
  if (digits < 1 || digits > 10 || !name.StartsWith(before, CaseMode::Sensitive) ||
      !name.EndsWith(after, CaseMode::Sensitive)) {
    return false;
  }
  uint64 value = 0;
  for (int32 i = before.Len(); i < before.Len() + digits; ++i) {
    const char16 c = name.Chars()[i];
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + static_cast<uint64>(c - u'0');
  }
  if (value > 0xffffffffu) return false;
  *number = static_cast<uint32>(value);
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

}  // namespace

int32 RestoreRecordsOfEndedRuns(EndedRunLogLocator locateLog) {
  const WideString directory = UserRuntimeDirectory();
  int32 rebuilt = 0;
  for (const WideString& name : NamesMatching(directory, kNumberedPrefix, kRecordSuffix)) {
    uint32 number = 0;
    if (!NumberedName(name, kNumberedPrefix, kRecordSuffix, &number) || ProcessExists(number)) {
      continue;
    }
    const WideString path = StringFormat(u"%s%s", directory.Chars(), name.Chars());
    RecordFileRestore restore;
    restore.locateLog = locateLog;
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
    // The report of a running process is that run's live one.
    if (NumberedName(name, kNumberedPrefix, kReportSuffix, &number) && !ProcessExists(number)) {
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
