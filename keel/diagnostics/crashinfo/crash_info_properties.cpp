/*
 * Holds the process-wide crash-information state, fills it at start and keeps it current. The
 * gathering writes the fields under CrashInfoLock, registers the callbacks that later change
 * single fields, installs the fatal ends and turns the runtime report on. Most later changes take
 * one path: set the field under the lock, leave it, then refresh or copy to the record; a few set
 * the field alone. The out-of-memory exit differs, as it must not wait for the lock. The log file
 * path is kept apart, since it may be chosen before the gathering.
 */
#include "keel/diagnostics/crashinfo/crash_info_properties.h"

#include <atomic>
#include <cstring>

#include "keel/base/local_time.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/base/unique_id.h"
#include "keel/base/wide_format.h"
#include "keel/callbacks/callback.h"
#include "keel/callbacks/callback_list.h"
#include "keel/callbacks/timed_callback_queue.h"
#include "keel/config/application_name.h"
#include "keel/config/ini_store.h"
#include "keel/diagnostics/build_information.h"
#include "keel/diagnostics/command_line.h"
#include "keel/diagnostics/console/console_registry.h"
#include "keel/diagnostics/crashinfo/crash_info_fatal.h"
#include "keel/diagnostics/crashinfo/crash_info_follow_up.h"
#include "keel/diagnostics/crashinfo/crash_info_report.h"
#include "keel/diagnostics/crashinfo/crash_info_shared_record.h"
#include "keel/diagnostics/run_modes.h"
#include "keel/diagnostics/thread_log_context.h"
#include "keel/memory/out_of_memory.h"
#include "keel/platform/base_directory.h"
#include "keel/platform/command_line_switches.h"
#include "keel/platform/run_time_switches.h"
#include "keel/platform/user_directories.h"
#include "keel/selfcheck/self_test_registry.h"
#include "keel/text/culture/culture_manager.h"

