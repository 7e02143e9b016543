// The crash-information shared record: the properties, the runtime state, the name list and
// both key-value tables copied as plain bytes into fixed places of a record that outlives the
// process (a file mapped shared), and rebuilt from such a record by a later run.
#pragma once

#include "keel/base/types.h"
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

// Writes this Part of the record: properties, runtime state, counts, offsets and the text area.
void CopyCrashInfoToSharedRecord(void* sharedRecord);
// Rebuilds the properties (every text field terminated at its last unit), the name list and
// the tables from a record's parts (each text may be null), then refreshes.
void RestoreCrashInfoFromSharedRecord(const void* properties, const char16* namesText,
                                      const char16* keyValuesAText, const char16* keyValuesBText);

// The record the refreshes copy into (null: none), kept by the host.
void SetCrashInfoSharedRecord(void* sharedRecord);
void* GetCrashInfoSharedRecord();
// Copies into the installed record, when there is one (under CrashInfoLock).
void CopyCrashInfoToInstalledRecord();

// $XDG_RUNTIME_DIR/keel/crashinfo-<number>.rec
WideString BuildSharedRecordPath(uint32 number);
// Creates this run's record file, maps it and installs it; false when that fails.
bool CreateCrashInfoRecordFile();
// Uninstalls, unmaps and removes this run's record file (at a clean exit).
void RemoveCrashInfoRecordFile();
// Reads the record file into a copy of its own (a pipe or a device is refused at once, a file
// cut shorter while it is read is refused), checks its size, offsets and texts, restores it and
// so rewrites the runtime report of the run that wrote it. False, with a line in message, for
// a record that cannot be read or does not hold a sound record.
bool RestoreCrashInfoFromRecordFile(const char16* path, WideString* message);
// The same on a record in memory (kSharedRecordBytes bytes), copied before it is checked.
bool RestoreCrashInfoFromRecordBytes(const void* record, WideString* message);

}  // namespace keel
