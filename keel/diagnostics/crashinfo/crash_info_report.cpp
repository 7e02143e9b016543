#include "keel/diagnostics/crashinfo/crash_info_report.h"

#include <atomic>
#include <cstring>

#include "keel/config/application_name.h"
#include "keel/diagnostics/build_information.h"
#include "keel/diagnostics/crashinfo/crash_info_properties.h"
#include "keel/diagnostics/crashinfo/crash_info_shared_record.h"
#include "keel/io/codec/digest20.h"
#include "keel/platform/loaded_modules.h"
#include "keel/platform/platform_information.h"
#include "keel/platform/private_files.h"
#include "keel/platform/unique_id.h"
#include "keel/platform/user_directories.h"
#include "keel/platform/virtual_memory.h"
#include "keel/platform/wide_format.h"
#include "keel/startup/crash_report_guid.h"
#include "keel/strings/text_conversion.h"

namespace keel {
namespace {

constexpr const char16* kTrueWord = u"true";
constexpr const char16* kFalseWord = u"false";
constexpr const char16* kRootTag = u"CrashInformation";
constexpr const char16* kApplicationNameFormat = u"%s";
constexpr const char16* kBuildFirstFormat = u"Build %s";
constexpr const char16* kBuildSecondFormat = u"%s %s (%s)";
constexpr const char16* kBuildLiteral = u"Keel";
constexpr const char16* kBuildSearch = u"keel-";
constexpr const char16* kBuildReplacement = u"Keel ";
constexpr const char16* kSessionLineFormat = u"Session %s #%d";
constexpr const char16* kEntryLineFormat = u"%-*s 0x%016llx 0x%016llx";
constexpr const char16* kEntryDigestFragment = u"keel";
constexpr int32 kReportFormatVersion = 3;

std::atomic<int32> g_runtimeReportSwitch{0};

bool IsHighSurrogate(char16 c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16 c) { return c >= 0xDC00 && c <= 0xDFFF; }

// XML 1.0 name characters of the basic plane.
bool IsNameStartUnit(char16 c) {
  if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_') return true;
  if (c < 0xC0) return false;
  return (c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
         (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD);
}

bool IsNameUnit(char16 c) {
  if (IsNameStartUnit(c)) return true;
  return (c >= u'0' && c <= u'9') || c == u'-' || c == u'.' || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

void AppendText(WideString& text, const char16* literal) {
  text.AppendUnits(literal, static_cast<int32>(std::char_traits<char16>::length(literal)));
}

void AppendUnsigned(WideString& text, uint64 value, bool negative) {
  char16 digits[24];
  int32 at = 24;
  do {
    digits[--at] = static_cast<char16>(u'0' + value % 10);
    value /= 10;
  } while (value != 0);
  if (negative) digits[--at] = u'-';
  text.AppendUnits(digits + at, 24 - at);
}

void AppendNumberElement(WideString& text, const char16* tag, int64 value) {
  text.AppendChar(u'<');
  AppendText(text, tag);
  text.AppendChar(u'>');
  const bool negative = value < 0;
  AppendUnsigned(text, negative ? 0 - static_cast<uint64>(value) : static_cast<uint64>(value),
                 negative);
  text.AppendUnits(u"</", 2);
  AppendText(text, tag);
  text.AppendUnits(u">\r\n", 3);
}

void AppendNarrowElement(WideString& text, const char16* tag, const char8* value, int32 units) {
  char16 wide[64];
  int32 length = 0;
  while (length < units && length < 64 && value[length] != 0) ++length;
  NarrowToWideCopy(wide, 64, reinterpret_cast<const uint8*>(value), length, u'?');
  wide[length < 64 ? length : 63] = 0;
  AppendReportElement(text, tag, wide);
}

}  // namespace

void EscapeReportText(WideString& text, const char16* value) {
  if (value == nullptr) return;
  const char16* run = value;
  auto flush = [&](const char16* end) {
    if (end > run) text.AppendUnits(run, static_cast<int32>(end - run));
  };
  const char16* c = value;
  for (; *c != 0; ++c) {
    const char16 unit = *c;
    const char16* entity = nullptr;
    int32 entityUnits = 0;
    if (unit >= 0x20 && unit < 0xD800 && unit != u'"' && unit != u'&' && unit != u'\'' &&
        unit != u'<' && unit != u'>') {
      continue;
    }
    switch (unit) {
      case u'"': entity = u"&quot;"; entityUnits = 6; break;
      case u'&': entity = u"&amp;"; entityUnits = 5; break;
      case u'\'': entity = u"&apos;"; entityUnits = 6; break;
      case u'<': entity = u"&lt;"; entityUnits = 4; break;
      case u'>': entity = u"&gt;"; entityUnits = 4; break;
      default: break;
    }
    if (entity != nullptr) {
      flush(c);
      text.AppendUnits(entity, entityUnits);
      run = c + 1;
      continue;
    }
    if (unit == u'\t' || unit == u'\n') continue;
    if (IsHighSurrogate(unit) && IsLowSurrogate(c[1])) {
      ++c;  // a whole pair stays
      continue;
    }
    if (unit >= 0xE000 && unit <= 0xFFFD) continue;
    // A control unit, a carriage return, a lone surrogate, U+FFFE or U+FFFF: dropped.
    flush(c);
    run = c + 1;
  }
  flush(c);
}

void AppendReportName(WideString& text, const char16* name) {
  if (name == nullptr || name[0] == 0) {
    text.AppendChar(u'_');
    return;
  }
  const char16* run = name;
  const char16* c = name;
  auto flush = [&](const char16* end) {
    if (end > run) text.AppendUnits(run, static_cast<int32>(end - run));
  };
  for (; *c != 0; ++c) {
    const bool first = c == name;
    if (IsHighSurrogate(*c) && IsLowSurrogate(c[1]) && *c <= 0xDB7F) {
      ++c;  // U+10000 to U+EFFFF are name characters
      continue;
    }
    if (first ? IsNameStartUnit(*c) : IsNameUnit(*c)) continue;
    flush(c);
    text.AppendChar(u'_');
    run = c + 1;
  }
  flush(c);
}

void AppendReportElement(WideString& text, const char16* tag, const char16* value) {
  text.AppendChar(u'<');
  AppendReportName(text, tag);
  text.AppendChar(u'>');
  EscapeReportText(text, value);
  text.AppendUnits(u"</", 2);
  AppendReportName(text, tag);
  text.AppendUnits(u">\r\n", 3);
}

void AppendReportBoolElement(WideString& text, const char16* tag, const uint8* flag) {
  AppendReportElement(text, tag, *flag != 0 ? kTrueWord : kFalseWord);
}

void AppendReportHeader(WideString& text) {
  AppendText(text, kCrashReportDeclaration);
  AppendReportOpenTag(text, kRootTag);
}

void AppendReportEnd(WideString& text) { AppendReportCloseTag(text, kRootTag); }

void AppendReportOpenTag(WideString& text, const char16* tag) {
  text.AppendChar(u'<');
  AppendReportName(text, tag);
  text.AppendUnits(u">\r\n", 3);
}

void AppendReportCloseTag(WideString& text, const char16* tag) {
  text.AppendUnits(u"</", 2);
  AppendReportName(text, tag);
  text.AppendUnits(u">\r\n", 3);
}

void CrashInfoWriteCommonElements(WideString& text) {
  const CrashInfoProperties& p = GetCrashInfoProperties();
  AppendNumberElement(text, u"PlatformNumber", p.platformNumber);
  AppendNumberElement(text, u"SecondsSinceStart", p.secondsSinceStart);
  AppendReportBoolElement(text, u"PlatformFlagA", &p.platformFlagA);
  AppendReportBoolElement(text, u"PlatformFlagB", &p.platformFlagB);
  AppendReportBoolElement(text, u"PlatformFlagC", &p.platformFlagC);
  if (p.applicationNameText[0] != 0) {
    AppendReportElement(text, u"ApplicationNameText", p.applicationNameText);
  } else if (ApplicationName[0] != 0) {
    char16 name[64];
    WideFormat(name, 64, kApplicationNameFormat, static_cast<const char16*>(ApplicationName));
    name[63] = 0;
    AppendReportElement(text, u"ApplicationNameText", name);
  } else {
    AppendReportElement(text, u"ApplicationNameText", nullptr);
  }
  AppendReportElement(text, u"PlatformTextA", p.platformTextA);
  AppendReportElement(text, u"BuildConfiguration", p.buildConfigurationName);
  AppendReportElement(text, u"NotifiedTextC", p.notifiedTextC);
  {
    WideString first;
    first.AppendFormatted(kBuildFirstFormat, GetBuildVersionText());
    WideString build;
    build.AppendFormatted(kBuildSecondFormat, first.Chars(), kBuildLiteral,
                          static_cast<const char16*>(p.buildConfigurationName));
    build.ReplaceInPlace(kBuildSearch, kBuildReplacement, CaseMode::Insensitive);
    AppendReportElement(text, u"BuildText", build.Chars());
  }
  AppendNarrowElement(text, u"NarrowTextA", p.narrowTextA, 64);
  AppendNarrowElement(text, u"NarrowTextB", p.narrowTextB, 64);
  AppendReportElement(text, u"StateWordA", p.stateWordA);
  AppendReportElement(text, u"StateWordB", p.stateWordB);
  AppendReportElement(text, u"SwitchValue", p.switchValueText);
  AppendReportElement(text, u"VersionText", PlatformVersionText(4).Chars());
  AppendReportElement(text, u"CommandLine", p.commandLineText);
  AppendNumberElement(text, u"CultureLcid", p.cultureLcid);
  AppendReportElement(text, u"PlatformTextI", p.platformTextI);
  AppendReportElement(text, u"BuildInfoText", GetBuildVersionText());
  AppendReportBoolElement(text, u"FrameworkDistribution", &p.frameworkDistribution);
  AppendReportBoolElement(text, u"ExternalFlag", &p.externalFlag);
  if (p.platformFlagA != 0) {
    AppendReportElement(text, u"PlatformTextH",
                        WideString(p.platformTextH)
                            .ReplaceOnTemporary(kPlatformTextHRemoved, u"", CaseMode::Insensitive)
                            .Chars());
  } else {
    AppendReportElement(text, u"PlatformTextH", nullptr);
  }
  AppendReportElement(text, u"BaseDirectory", p.baseDirectory);
  AppendReportElement(text, u"SettingsDirectory", p.settingsDirectory);
  {
    char16 upper[64];
    for (int32 i = 0; i < 64; ++i) {
      const char16 c = p.identityText[i];
      upper[i] = (c >= u'a' && c <= u'z') ? static_cast<char16>(c - u'a' + u'A') : c;
    }
    upper[63] = 0;
    AppendReportElement(text, u"IdentityUpper", upper);
  }
  AppendReportElement(text, u"Identity", p.identityText);
  AppendReportElement(text, u"PlatformTextB", p.platformTextB);
  AppendReportElement(text, u"ReservedA", nullptr);
  AppendReportElement(text, u"ReservedB", nullptr);
  AppendReportElement(text, u"NotifiedTextB", p.notifiedTextB);
  AppendNumberElement(text, u"RunMode", p.runMode);
  AppendReportElement(text, u"NotifiedTextA", p.notifiedTextA);
  AppendNumberElement(text, u"PlatformNumberB", p.platformNumberB);
  AppendNumberElement(text, u"PlatformNumberC", p.platformNumberC);
  AppendNumberElement(text, u"PlatformByte", PlatformByte());
  AppendReportElement(text, u"PlatformTextE", p.platformTextE);
  AppendReportElement(text, u"PlatformTextF", p.platformTextF);
  AppendReportElement(text, u"PlatformTextG", p.platformTextG);
  AppendReportElement(text, u"PlatformTextC", p.platformTextC);
  AppendReportElement(text, u"PlatformTextD", p.platformTextD);
  const PlatformMemoryConstants& constants = *GetPlatformMemoryConstants();
  AppendNumberElement(text, u"MemoryConstantA", static_cast<int64>(constants.physicalBytes));
  AppendNumberElement(text, u"MemoryConstantB", static_cast<int64>(constants.reserved0));
  AppendNumberElement(text, u"MemoryConstantC", static_cast<int64>(constants.pageBytes));
  AppendNumberElement(text, u"MemoryConstantD", constants.physicalGB);
  static constexpr const char16* kStatTags[6] = {u"MemoryStat8",  u"MemoryStat9",
                                                 u"MemoryStat10", u"MemoryStat11",
                                                 u"MemoryStat12", u"MemoryStat13"};
  for (int32 i = 0; i < 6; ++i) AppendNumberElement(text, kStatTags[i], p.memoryStats[8 + i]);
  AppendNumberElement(text, u"OutOfMemory", p.outOfMemory);
  AppendNumberElement(text, u"OutOfMemorySize", p.outOfMemorySize);
  AppendNumberElement(text, u"OutOfMemoryAlignment", p.outOfMemoryAlignment);
}

void AppendRuntimeStateElements(WideString& text) {
  const CrashInfoRuntimeState& state = GetCrashInfoRuntimeState();
  AppendReportBoolElement(text, u"NonInteractiveRun", &state.nonInteractiveRun);
  AppendReportBoolElement(text, u"RuntimeFlagB", &state.runtimeFlagB);
  AppendReportBoolElement(text, u"RuntimeFlagC", &state.runtimeFlagC);
  AppendReportElement(text, u"LogFilePath", state.logFilePath);
}

void BuildRuntimeReportText(WideString& text) {
  text.CharArray().ReserveAtLeast(kRuntimeReportReserveUnits);
  AppendReportHeader(text);
  CrashInfoWriteCommonElements(text);
  AppendRuntimeStateElements(text);
  AppendReportEnd(text);
}

void SetRuntimeReportSwitch(int32 value) {
  g_runtimeReportSwitch.store(value, std::memory_order_relaxed);
}
int32 GetRuntimeReportSwitch() { return g_runtimeReportSwitch.load(std::memory_order_relaxed); }
bool IsRuntimeReportOn() { return GetRuntimeReportSwitch() != 0; }

WideString CrashInfoReportDirectory() {
  WideString directory = UserStateDirectory();
  directory.AppendUnits(u"crashinfo/", 10);
  if (!EnsurePrivateDirectory(directory.Chars())) return WideString();
  return directory;
}

WideString BuildRuntimeReportPath(uint32 number) {
  WideString path = CrashInfoReportDirectory();
  if (path.IsEmpty()) return path;
  path.AppendUnits(u"crashinfo-", 10);
  AppendUnsigned(path, number, false);
  path.AppendUnits(u".xml", 4);
  return path;
}

bool SaveReportText(const WideString& text, const char16* path) {
  // The UTF-8 form: at most three bytes per unit (a surrogate pair takes four for two).
  const int32 units = text.Len();
  GrowableArray<uint8> bytes;
  bytes.AppendUnset(units * 3 + 1);
  char8* cursor = reinterpret_cast<char8*>(bytes.Data());
  const int32 written = Utf16ToUtf8(&cursor, units * 3 + 1, text.Chars(), units);
  if (written < 0) return false;
  return SavePrivateFile(path, bytes.Data(), static_cast<uint64>(written));
}

void CrashInfoRefresh() {
  ScopedLock hold(CrashInfoLock());
  if (IsRuntimeReportOn()) {
    WideString text;
    BuildRuntimeReportText(text);
    const WideString path = BuildRuntimeReportPath(GetCrashInfoProperties().platformNumber);
    if (!path.IsEmpty()) SaveReportText(text, path.Chars());
  }
  CopyCrashInfoToInstalledRecord();
}

void RemoveRuntimeReport() {
  const WideString path = BuildRuntimeReportPath(GetCrashInfoProperties().platformNumber);
  if (!path.IsEmpty()) RemovePrivateFile(path.Chars());
}

const char16* CrashKindName(int32 kind) {
  switch (kind) {
    case kCrashKindFailedCheck: return u"FailedCheck";
    case kCrashKindFatalLog: return u"FatalError";
    case kCrashKindOutOfMemory: return u"OutOfMemory";
    case kCrashKindHang: return u"Hang";
    case kCrashKindRequested: return u"OnRequest";
    default: return u"Unknown";
  }
}

void CrashReport::AppendEntryTable() {
  if ((entries.Count() == 0)) {
    AppendReportElement(text, u"EntryTable", nullptr);
    return;
  }
  int32 width = 0;
  for (const ReportEntry& entry : entries) width = entry.name.Len() > width ? entry.name.Len() : width;
  ++width;
  WideString table(kCrashReportLineBreak);
  for (const ReportEntry& entry : entries) {
    table.AppendFormatted(kEntryLineFormat, width, entry.name.Chars(),
                          static_cast<unsigned long long>(entry.firstValue),
                          static_cast<unsigned long long>(entry.secondValue));
    table.AppendUnits(kCrashReportLineBreak, 2);
  }
  AppendReportElement(text, u"EntryTable", table.Chars());
}

void CrashReport::AppendEntryDigest() {
  if ((entries.Count() == 0)) {
    AppendReportElement(text, u"EntryDigest", nullptr);
    return;
  }
  const WideString program = PlatformTextA(1);
  Digest20Builder digest;
  for (const ReportEntry& entry : entries) {
    if (WideString::Equals(entry.name, program, true) ||
        entry.name.Contains(kEntryDigestFragment, CaseMode::Insensitive)) {
      digest.Add(&entry.secondValue, sizeof(entry.secondValue));
    }
  }
  uint8 bytes[kDigest20Bytes];
  digest.Finish(bytes);
  AppendReportElement(text, u"EntryDigest", WideString::FromBytesAsHex(bytes, kDigest20Bytes).Chars());
}

void CrashReport::BuildDocument() {
  const CrashInfoProperties& p = GetCrashInfoProperties();
  char16 sessionLine[128];
  if (WideFormat(sessionLine, 128, kSessionLineFormat, static_cast<const char16*>(p.sessionText),
                 sessionNumber) < 0) {
    sessionLine[0] = 0;  // too long for its 127 units: the line is left empty
  }
  sessionLine[127] = 0;
  AppendReportHeader(text);
  AppendReportOpenTag(text, u"CrashSummary");
  AppendNumberElement(text, u"FormatVersion", kReportFormatVersion);
  UniqueIdText guid;
  UniqueIdToText(CrashReportGuid(), &guid);
  AppendReportElement(text, u"ReportGuid", guid.units);
  AppendReportElement(text, u"SessionLine", sessionLine);
  const uint8 isTwo = kind == 2 ? 1 : 0;
  const uint8 isOne = kind == 1 ? 1 : 0;
  AppendReportBoolElement(text, u"IsKindTwo", &isTwo);
  AppendReportBoolElement(text, u"IsKindOne", &isOne);
  AppendReportElement(text, u"KindName", CrashKindName(kind));
  AppendReportElement(text, u"Message", message);
  AppendReportElement(text, u"Description", p.descriptionText);
  CrashInfoWriteCommonElements(text);
  AppendNumberElement(text, u"ReportNumber", reportNumber);
  AppendReportElement(text, u"SuppliedText", GetSuppliedText());
  AppendEntryTable();
  AppendEntryDigest();
  WideString optional;
  if (GetOptionalText(&optional)) AppendReportElement(text, u"OptionalText", optional.Chars());
  AppendReportCloseTag(text, u"CrashSummary");
  AppendReportOpenTag(text, u"CrashDiagnostics");
  AppendDiagnostics();
  AppendNumberElement(text, u"ExternalNumber", p.externalNumber);
  AppendReportCloseTag(text, u"CrashDiagnostics");
  const bool withTables = !withoutTables;
  AppendReportOpenTag(text, u"KeyValuesA");
  if (withTables) {
    for (const auto& pair : CrashInfoKeyValuesA()) {
      if (!pair.key.IsEmpty()) AppendReportElement(text, pair.key.Chars(), pair.value.Chars());
    }
  }
  AppendReportCloseTag(text, u"KeyValuesA");
  AppendReportOpenTag(text, u"KeyValuesB");
  if (withTables) {
    for (const auto& pair : CrashInfoKeyValuesB()) {
      if (!pair.key.IsEmpty()) AppendReportElement(text, pair.key.Chars(), pair.value.Chars());
    }
  }
  AppendReportCloseTag(text, u"KeyValuesB");
  if (withTables && !(CrashInfoNameList().Count() == 0)) {
    AppendReportOpenTag(text, u"NameList");
    for (const WideString& name : CrashInfoNameList()) {
      AppendReportElement(text, u"ListedName", name.Chars());
    }
    AppendReportCloseTag(text, u"NameList");
  }
  AppendReportEnd(text);
}

bool CrashReport::SaveDocument(const char16* fileName) {
  BuildDocument();
  return SaveReportText(text, fileName);
}

void GatherModuleEntries(GrowableArray<ReportEntry>* out) {
  GrowableArray<LoadedModule> modules;
  ListLoadedModules(&modules);
  for (const LoadedModule& module : modules) {
    ReportEntry entry;
    entry.name = module.name;
    entry.firstValue = static_cast<int64>(module.loadAddress);
    entry.secondValue = static_cast<int64>(module.buildIdPrefix);
    out->Add(std::move(entry));
  }
}

WideString BuildFullReportPath() {
  WideString path = CrashInfoReportDirectory();
  if (path.IsEmpty()) return path;
  path.AppendUnits(u"crash-", 6);
  const WideString name = MakeReportNameText();
  path.AppendUnits(name.Chars(), name.Len());
  path.AppendUnits(u".xml", 4);
  return path;
}

}  // namespace keel
