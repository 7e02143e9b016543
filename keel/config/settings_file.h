// One value or one section of a small settings file, <user config dir><subDirectory>/
// SettingsValues.ini, read and written on every call without the configuration store.
#pragma once

#include "keel/strings/wide_string.h"

namespace keel {

inline constexpr const char16* kSettingsFileName = u"SettingsValues.ini";

// subDirectory, section and key must not be empty (a checked error). A sub-directory that is
// absolute or names ".." is refused (false): the file stays inside the configuration directory.
// A missing file reads as an empty one; a file that exists but cannot be read (no permission,
// an error of the disk, too large) is left as it is, and every operation on it answers false.
//
// Removes the section and writes the file; false when there was none.
bool SettingsFileRemoveSection(const WideString& subDirectory, const WideString& section);
// Removes every value of the key and writes the file; true when exactly one went and the
// write succeeded. False, without writing, when the section is missing.
bool SettingsFileRemoveKey(const WideString& subDirectory, const WideString& section, const WideString& key);
// The key's most recent value into out; false (out unchanged) when it is missing.
bool SettingsFileGetValue(const WideString& subDirectory, const WideString& section, const WideString& key,
                          WideString* out);
// Sets the key's most recent value (added when missing) and writes the file.
bool SettingsFileSetValue(const WideString& subDirectory, const WideString& section, const WideString& key,
                          const WideString& value);

}  // namespace keel
