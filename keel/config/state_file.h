// The binary state file: one StateFileRecord kept in a small file of its own, accepted on
// loading only when its header name is the one the caller expects.
#pragma once

#include "keel/config/state_file_entries.h"
#include "keel/containers/growable_array.h"
#include "keel/strings/wide_string.h"

namespace keel {

struct StateFileRecord {
  WideString headerName;  // whom the file belongs to
  WideString secondText;
  GrowableArray<StateFileEntry> entries;
  GrowableArray<WideString> names;
};

inline constexpr const char16* kStateFileName = u"StateFile.data";

// The file is <baseDirectory>/<subject>/StateFile.data; an empty baseDirectory is the user's
// state directory. A subject that is absolute or names ".." is refused (false), so that the
// file stays inside the base directory.
//
// Loads the file with the stream's size limits on. False, with out untouched, for a missing,
// empty, unreadable or damaged file; false, with out filled, when the header name differs from
// expectedName (compared without ASCII case).
bool LoadStateFile(WideString baseDirectory, WideString subject, const WideString& expectedName,
                   StateFileRecord* out);
// The reading step of LoadStateFile on bytes already loaded (a stream with size limits, byte
// swapped when swapBytes): the same results.
bool LoadStateFileFromBytes(const uint8* data, int64 size, bool swapBytes, const WideString& expectedName,
                            StateFileRecord* out);
// Saves the record through a temporary file renamed over the old one, so a failed save keeps
// the old file. False, with an error logged, when it fails.
bool SaveStateFile(WideString baseDirectory, WideString subject, const StateFileRecord& record);

// The record's stream form, both directions (the stream's loading flag chooses).
void SerializeStateFileRecord(SerialStream& stream, StateFileRecord& record);

}  // namespace keel
