// Where the process keeps its logs, and the log files it opens at start: the log directory
// under the user's state directory, the main log file named after the application, the old
// main logs kept in numbered directories beside it and purged by age, and the log files the
// command line asks for.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/growable_array.h"
#include "keel/diagnostics/log_device.h"
#include "keel/strings/wide_string.h"

namespace keel {

// "$XDG_STATE_HOME/keel/logs/" (with the XDG fallbacks), ending with '/'. Computed on the first
// call and kept; ResetProcessPaths forgets it.
const char16* LogDirectoryPath();
// The main log file: the log directory, the application name ("keel" without one) and ".log",
// at most 255 units.
const char16* ApplicationFilePath();
// Forgets the cached paths, so that the next calls compute them again.
void ResetProcessPaths();

// "<name>-<number>".
WideString FormatNumberedName(const char16* name, int32 number);
// Makes the directory "<log directory><name>-<number>/" with every missing level and writes
// its path to out. False, out untouched, before the command line is set or when the directory
// cannot be made. name must be a plain name: one holding '/' or ".." is refused.
bool MakeNumberedDirectory(const char16* name, int32 number, WideString* out);
// The name of the numbered directories that keep old main logs ("old-1", "old-2", ...).
inline constexpr const char16* kOldLogsName = u"old";
// Moves the main log file of an earlier run into a new numbered old-logs directory (the next
// number after the highest one there). False when there was no such file or it could not be
// moved; out (optional) gets the directory.
bool KeepPreviousMainLog(WideString* out);
// Where the log file of a run that ended without its clean exit is now (the locator of the
// crash records' restore). A later start moved that run's main log into an old-logs directory
// and took the main log's path for its own: the old main log that names the run's session in
// its first lines, else the one this start kept, else none (an empty text). Another path is
// left as it is.
WideString LocateEndedRunLog(const WideString& recordedPath, const WideString& session);
// Removes the old-logs directories of the log directory, with everything in them, that were
// last changed more than the configured number of days ago ("PurgeLogsDays" of the main
// settings file's [Logs] section, 2 without one; fewer than 1 keeps everything). Nothing
// outside the log directory is touched. Returns how many were removed.
int32 PurgeOldLogEntries();

// -LogFiles="<channel>[+<channel>...]=<path>;...": one file device per entry that has an '=',
// taking the lines of the channels named before it; entries without one are skipped. The
// devices are new and not open; the caller owns them.
void ParseLogFileDevicesFromCommandLine(GrowableArray<LogDevice*>* out);

// Opens the main log file (a fresh one, the earlier run's kept as an old log) and the
// command line's log files, and attaches them to the main log output. Failures are logged.
void RegisterStartupLogDevices();
// Detaches and closes them, the main log file last.
void UnregisterStartupLogDevices();
// The main log file's device while it is registered, else null.
LogDevice* MainLogFileDevice();
// Copies the main log file to a file of that name beside it; name must be a plain name.
bool CopyLogFileTo(const char16* name);
// Copies the main log file, under its own name, into the directory (made when missing), such
// as one that gathers the files of a report. False when there is no main log file or the copy
// fails.
bool CopyMainLogTo(const WideString& directory);

}  // namespace keel
