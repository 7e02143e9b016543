// What the crash information does once the configuration is ready: the per-session copy of
// the [CrashInfo.Session] section, the configured description and the two runtime flags.
#pragma once

#include "keel/strings/wide_string.h"

namespace keel {

inline constexpr const char16* kCrashInfoSection = u"CrashInfo";
inline constexpr const char16* kCrashInfoSessionSection = u"CrashInfo.Session";
inline constexpr const char16* kCrashInfoDescriptionKey = u"Description";
inline constexpr const char16* kCrashInfoAllowReportsKey = u"AllowReports";
inline constexpr const char16* kCrashInfoUnattendedReportsKey = u"UnattendedReports";
// The file of GlobalIniFileNames the two flags are read from (UserSettings).
inline constexpr int32 kCrashInfoFlagsFileIndex = 4;

// Bound to ConfigReadyCallbacks by the gathering: copies [CrashInfo.Session] of the main
// configuration file into the per-session file, reads the description and the two runtime
// flags, leaves the marker file when reports are not allowed, keeps the description current
// across culture changes and refreshes.
void CopyConfigurationSectionAtStart();

// Reads [CrashInfo] Description of the main configuration file into the description (at most
// 511 units); a missing key leaves it as it is.
void LoadConfiguredDisplayText();

// The per-session file: the reports' directory, the session text and "-session.ini", filled
// into externalText on first use.
WideString GetSessionFilePath();
// The marker left when reports are not allowed: <state directory>crashinfo/reports-off.
WideString ReportsOffMarkerPath();

}  // namespace keel