namespace keel {
namespace {

// Constant initialization makes both objects usable from the first moment of the process, before
// the constructors of other files' globals have run.
constinit CrashInfoProperties g_properties{};
constinit CrashInfoRuntimeState g_runtimeState{};
std::atomic<uint8> g_initialized{0};
// An empty first unit means that no path has been chosen. It lives outside the runtime state so
// that a path set before the gathering survives until the gathering copies it over.
char16 g_logFilePath[1024];

// What the gathering keeps registered, each by its handle: a gathering again (a process started
// anew after its clean stop) replaces its registrations, so that each runs once, as in the
// first run.
struct GatheringRegistrations {
  UniqueHandle secondsRefresh;
  UniqueHandle consoleLine;
  UniqueHandle selfTestStarted;
  UniqueHandle cultureChanged;
  UniqueHandle modeFlagChanged;
  UniqueHandle runStopping;
  UniqueHandle configReady;
};
GatheringRegistrations g_registrations;

constexpr const char16* kApplicationNameFormat = u"%s";
constexpr const char16* kSessionFormat = u"%s-%s-%s";
constexpr const char16* kSessionPrefix = u"Keel";
constexpr const char16* kReportNameFormat = u"%s-%u-%s";
constexpr const char16* kFixedCultureName = u"en";
constexpr int32 kDefaultLcid = 1033;
constexpr float kSecondsRefreshPeriod = 10.0f;
constexpr const char16* kLogNameSwitch = u"LogName";
constexpr const char16* kLogFileSwitch = u"LogFile";
constexpr const char16* kLogExtensions[2] = {u".log", u".txt"};
constexpr const char16* kDefaultLogName = u"Run";
constexpr const char16* kLogSuffix = u".log";

const char16* ChooseStateWordA() {
  return ModeFlagA() != 0 ? kCrashInfoStateWordModeA : kCrashInfoStateWordNormal;
}

void WidenBuildTag(char16 (&out)[64]) {
  int32 i = 0;
  for (; i < 63 && kCrashInfoBuildTag[i] != 0; ++i) {
    const auto byte = static_cast<uint8>(kCrashInfoBuildTag[i]);
    out[i] = byte < 0x80 ? byte : u'?';
  }
  out[i] = 0;
}

// Letter case is ignored: "run.LOG" passes, while "run.xml" does not and makes InitLogFilePath
// fall back to its default name.
bool HasLogExtension(const WideString& name) {
  for (const char16* extension : kLogExtensions) {
    if (name.EndsWith(extension, CaseMode::Insensitive)) return true;
  }
  return false;
}

// Takes no lock itself: the caller holds it or, when memory has run out, has at least tried. The
// flag is worked out anew from the last failed size on every call, with a size of 0 meaning that
// no allocation has failed.
void RecordMemory(const PlatformMemoryStatistics& statistics) {
  std::memcpy(g_properties.memoryStats, statistics.values, sizeof(g_properties.memoryStats));
  const uint64 size = LastFailedSize();
  g_properties.outOfMemory = size != 0 ? 1 : 0;
  g_properties.outOfMemorySize = static_cast<int64>(size);
  g_properties.outOfMemoryAlignment = static_cast<int32>(LastFailedAlignment());
}

// Shared by both tables. An empty value removes the key, so a table never stores an empty value
// through here. The record is updated after the lock is left, and the runtime report is not
// refreshed.
void SetTableProperty(CrashInfoKeyValueTable& table, const WideString& key, const WideString& value) {
  {
    ScopedLock hold(CrashInfoLock());
    if (value.IsEmpty()) {
      if (CrashInfoLog.Passes(kLogLevelVeryVerbose) && table.Contains(key)) {
        ScopedThreadLogContext context(CrashInfoLog.name, kLogLevelVeryVerbose);
        KEEL_LOG(CrashInfoLog, kLogLevelVeryVerbose, u"Crash property %s removed.", key.Chars());
        CrashInfoLog.BreakIfRequested(kLogLevelVeryVerbose);
      }
      table.Remove(key);
    } else {
      WideString* stored = table.FindOrInsert(key);
      // The old value must be compared before the assignment below replaces it. Setting the same
      // value again logs nothing.
      if (CrashInfoLog.Passes(kLogLevelVeryVerbose) &&
          WideString::CompareTo(*stored, value, true) != 0) {
        ScopedThreadLogContext context(CrashInfoLog.name, kLogLevelVeryVerbose);
        KEEL_LOG(CrashInfoLog, kLogLevelVeryVerbose, u"Crash property %s = %s", key.Chars(),
                 value.Chars());
        CrashInfoLog.BreakIfRequested(kLogLevelVeryVerbose);
      }
      *stored = value;
    }
  }
  CopyCrashInfoToInstalledRecord();
}

// Keeps at most 63 units of the text. The inner block ends the lock before the refresh, so the
// refresh does not run under this hold.
void SetNotified(char16 (&field)[64], const WideString& text) {
  {
    ScopedLock hold(CrashInfoLock());
    CrashInfoCopyText(field, text.Chars());
  }
  CrashInfoRefresh();
}

void OnCultureChanged() {
  CultureManager* manager = CultureManager::Get();
  const CountedRef<Culture> culture = manager->GetTextCulture();
  // Without a text culture the field is emptied, so it does not go on naming the previous one.
  SetNotifiedTextC(culture.IsEmpty() ? WideString() : culture->GetName());
}

int32 GatherCultureLcid() {
  CultureManager* manager = CultureManager::Get();
  if (manager->IsInitialized()) {
    const CountedRef<Culture> culture = manager->GetTextCulture();
    if (!culture.IsEmpty()) return culture->GetLcid();
    // The invariant culture stands in until a text culture is chosen.
    const CountedRef<Culture> invariant = manager->GetInvariantCulture();
    KEEL_CHECK_MSG(!invariant.IsEmpty(), "the culture manager has no current culture");
    return invariant->GetLcid();
  }
  // Before the culture manager is ready the fixed culture is asked for by name, and the constant
  // is the answer when even that one is not found.
  const CountedRef<Culture> fixed = manager->GetCulture(WideString(kFixedCultureName));
  return fixed.IsEmpty() ? kDefaultLcid : fixed->GetLcid();
}

}  // namespace

CrashInfoProperties& GetCrashInfoProperties() { return g_properties; }
CrashInfoRuntimeState& GetCrashInfoRuntimeState() { return g_runtimeState; }

// Allocated once and never deleted, so that a callback or a fatal end during static destruction
// still finds it. The lock must let its holder enter again, because the gathering calls
// InitLogFilePath while holding it.
Lock& CrashInfoLock() {
  static Lock* lock = new Lock();
  return *lock;
}

// Never deleted, for the same reason as the lock. The reference comes without any guard: hold
// CrashInfoLock while using the list, as AddListedName does. The same goes for the two tables
// below.
GrowableArray<WideString>& CrashInfoNameList() {
  static auto* list = new GrowableArray<WideString>();
  return *list;
}

CrashInfoKeyValueTable& CrashInfoKeyValuesA() {
  static auto* table = new CrashInfoKeyValueTable();
  return *table;
}

CrashInfoKeyValueTable& CrashInfoKeyValuesB() {
  static auto* table = new CrashInfoKeyValueTable();
  return *table;
}

// Cuts the text to units - 1 and fills the rest with zeros: "abcdef" into 4 units gives "abc" and
// a zero, and null clears the field. Filling to the end matters because the properties are copied
// as raw bytes into the record, where the tail of a longer earlier text would otherwise remain.
void CrashInfoCopyText(char16* field, int32 units, const char16* text) {
  int32 i = 0;
  if (text != nullptr) {
    for (; i < units - 1 && text[i] != 0; ++i) field[i] = text[i];
  }
  for (; i < units; ++i) field[i] = 0;
}

// The same rule for bytes, so the cut may fall inside a character of several bytes.
void CrashInfoCopyNarrow(char8* field, int32 units, const char8* text) {
  int32 i = 0;
  if (text != nullptr) {
    for (; i < units - 1 && text[i] != 0; ++i) field[i] = text[i];
  }
  for (; i < units; ++i) field[i] = 0;
}

// The acquire pairs with the release in the marking below: a thread that reads 1 also sees what
// the gathering wrote before it.
uint8 CrashInfoInitialized() { return g_initialized.load(std::memory_order_acquire); }
void MarkCrashInfoInitialized() { g_initialized.store(1, std::memory_order_release); }

// The order carries meaning: fields first, then callbacks and fatal hooks, then the report switch,
// the first refresh and finally the mark. It may run again in one process, and the steps below
// replace what an earlier run registered.
void GatherCrashInfoAtStart() {
  {
    ScopedLock hold(CrashInfoLock());
    CrashInfoProperties& p = g_properties;
    p.platformFlagA = PlatformFlagA();
    p.platformFlagB = PlatformFlagB();
    p.platformFlagC = PlatformFlagC();
    p.platformNumber = PlatformNumber();
    {
      char16 name[64] = {};
      if (ApplicationName[0] != 0) {
        WideFormat(name, 64, kApplicationNameFormat, static_cast<const char16*>(ApplicationName));
      }
      CrashInfoCopyText(p.applicationNameText, name);
    }
    // Null empties the three texts, so nothing notified in an earlier run is carried into this
    // one.
    CrashInfoCopyText(p.notifiedTextC, nullptr);
    CrashInfoCopyText(p.notifiedTextA, nullptr);
    CrashInfoCopyText(p.notifiedTextB, nullptr);
    CrashInfoCopyText(p.buildConfigurationName, BuildConfigurationText(GetBuildConfiguration()));
    CrashInfoCopyText(p.platformTextA, PlatformTextA(1).Chars());
    CrashInfoCopyText(p.baseDirectory, GetBaseDirectory().Chars());
    CrashInfoCopyText(p.settingsDirectory, UserConfigDirectory().Chars());
    CrashInfoCopyText(p.platformTextB, PlatformTextB().Chars());
    {
      const UniqueId identity = PlatformProcessIdentity();
      UniqueIdText text{};
      // The text starts out zeroed, so an invalid identity leaves an empty field. A valid one has
      // its letters A to Z lowered, so "3F" is stored as "3f".
      if (identity.IsValid()) {
        UniqueIdToText(identity, &text);
        for (char16& c : text.units) {
          if (c >= u'A' && c <= u'Z') c = static_cast<char16>(c - u'A' + u'a');
        }
      }
      CrashInfoCopyText(p.identityText, text.units);
    }
    {
      WideString first;
      WideString second;
      PlatformTextPair(&first, &second);
      CrashInfoCopyText(p.platformTextC, first.Chars());
      CrashInfoCopyText(p.platformTextD, second.Chars());
    }
    p.platformNumberB = PlatformNumberB();
    p.platformNumberC = PlatformNumberC();
    CrashInfoCopyText(p.platformTextE, PlatformTextE().Chars());
    CrashInfoCopyText(p.platformTextF, PlatformTextF().Chars());
    CrashInfoCopyText(p.platformTextG, PlatformTextG().Chars());
    CrashInfoCopyText(p.platformTextH, PlatformTextH(1).Chars());
    CrashInfoCopyText(p.platformTextI, PlatformTextI().Chars());
    CrashInfoCopyNarrow(p.narrowTextA, 64, kCrashInfoBuildTag);
    CrashInfoCopyNarrow(p.narrowTextB, 64, kCrashInfoBuildTag);

    // Without a command line this whole block is skipped and its fields keep what they held, the
    // state words included.
    if (CommandLineIsSet()) {
      const char16* commandLine = CommandLineGet();
      p.frameworkDistribution = IsFrameworkDistribution() ? 1 : 0;
      CrashInfoCopyText(p.commandLineText, CommandLineGetInitialForReports());
      CrashInfoCopyText(p.stateWordA, ChooseStateWordA());
      CrashInfoCopyText(p.stateWordB, kCrashInfoStateWordStarting);
      // A path set beforehand wins over the switches. InitLogFilePath enters the lock a second
      // time here.
      if (g_logFilePath[0] == 0) InitLogFilePath();
      CrashInfoCopyText(g_runtimeState.logFilePath, g_logFilePath);
      char16 switchValue[64] = {};
      CommandLineSwitchValue(commandLine, kCrashInfoTagSwitch, switchValue, 64);
      CrashInfoCopyText(p.switchValueText, switchValue);
      p.runMode = 0;
      // The server switch is asked first, so a command line with both switches gives 2, not 1;
      // with neither the mode stays 0.
      if (CommandLineHasSwitch(commandLine, kCrashInfoServerSwitch)) {
        p.runMode = 2;
      } else if (CommandLineHasSwitch(commandLine, kCrashInfoToolSwitch)) {
        p.runMode = 1;
      }
      g_runtimeState.nonInteractiveRun = IsNonInteractiveRun() ? 1 : 0;
    }
    {
      char16 tag[64];
      WidenBuildTag(tag);
      // A new id for every gathering, so two runs of one build, or two gatherings in one process,
      // get different session texts.
      UniqueId guid;
      NewUniqueId(&guid);
      UniqueIdText guidText;
      UniqueIdToText(guid, &guidText);
      char16 session[64] = {};
      WideFormat(session, 64, kSessionFormat, kSessionPrefix, static_cast<const char16*>(tag),
                 static_cast<const char16*>(guidText.units));
      CrashInfoCopyText(p.sessionText, session);
    }
    p.cultureLcid = GatherCultureLcid();
  }

  GatheringRegistrations& registered = g_registrations;
  TimedCallbackQueue& timed = CoreTimedCallbackQueue::Get();
  // Handle 0 means nothing is registered yet. The timed queue gets its removal by hand; without it
  // a second gathering would leave two timers running.
  if (registered.secondsRefresh != 0) timed.RemoveByHandle(registered.secondsRefresh);
  registered.secondsRefresh = timed.AddCallback(
      TimedCallback::BindFunction(+[](float) { return RefreshSecondsSinceStart(); }),
      kSecondsRefreshPeriod);
  registered.consoleLine = ReplaceRegisteredCallback(
      ConsoleLineRunCallbacks(), registered.consoleLine,
      Callback<void(const WideString&)>::BindFunction(&SetNotifiedTextA));
  registered.selfTestStarted = ReplaceRegisteredCallback(
      SelfTestStartedCallbacks(), registered.selfTestStarted,
      Callback<void(const WideString&)>::BindFunction(&SetNotifiedTextB));
  registered.cultureChanged =
      ReplaceRegisteredCallback(CultureManager::Get()->CultureChanged(), registered.cultureChanged,
                                Callback<void()>::BindFunction(&OnCultureChanged));
  registered.modeFlagChanged =
      ReplaceRegisteredCallback(ModeFlagChangedCallbacks(), registered.modeFlagChanged,
                                Callback<void()>::BindFunction(&RefreshStateWordA));
  registered.runStopping =
      ReplaceRegisteredCallback(RunStoppingCallbacks(), registered.runStopping,
                                Callback<void(bool)>::BindFunction(&SetStateWordB));
  registered.configReady =
      ReplaceRegisteredCallback(ConfigReadyCallbacks(), registered.configReady,
                                Callback<void()>::BindFunction(&CopyConfigurationSectionAtStart));

  InstallCrashInfoFatalReports();
  // A missing command line counts as no switch, so the report is on. The switch has to be set
  // before the refresh that follows.
  if (!CommandLineIsSet() || !CommandLineHasSwitch(CommandLineGet(), kNoCrashInfoReportSwitch)) {
    SetRuntimeReportSwitch(1);
  }
  CrashInfoRefresh();
  // Until this mark SetCrashInfoLogFilePath only stores its path and leaves the publishing to the
  // gathering.
  MarkCrashInfoInitialized();
}

void SetNotifiedTextA(const WideString& text) { SetNotified(g_properties.notifiedTextA, text); }
void SetNotifiedTextB(const WideString& text) { SetNotified(g_properties.notifiedTextB, text); }
void SetNotifiedTextC(const WideString& text) { SetNotified(g_properties.notifiedTextC, text); }

void RefreshStateWordA() {
  {
    ScopedLock hold(CrashInfoLock());
    CrashInfoCopyText(g_properties.stateWordA, ChooseStateWordA());
  }
  CrashInfoRefresh();
}

// The gathering sets the starting word; the stopping callback then moves it, with false giving the
// running word and true the stopping one.
void SetStateWordB(bool flag) {
  {
    ScopedLock hold(CrashInfoLock());
    CrashInfoCopyText(g_properties.stateWordB,
                      flag ? kCrashInfoStateWordStopping : kCrashInfoStateWordRunning);
  }
  CrashInfoRefresh();
}

// Sets the field and nothing more: the ten-second timer does not itself cause the report to be
// rewritten.
bool RefreshSecondsSinceStart() {
  ScopedLock hold(CrashInfoLock());
  g_properties.secondsSinceStart = PlatformSecondsSinceStart();
  return true;
}

// No refresh follows, here or in SetExternalNumber, so a caller that needs the value published at
// once has to refresh as well.
void SetSwitchValueText(const WideString& text) {
  ScopedLock hold(CrashInfoLock());
  CrashInfoCopyText(g_properties.switchValueText, text.Chars());
}

void SetExternalNumber(int32 number) {
  ScopedLock hold(CrashInfoLock());
  g_properties.externalNumber = number;
}

WideString GetApplicationNameText() {
  ScopedLock hold(CrashInfoLock());
  // The copy is made while the lock is held, so the caller's text cannot change under it.
  return WideString(g_properties.applicationNameText);
}

void AddListedName(const WideString& name) {
  ScopedLock hold(CrashInfoLock());
  GrowableArray<WideString>& list = CrashInfoNameList();
  const auto* address = reinterpret_cast<const uint8*>(&name);
  const auto* begin = reinterpret_cast<const uint8*>(list.Data());
  // Adding may move the storage, which would leave a reference to one of the list's own elements
  // dangling. For storage at address 1000 with room for 4 elements of 16 bytes, any address from
  // 1000 up to 1063 is refused. An empty list has no element to refer to.
  KEEL_CHECK_MSG((list.Count() == 0) || address < begin ||
                     address >= begin + sizeof(WideString) * static_cast<uint64>(list.Capacity()),
                 "a listed name added from the list itself");
  list.Add(name);
}

// Changes just the parts whose flags are set, all under one hold of the lock, and refreshes once,
// so a reader of the report does not meet half an update.
void SetCrashIdentity(const CrashIdentityUpdate& update) {
  {
    ScopedLock hold(CrashInfoLock());
    if (update.setDescription) CrashInfoCopyText(g_properties.descriptionText, update.description.Chars());
    if (update.setApplicationText) {
      // Built from the prefix each time and not from the field, so repeated calls replace the
      // suffix and do not pile it up. Prefix "P-", name "App" and text "-x" give "P-App-x".
      WideString text(kCrashInfoApplicationPrefix);
      if (ApplicationName[0] != 0) text.AppendUnits(ApplicationName, static_cast<int32>(std::char_traits<char16>::length(ApplicationName)));
      text.AppendUnits(update.applicationText.Chars(), update.applicationText.Len());
      CrashInfoCopyText(g_properties.applicationNameText, text.Chars());
    }
    if (update.hasRuntimeFlagB) g_runtimeState.runtimeFlagB = update.runtimeFlagBValue;
    if (update.hasRuntimeFlagC) g_runtimeState.runtimeFlagC = update.runtimeFlagCValue;
  }
  CrashInfoRefresh();
}

void SetCrashInfoProperty(const WideString& key, const WideString& value) {
  SetTableProperty(CrashInfoKeyValuesA(), key, value);
}

// The tables are separate: the same key can hold one value here and another in the first table,
// and removing it from one leaves the other alone.
void SetCrashInfoPropertySecondary(const WideString& key, const WideString& value) {
  SetTableProperty(CrashInfoKeyValuesB(), key, value);
}

void CrashInfoMemoryRefresh(const PlatformMemoryStatistics& statistics) {
  bool rewrite = false;
  {
    ScopedLock hold(CrashInfoLock());
    RecordMemory(statistics);
    // The figures go straight into the record on every call, which is cheaper than a full rewrite;
    // the report is rewritten only when it is due. That question is asked under the lock, but the
    // refresh waits until the lock is left.
    if (void* record = GetCrashInfoSharedRecord()) CopyCrashInfoFiguresToSharedRecord(record);
    rewrite = RuntimeReportRewriteDue();
  }
  if (rewrite) CrashInfoRefresh();
}

void CrashInfoOutOfMemoryExit(int32 code) {
  PlatformMemoryStatistics statistics;
  QueryPlatformMemoryStatistics(&statistics);
  // Only tried: the thread that ran out may hold the lock; the fields are plain numbers.
  const bool locked = CrashInfoLock().TryEnter();
  RecordMemory(statistics);
  // Into the record too, which outlives the end (the record is only unmapped by the clean exit,
  // which does not run beside an allocation).
  if (void* record = GetCrashInfoSharedRecord()) CopyCrashInfoFiguresToSharedRecord(record);
  if (locked) CrashInfoLock().Leave();
  // Has to come before the fatal message, which sets off the report. Without it the report would
  // carry the kind of an ordinary fatal message.
  SetPendingFatalKind(kCrashKindOutOfMemory);
  KEEL_LOG_FATAL(MemoryLog, u"Out of memory: %llu bytes requested with alignment %u (exit code %d).",
                 static_cast<unsigned long long>(LastFailedSize()), LastFailedAlignment(), code);
}

// The id is made once per process, the counter tells the reports of one process apart, and the
// time is for the reader. The second report of a program named "My App" is named
// <id>-1-<date>-<time>-My_App.
WideString MakeReportNameText() {
  static std::atomic<uint32> counter{0};
  static const UniqueIdText guid = [] {
    UniqueId id;
    CreateRandomUniqueId(&id);
    UniqueIdText text;
    UniqueIdToText(id, &text);
    return text;
  }();
  char16 when[32];
  {
    LocalTimeFields now;
    GetLocalTime(&now);
    // Zero padding keeps the width fixed: 09:07:05 becomes 090705. With a four-digit year the text
    // takes 15 units, well within the 32.
    WideFormat(when, 32, u"%04d%02d%02d-%02d%02d%02d", now.year, now.month, now.day, now.hour,
               now.minute, now.second);
  }
  WideString name;
  name.AppendFormatted(kReportNameFormat, static_cast<const char16*>(guid.units),
                       counter.fetch_add(1, std::memory_order_relaxed),
                       static_cast<const char16*>(when));
  // A program without a name adds nothing, not an empty last part after its separator.
  if (ApplicationName[0] != 0) {
    name.AppendFormatted(u"-%s", static_cast<const char16*>(ApplicationName));
  }
  // Only letters, digits and three marks may name a file here.
  char16* data = name.Data();
  // Replaces units in place, so the length stays the same. A slash in the application name becomes
  // "_" and cannot point into another directory.
  for (int32 i = 0; i < name.Len(); ++i) {
    const char16 c = data[i];
    const bool kept = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                      (c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'_';
    if (!kept) data[i] = u'_';
  }
  return name;
}

// Chooses the path once; later calls return at the first test until the path is cleared. LogName
// is tried before LogFile, and the program's name is the fallback. LogName=a.txt gives <state
// directory>logs/a.txt, and LogFile=/x/b.log gives /x/b.log.
void InitLogFilePath() {
  ScopedLock hold(CrashInfoLock());
  if (g_logFilePath[0] != 0) return;
  WideString path = UserStateDirectory();
  path.AppendUnits(u"logs/", 5);
  WideString name;
  const char16* commandLine = CommandLineIsSet() ? CommandLineGet() : nullptr;
  if (commandLine != nullptr && CommandLineSwitchValue(commandLine, kLogNameSwitch, &name)) {
    // a name in the log directory
  } else if (commandLine != nullptr && CommandLineSwitchValue(commandLine, kLogFileSwitch, &name)) {
    path.Clear();  // a path that stands alone
  }
  // Covers both no switch and a switch value with another extension: LogName=a.xml in a program
  // without a name gives logs/Run.log under the state directory.
  if (name.IsEmpty() || !HasLogExtension(name)) {
    name = ApplicationName[0] != 0 ? WideString(ApplicationName) : WideString(kDefaultLogName);
    name.AppendUnits(kLogSuffix, 4);
  }
  path.AppendUnits(name.Chars(), name.Len());
  CrashInfoCopyText(g_logFilePath, 1024, path.Chars());
}

void SetCrashInfoLogFilePath(const char16* path) {
  {
    ScopedLock hold(CrashInfoLock());
    // A null or empty path clears the choice, and the next InitLogFilePath then makes its own.
    CrashInfoCopyText(g_logFilePath, 1024, path);
    if (CrashInfoInitialized() == 0) return;  // the gathering takes it
    CrashInfoCopyText(g_runtimeState.logFilePath, g_logFilePath);
  }
  CrashInfoRefresh();
}

WideString GetLogFilePath() {
  // Makes sure a path exists. The lock is taken again afterwards for the copy, since another
  // thread may set the path in between.
  InitLogFilePath();
  ScopedLock hold(CrashInfoLock());
  return WideString(g_logFilePath);
}

}  // namespace keel

#include "keel/diagnostics/crashinfo/internal/crash_info_state.h"

namespace keel {

// Puts the state back as before a gathering, including the cached session file path. Registered
// callbacks and the fatal hooks stay in place; the next gathering replaces them by their kept
// handles. The lists are emptied and not freed, so references to them remain valid.
void ResetCrashInfoState() {
  ScopedLock hold(CrashInfoLock());
  g_properties = CrashInfoProperties{};
  g_runtimeState = CrashInfoRuntimeState{};
  g_logFilePath[0] = 0;
  CrashInfoNameList().Clear();
  CrashInfoKeyValuesA().Clear();
  CrashInfoKeyValuesB().Clear();
  g_initialized.store(0, std::memory_order_release);
  SetRuntimeReportSwitch(0);
}

}  // namespace keel
