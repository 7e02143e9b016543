// Filling the process's configuration store at start: from the binary cache named on the
// command line, or by loading the global configuration files through their layer stacks.
#pragma once

#include "keel/base/types.h"
#include "keel/strings/wide_string.h"

namespace keel {

// "-ConfigCache=<file>": the store is read from that cache file instead of the ini files.
inline constexpr const char16* kConfigCacheSwitch = u"ConfigCache";
// The base names of the sixteen global configuration files; index 0 is the main file.
extern const char16* const kGlobalIniBaseNames[16];

// Two start-up flags set by the host: a named application needs its main file; an unattended
// run reports a missing main file as a fatal error instead of a message and exit code 1.
extern uint8 MainFileRequiredFlag;
extern uint8 UnattendedRunFlag;

// Builds GlobalConfigStore and fills it (once, after the command line is set), marks it
// ready and broadcasts ConfigReadyCallbacks.
void InitializeConfigStore();

// At the end of the process: every changed document is written back, and the store and the
// file names of GlobalIniFileNames go.
void ShutdownConfigStore();

// Loads one global configuration file into GlobalConfigStore through its layer stack, under
// the name of its saved copy, which goes into outFileName. A file already held is loaded
// again only with forceReload. True when the document has at least one section.
bool LoadGlobalIniFile(WideString& outFileName, const char16* baseName, const char16* platformName,
                       bool forceReload, const char16* generatedDirectory);

// The library's own default layer (<library config dir>/Base.ini): used when no file of that
// name exists, so the library's defaults hold without any installed file.
const WideString& BuiltInBaseFileName();
const char16* BuiltInBaseFileText();

}  // namespace keel
