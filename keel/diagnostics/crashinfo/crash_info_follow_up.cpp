/*
 * Applies the configuration to the crash information once the store is ready. The main file gives
 * the session section, which is copied into a file of its own, and the description; the user
 * settings file gives the two runtime flags. Values are read from the store first and put into the
 * shared state under CrashInfoLock afterwards. A refresh at the end publishes them, and a culture
 * callback reads the description again later.
 */
#include "keel/diagnostics/crashinfo/crash_info_follow_up.h"

#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/callbacks/callback.h"
#include "keel/callbacks/callback_list.h"
#include "keel/config/ini_document.h"
#include "keel/config/ini_store.h"
#include "keel/diagnostics/crashinfo/crash_info_properties.h"
#include "keel/diagnostics/crashinfo/crash_info_report.h"
#include "keel/files/file_service.h"
#include "keel/platform/user_directories.h"
#include "keel/strings/serial_stream.h"
#include "keel/text/culture/culture_manager.h"

namespace keel {
namespace {

constexpr const char16* kSessionFileSuffix = u"-session.ini";
constexpr const char16* kReportsOffMarkerName = u"crashinfo/reports-off";

void PrintStartupValues() {
  const CrashInfoProperties& p = GetCrashInfoProperties();
  KEEL_LOG(CrashInfoLog, kLogLevelLog, u"Crash information: session %s, process %u, report %s",
           static_cast<const char16*>(p.sessionText), p.platformNumber,
           IsRuntimeReportOn() ? u"on" : u"off");
}

}  // namespace

WideString GetSessionFilePath() {
  ScopedLock hold(CrashInfoLock());
  CrashInfoProperties& p = GetCrashInfoProperties();
  // The field doubles as a cache: empty means not built yet. A session text of "Keel-x" gives the
  // file name "Keel-x-session.ini".
  if (p.externalText[0] == 0) {
    WideString path = CrashInfoReportDirectory();
    // Nothing is cached on this way out, so a later call tries again.
    if (path.IsEmpty()) return path;
    path.AppendUnits(p.sessionText, static_cast<int32>(std::char_traits<char16>::length(p.sessionText)));
    // 12 is the length of "-session.ini" and has to change with it.
    path.AppendUnits(kSessionFileSuffix, 12);
    path = FileService::Get()->ExternalWritePath(path.Chars());
    CrashInfoCopyText(p.externalText, path.Chars());
  }
  // Read back from the field, so the first call and later ones return the same text even if the
  // field had to cut it.
  return WideString(p.externalText);
}

WideString ReportsOffMarkerPath() {
  WideString path = UserStateDirectory();
  path.AppendUnits(kReportsOffMarkerName,
                   static_cast<int32>(std::char_traits<char16>::length(kReportsOffMarkerName)));
  return path;
}

void LoadConfiguredDisplayText() {
  // The culture callback can call this at a later time too, so the store is checked here as well
  // as in the caller.
  if (GlobalConfigStore == nullptr) return;
  WideString text;
  if (!GlobalConfigStore->GetString(kCrashInfoSection, kCrashInfoDescriptionKey, &text,
                                    GlobalIniFileNames[0])) {
    return;
  }
  ScopedLock hold(CrashInfoLock());
  CrashInfoCopyText(GetCrashInfoProperties().descriptionText, text.Chars());
}

void CopyConfigurationSectionAtStart() {
  PrintStartupValues();
  if (GlobalConfigStore == nullptr) return;
  if (const IniSection* section = GlobalConfigStore->FindSection(kCrashInfoSessionSection, false,
                                                                 true, GlobalIniFileNames[0])) {
    IniDocument copy;
    copy.sections.EmplaceCopy(WideString(kCrashInfoSessionSection), *section);
    // A new document is not marked changed by the copy, and the writer leaves unchanged
    // documents alone: without the mark the session file would never be written.
    copy.changed = 1;
    const WideString path = GetSessionFilePath();
    // Without a reports' directory the path is empty and the copy is dropped; the steps below
    // still run.
    if (!path.IsEmpty()) IniDocument::WriteToFile(copy, path);
  }
  LoadConfiguredDisplayText();
  CrashInfoRuntimeState& state = GetCrashInfoRuntimeState();
  const WideString& flagsFile = GlobalIniFileNames[kCrashInfoFlagsFileIndex];
  // Both start from the present state, and the state is written below only for a key that was
  // found, so a missing key changes nothing.
  bool allow = state.runtimeFlagB != 0;
  bool unattended = state.runtimeFlagC != 0;
  const bool hasAllow =
      GlobalConfigStore->GetBool(kCrashInfoSection, kCrashInfoAllowReportsKey, &allow, flagsFile);
  const bool hasUnattended = GlobalConfigStore->GetBool(
      kCrashInfoSection, kCrashInfoUnattendedReportsKey, &unattended, flagsFile);
  {
    ScopedLock hold(CrashInfoLock());
    if (hasAllow) state.runtimeFlagB = allow ? 1 : 0;
    if (hasUnattended) state.runtimeFlagC = unattended ? 1 : 0;
  }
  // Zero covers two cases: the key says no, or the key is missing and nothing has set the flag
  // before.
  if (state.runtimeFlagB == 0) {
    const WideString marker = ReportsOffMarkerPath();
    // Opening and closing the writer is enough, as the marker has no content. A failed open is
    // passed over.
    if (SerialStream* stream = FileService::Get()->OpenWriter(marker.Chars(), kWriteQuiet)) {
      delete stream;
    }
  }
  // Once however often the store gets ready (a process started again).
  static UniqueHandle displayTextRegistration = 0;
  displayTextRegistration =
      ReplaceRegisteredCallback(CultureManager::Get()->CultureChanged(), displayTextRegistration,
                                Callback<void()>::BindFunction(&LoadConfiguredDisplayText));
  // Comes last so that the runtime report shows the flags set above.
  CrashInfoRefresh();
}

}  // namespace keel
