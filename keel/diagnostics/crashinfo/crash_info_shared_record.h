// The crash-information shared record: the properties, the runtime state, the name list and
// both key-value tables copied as plain bytes into fixed places of a record that outlives the
// process (a file mapped shared), and rebuilt from such a record by a later run.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/growable_array.h"
#include "keel/diagnostics/crashinfo/crash_info_properties.h"
#include "keel/strings/wide_string.h"

namespace keel {

// The record's layout: every offset and size is a file format.
inline constexpr uint64 kSharedRecordBytes = 79072;
inline constexpr uint64 kSharedRuntimeStateOffset = 37904;
inline constexpr uint64 kSharedPropertiesOffset = 38944;
inline constexpr uint64 kSharedNameCountOffset = 46280;
inline constexpr uint64 kSharedNameTextOffsetOffset = 46284;
inline constexpr uint64 kSharedKeyValuesACountOffset = 46288;
inline constexpr uint64 kSharedKeyValuesAOffsetOffset = 46292;
inline constexpr uint64 kSharedKeyValuesBCountOffset = 46296;
inline constexpr uint64 kSharedKeyValuesBOffsetOffset = 46300;
inline constexpr uint64 kSharedTextAreaOffset = 46304;
inline constexpr int32 kSharedTextAreaUnits = 16384;
static_assert(kSharedTextAreaOffset + kSharedTextAreaUnits * 2 == kSharedRecordBytes);

// The separators between list entries and between a key and its value. Inside names, keys and
// values they are written as spaces, so they always separate.
extern const char16* CrashInfoListSeparator;
extern const char16* CrashInfoPairSeparator;

// What the record of another run holds, rebuilt beside this run's own records: a restore never
// touches the live properties, list, tables, record or report.
struct RestoredCrashInfo {
  CrashInfoProperties properties{};
  CrashInfoRuntimeState runtimeState{};
  GrowableArray<WideString> names;
  CrashInfoKeyValueTable keyValuesA;
  CrashInfoKeyValueTable keyValuesB;
};

// Writes the record's fields: properties, runtime state, counts, offsets and the text area.
void CopyCrashInfoToSharedRecord(void* sharedRecord);
// Rebuilds a record's parts into out, which starts empty: the properties and the runtime state
// (null: zeros) with every text field terminated at its last unit, the name list and the tables
// (each text may be null).
void RestoreCrashInfoFromSharedRecord(const void* properties, const void* runtimeState,
                                      const char16* namesText, const char16* keyValuesAText,
                                      const char16* keyValuesBText, RestoredCrashInfo* out);
// The report of a restored run: its runtime report, with its tables and names as its full
// report would have held them.
void BuildRestoredReportText(const RestoredCrashInfo& restored, WideString& text);

// The record the refreshes copy into (null: none), kept by the host.
void SetCrashInfoSharedRecord(void* sharedRecord);
void* GetCrashInfoSharedRecord();
// Copies into the installed record, when there is one (under CrashInfoLock).
void CopyCrashInfoToInstalledRecord();
// Copies only the figures that change all the time (the seconds since start, the memory
// figures and the last failed allocation) into the record's properties: plain stores, no lock
// taken, nothing allocated, so that the out-of-memory end can make them too.
void CopyCrashInfoFiguresToSharedRecord(void* sharedRecord);

// $XDG_RUNTIME_DIR/keel/crashinfo-<number>.rec; with asideIndex above 0
// crashinfo-<number>-<asideIndex>.rec, the record of an ended run that a later run of the
// same number moved aside.
WideString BuildSharedRecordPath(uint32 number, uint32 asideIndex = 0);
// Creates this run's record file, maps it and installs it; false when that fails.
bool CreateCrashInfoRecordFile();
// Uninstalls, unmaps and removes this run's record file (at a clean exit).
void RemoveCrashInfoRecordFile();
// Reads the record file into a copy of its own (a pipe or a device is refused at once, a file
// cut shorter while it is read is refused), checks its size, offsets and texts, and writes the
// report of the run that wrote it, rebuilt from it, as that run's runtime report
// (BuildRuntimeReportPath of its number; the path goes to reportPath when given). False, with a
// line in message, for a record that cannot be read, does not hold a sound record, holds this
// run's own number or that of a process that runs (its report is that run's live one), or a
// report that cannot be written.
bool RestoreCrashInfoFromRecordFile(const char16* path, WideString* message,
                                    WideString* reportPath = nullptr);

// Where the log file of an ended run is now, for the report rebuilt from its record: given the
// path the record names and the run's session text, the path to name instead (the same path
// when the file was not moved), or an empty text when that run's log is no longer known.
using EndedRunLogLocator = WideString (*)(const WideString& recordedPath,
                                          const WideString& session);

// RestoreCrashInfoFromRecordFile with what a start needs to know to decide about the record.
struct RecordFileRestore {
  // Given: null names the log path the record holds.
  EndedRunLogLocator locateLog = nullptr;
  // Given: above 0 for a record that a later run of its number moved aside under this index.
  // Its run has ended whatever its number, and its report goes under the same index.
  uint32 asideIndex = 0;
  // Answers: why it failed; the report written; and whether the record was sound and only its
  // report could not be written (a full disk, a file-size limit), so that it must be kept for a
  // later try. The report is flushed to the disk before the answer is true.
  WideString message;
  WideString reportPath;
  bool reportUnwritten = false;
};
bool RestoreCrashInfoFromRecordFile(const char16* path, RecordFileRestore* restore);
// The checks and the rebuilding on a record in memory (kSharedRecordBytes bytes, copied before
// it is checked), into out; nothing is written.
bool RestoreCrashInfoFromRecordBytes(const void* record, RestoredCrashInfo* out,
                                     WideString* message);

}  // namespace keel
