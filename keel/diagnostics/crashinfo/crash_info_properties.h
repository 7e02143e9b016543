// The crash-information properties: one plain fixed-size record of numbers and bounded texts
// that describes the process, the record of the run's changing state, the list of names and
// the two key-value tables, with their start-up gathering and their setters.
#pragma once

#include <cstddef>

#include "keel/base/lock.h"
#include "keel/base/types.h"
#include "keel/containers/growable_array.h"
#include "keel/containers/hash_map.h"
#include "keel/platform/platform_information.h"
#include "keel/strings/string_key_rules.h"
#include "keel/strings/wide_string.h"

namespace keel {

// Plain bytes, copied whole into the shared record: the offsets are a file format.
struct CrashInfoProperties {
  uint8 platformFlagA;
  uint8 platformFlagB;
  uint8 platformFlagC;
  uint8 frameworkDistribution;
  uint8 outOfMemory;
  uint8 externalFlag;
  uint8 alignment[2];
  uint32 platformNumber;  // names the runtime report's file
  int32 cultureLcid;
  int32 platformNumberB;
  int32 platformNumberC;
  int32 secondsSinceStart;
  int32 runMode;
  int32 externalNumber;
  int32 outOfMemoryAlignment;
  int64 outOfMemorySize;
  char16 applicationNameText[64];
  char16 stateWordA[64];
  char16 stateWordB[64];
  char16 platformTextA[64];
  char16 buildConfigurationName[64];
  char16 switchValueText[64];
  char16 baseDirectory[256];
  char16 settingsDirectory[256];
  char16 platformTextB[64];
  char16 identityText[64];
  char16 platformTextC[64];
  char16 platformTextD[64];
  char16 platformTextE[64];
  char16 platformTextF[64];
  char16 platformTextG[64];
  char16 platformTextH[64];
  char16 platformTextI[64];
  char16 sessionText[64];
  char16 notifiedTextB[64];
  char16 notifiedTextC[64];
  char16 commandLineText[1024];
  char16 descriptionText[512];
  char16 notifiedTextA[64];
  char16 externalText[256];
  char8 narrowTextA[64];
  char8 narrowTextB[64];
  int64 memoryStats[15];
};

struct CrashInfoRuntimeState {
  uint8 nonInteractiveRun;
  uint8 runtimeFlagB;
  uint8 runtimeFlagC;
  uint8 alignment;
  char16 logFilePath[256];
};

static_assert(sizeof(CrashInfoProperties) == 7336);
static_assert(offsetof(CrashInfoProperties, platformNumber) == 8);
static_assert(offsetof(CrashInfoProperties, cultureLcid) == 12);
static_assert(offsetof(CrashInfoProperties, secondsSinceStart) == 24);
static_assert(offsetof(CrashInfoProperties, externalNumber) == 32);
static_assert(offsetof(CrashInfoProperties, outOfMemorySize) == 40);
static_assert(offsetof(CrashInfoProperties, applicationNameText) == 48);
static_assert(offsetof(CrashInfoProperties, stateWordA) == 176);
static_assert(offsetof(CrashInfoProperties, stateWordB) == 304);
static_assert(offsetof(CrashInfoProperties, platformTextA) == 432);
static_assert(offsetof(CrashInfoProperties, buildConfigurationName) == 560);
static_assert(offsetof(CrashInfoProperties, switchValueText) == 688);
static_assert(offsetof(CrashInfoProperties, baseDirectory) == 816);
static_assert(offsetof(CrashInfoProperties, settingsDirectory) == 1328);
static_assert(offsetof(CrashInfoProperties, platformTextB) == 1840);
static_assert(offsetof(CrashInfoProperties, identityText) == 1968);
static_assert(offsetof(CrashInfoProperties, platformTextC) == 2096);
static_assert(offsetof(CrashInfoProperties, platformTextD) == 2224);
static_assert(offsetof(CrashInfoProperties, platformTextE) == 2352);
static_assert(offsetof(CrashInfoProperties, platformTextF) == 2480);
static_assert(offsetof(CrashInfoProperties, platformTextG) == 2608);
static_assert(offsetof(CrashInfoProperties, platformTextH) == 2736);
static_assert(offsetof(CrashInfoProperties, platformTextI) == 2864);
static_assert(offsetof(CrashInfoProperties, sessionText) == 2992);
static_assert(offsetof(CrashInfoProperties, notifiedTextB) == 3120);
static_assert(offsetof(CrashInfoProperties, notifiedTextC) == 3248);
static_assert(offsetof(CrashInfoProperties, commandLineText) == 3376);
static_assert(offsetof(CrashInfoProperties, descriptionText) == 5424);
static_assert(offsetof(CrashInfoProperties, notifiedTextA) == 6448);
static_assert(offsetof(CrashInfoProperties, externalText) == 6576);
static_assert(offsetof(CrashInfoProperties, narrowTextA) == 7088);
static_assert(offsetof(CrashInfoProperties, narrowTextB) == 7152);
static_assert(offsetof(CrashInfoProperties, memoryStats) == 7216);
static_assert(sizeof(CrashInfoRuntimeState) == 516);
static_assert(offsetof(CrashInfoRuntimeState, logFilePath) == 4);

// The process's records: zero at load, never freed.
CrashInfoProperties& GetCrashInfoProperties();
CrashInfoRuntimeState& GetCrashInfoRuntimeState();

// Serialises every setter, refresh and copy into the shared record. Re-entrant; the fatal
// path only tries it.
Lock& CrashInfoLock();

// The list of names and the two key-value tables (keys without case); read and changed under
// CrashInfoLock.
GrowableArray<WideString>& CrashInfoNameList();
using CrashInfoKeyValueTable = HashMap<WideString, WideString>;
CrashInfoKeyValueTable& CrashInfoKeyValuesA();
CrashInfoKeyValueTable& CrashInfoKeyValuesB();

// Fixed texts of the records.
inline constexpr const char16* kCrashInfoStateWordNormal = u"Normal";
inline constexpr const char16* kCrashInfoStateWordModeA = u"ModeA";
inline constexpr const char16* kCrashInfoStateWordStarting = u"Starting";
inline constexpr const char16* kCrashInfoStateWordRunning = u"Running";
inline constexpr const char16* kCrashInfoStateWordStopping = u"Stopping";
inline constexpr const char8* kCrashInfoBuildTag = "keel-rt";
inline constexpr const char16* kCrashInfoApplicationPrefix = u"App:";
// "-CrashInfoTag=<text>" is recorded as the switch value; "-Server" and "-Tool" give the run
// modes 2 and 1; "-NoCrashInfoReport" keeps the runtime report off.
inline constexpr const char16* kCrashInfoTagSwitch = u"CrashInfoTag";
inline constexpr const char16* kCrashInfoServerSwitch = u"Server";
inline constexpr const char16* kCrashInfoToolSwitch = u"Tool";
inline constexpr const char16* kNoCrashInfoReportSwitch = u"NoCrashInfoReport";

// Copies at most units - 1 units of text (null: empty), pads the rest with zeros and stores a
// zero at units - 1, so the field stays terminated inside itself.
void CrashInfoCopyText(char16* field, int32 units, const char16* text);
// The 8-bit form: at most units - 1 bytes.
void CrashInfoCopyNarrow(char8* field, int32 units, const char8* text);
template <int32 N>
void CrashInfoCopyText(char16 (&field)[N], const char16* text) {
  CrashInfoCopyText(field, N, text);
}

// Fills the records from the platform, the command line, the culture and the build, makes
// the subscriptions that keep them current, sets the runtime-report switch (unless
// -NoCrashInfoReport), writes the runtime report and marks the records gathered. Run once,
// on the starting thread, before the configuration store starts.
void GatherCrashInfoAtStart();
// 1 once gathered.
uint8 CrashInfoInitialized();
void MarkCrashInfoInitialized();

// Bounded copies into the field of that letter (64 units), then a refresh.
void SetNotifiedTextA(const WideString& text);
void SetNotifiedTextB(const WideString& text);
void SetNotifiedTextC(const WideString& text);
// stateWordA from ModeFlagA; stateWordB the running word (false) or the stopping word; then a
// refresh. The gathering subscribes them to ModeFlagChangedCallbacks and RunStoppingCallbacks.
void RefreshStateWordA();
void SetStateWordB(bool flag);
// Recomputes secondsSinceStart; true, so the timed queue keeps it scheduled.
bool RefreshSecondsSinceStart();
// Bounded copy into switchValueText, without a refresh.
void SetSwitchValueText(const WideString& text);
// The externalNumber of the full report, without a refresh.
void SetExternalNumber(int32 number);
WideString GetApplicationNameText();
// Appends a copy; a name that lives inside the list itself is a checked error.
void AddListedName(const WideString& name);

struct CrashIdentityUpdate {
  WideString description;
  WideString applicationText;
  bool setDescription = false;
  bool setApplicationText = false;
  uint8 runtimeFlagBValue = 0;
  bool hasRuntimeFlagB = false;
  uint8 runtimeFlagCValue = 0;
  bool hasRuntimeFlagC = false;
};
void SetCrashIdentity(const CrashIdentityUpdate& update);

// The two key-value tables: an empty value removes the key; a change is logged at level 7
// on CrashInfoLog. Neither writes the runtime report (the tables appear in full reports and
// the shared record only); the shared record is brought up to date.
void SetCrashInfoProperty(const WideString& key, const WideString& value);
void SetCrashInfoPropertySecondary(const WideString& key, const WideString& value);

// Copies the memory figures and the allocator's last failed request into the properties and
// the installed record (plain stores; the main thread does it every frame). The runtime report
// is rewritten only when a text changed since it was last written, at most once a second.
void CrashInfoMemoryRefresh(const PlatformMemoryStatistics& statistics);
// Records the figures of this moment as CrashInfoMemoryRefresh does, into the installed record
// too, then ends the process through the fatal path (its report of kind out-of-memory); code
// goes into the message.
[[noreturn]] void CrashInfoOutOfMemoryExit(int32 code);

// A text naming one report uniquely: <process GUID>-<counter>-<date>-<time>, then
// -<application name> when the program has one; only letters, digits, '.', '-' and '_'
// (anything else becomes '_').
WideString MakeReportNameText();

// The log file the run writes, which the start-up sequence names before the gathering (after
// it, the runtime state takes it at once and the report is refreshed).
void SetCrashInfoLogFilePath(const char16* path);
// Fills the log-file path once, when the start-up sequence has named none: -LogName=<name> in
// the log directory, else -LogFile=<path> alone; a name without the extension .log or .txt
// becomes the application name (or "Run") with ".log".
void InitLogFilePath();
// The path InitLogFilePath settled on (filling it first).
WideString GetLogFilePath();

}  // namespace keel
