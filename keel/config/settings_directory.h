// Where the settings files live and the cached path texts: the settings directory, the base
// directory text ending in a separator, and the path root that joined paths start with.
#pragma once

#include "keel/base/types.h"
#include "keel/strings/wide_string.h"

namespace keel {

// The user's configuration directory ($XDG_CONFIG_HOME/keel/, ending with '/'), worked out
// on the first call. Settings persist there across logins, unlike the runtime directory.
const char16* SettingsDirectoryPath();
// Whether the file name (joined to the settings directory) exists.
bool SettingsFileExists(const WideString& name);
// The whole text of that file, or an empty text when it cannot be read.
WideString LoadSettingsFileText(const WideString& name);

// The base directory followed by one '/', worked out on the first call.
const char16* BaseDirectoryText();

// The text joined paths start with: the override when one is set, else the user's state
// directory joined with ApplicationName (the state directory itself for an empty name). It is
// worked out again once the configuration store becomes ready, and after the override changes.
// A text handed out stays valid for the whole process: a new text is made in a new string.
const char16* CachedPathRootText();
// An empty text removes the override.
void SetPathRootOverride(const WideString& path);

}  // namespace keel
