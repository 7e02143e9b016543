// What earlier runs leave in the crash-information directories: the record files of runs that
// ended without their clean exit, turned into reports at start, and the old reports, of which
// only a configured number is kept.
#pragma once

#include "keel/base/types.h"
#include "keel/diagnostics/crashinfo/crash_info_shared_record.h"

namespace keel {

// The main settings key ([CrashInfo] section) of the number of old reports kept.
inline constexpr const char16* kCrashInfoKeepReportsKey = u"KeepOldReports";
inline constexpr int32 kDefaultKeptCrashReports = 10;

// A run ends without its clean exit, and the next start gets the same process number (in a
// container every start does): the record file and the runtime report that run left are at
// this run's own names, where this run's would replace them. Before this run makes either,
// they are moved aside to crashinfo-<number>-<k>.rec and crashinfo-<number>-<k>.xml (k the
// first index at which neither name is taken, whichever of the two are moved), with a line naming them. True when anything was moved. A run
// that has made its record already moves nothing.
bool MoveAsideFilesOfEndedRunOfNumber(uint32 number);

// For each record file crashinfo-<number>.rec of the records' directory whose process no
// longer exists, and each crashinfo-<number>-<k>.rec a start moved aside (whose run has ended
// whatever its number): rebuilds that run's report into the reports' directory (the moved
// record's as crashinfo-<number>-<k>.xml)
// (RestoreCrashInfoFromRecordFile; locateLog, when given, says where that run's log file is
// now), logs one line naming the report, and removes the record once the report is on the
// disk. A record that cannot be restored is removed too, with a line saying why: it never
// could be. A sound record whose report cannot be written (a full disk, a file-size limit) is
// kept, with a line, for a later start. Records of running processes (this one's included) are
// left alone. Returns how many reports were rebuilt.
int32 RestoreRecordsOfEndedRuns(EndedRunLogLocator locateLog = nullptr);

// Keeps the newest old reports of the reports' directory, as many as "KeepOldReports" of the
// main settings file's [CrashInfo] section says (10 without one; fewer than 1 keeps every
// report), and removes the others, one line each. Old reports are the full reports
// crash-<name>.xml, the runtime reports crashinfo-<number>.xml of processes that no longer
// exist and the reports moved aside, crashinfo-<number>-<k>.xml; other files are not touched. Returns how many were removed.
int32 PurgeOldCrashReports();

}  // namespace keel
