/*
 * Turns the crash properties, the runtime state and the key-value tables into an XML document and
 * saves it as UTF-8 under the user's state directory. The text grows by appending to one
 * WideString: tags known here go through Element and its siblings, tags from data through
 * AppendReportElement, and text values through EscapeReportText. CrashInfoRefresh takes
 * CrashInfoLock, saves the live run's report while the switch is on and keeps a snapshot in
 * g_written, which RuntimeReportRewriteDue compares with the current values under the same lock.
 * CrashReport::BuildDocument puts the same common elements inside a full report, from fields and
 * overrides set before the call.
 */
#include "keel/diagnostics/crashinfo/crash_info_report.h"

#include <atomic>
#include <cstddef>
#include <cstring>

#include "keel/base/performance_counter.h"
#include "keel/base/text_conversion.h"
#include "keel/base/unique_id.h"
#include "keel/base/virtual_memory.h"
#include "keel/base/wide_format.h"
#include "keel/config/application_name.h"
#include "keel/diagnostics/build_information.h"
#include "keel/diagnostics/crashinfo/crash_info_properties.h"
#include "keel/diagnostics/crashinfo/crash_info_shared_record.h"
#include "keel/io/codec/digest20.h"
#include "keel/platform/loaded_modules.h"
#include "keel/platform/platform_information.h"
#include "keel/platform/private_files.h"
#include "keel/platform/user_directories.h"
#include "keel/startup/crash_report_guid.h"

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

// Starts at 0, so no runtime report is written until SetRuntimeReportSwitch is called with another
// value.
std::atomic<int32> g_runtimeReportSwitch{0};

// What the runtime report last written holds of the texts, and when it was written (counter
// ticks; under CrashInfoLock). The numbers that change all the time are left out.
constexpr uint64 kReportTextsBegin = offsetof(CrashInfoProperties, applicationNameText);
// The compared bytes are the members declared from applicationNameText up to, not including,
// memoryStats. Moving a member of CrashInfoProperties into or out of that span changes what
// triggers a rewrite.
constexpr uint64 kReportTextsEnd = offsetof(CrashInfoProperties, memoryStats);
struct WrittenReport {
  uint8 texts[kReportTextsEnd - kReportTextsBegin];
  CrashInfoRuntimeState state;
  uint64 when;
};
WrittenReport g_written{};

// A raw view of the members, so a comparison covers whole arrays, including the units behind a
// text's terminator.
const uint8* ReportTexts(const CrashInfoProperties& properties) {
  return reinterpret_cast<const uint8*>(&properties) + kReportTextsBegin;
}

bool IsHighSurrogate(char16 c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16 c) { return c >= 0xDC00 && c <= 0xDFFF; }

// XML 1.0 name characters of the basic plane.
bool IsNameStartUnit(char16 c) {
  // The colon is not accepted although XML allows it, since it separates namespace prefixes;
  // AppendReportName turns it into '_'.
  if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_') return true;
  if (c < 0xC0) return false;
  // The gaps are deliberate in XML's own list: 0xD7 and 0xF7 are the multiplication and division
  // signs, and 0x37E is the Greek question mark.
  return (c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
         (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD);
}

// Digits, '-', '.' and combining marks may follow the first unit but not start a name, so
// AppendReportName needs both tests.
bool IsNameUnit(char16 c) {
  if (IsNameStartUnit(c)) return true;
  return (c >= u'0' && c <= u'9') || c == u'-' || c == u'.' || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

void AppendText(WideString& text, const char16* literal) {
  text.AppendUnits(literal, static_cast<int32>(std::char_traits<char16>::length(literal)));
}

// Digits are written from the end of the buffer backwards, so no reversal is needed: 305 puts '5',
// '0', '3' at 23, 22 and 21 and appends three units. The longest uint64 has 20 digits, which with
// the sign fits in 24. The loop runs before it tests, so 0 gives "0".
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

// The library's own tags are valid names already: they are written as they stand.
template <int32 N>
void OpenFixed(WideString& text, const char16 (&tag)[N]) {
  // N counts the literal's terminator, hence N - 1 units.
  text.AppendChar(u'<');
  text.AppendUnits(tag, N - 1);
  text.AppendChar(u'>');
}
template <int32 N>
void CloseFixed(WideString& text, const char16 (&tag)[N]) {
  text.AppendUnits(u"</", 2);
  text.AppendUnits(tag, N - 1);
  text.AppendUnits(u">\r\n", 3);
}
// The tag is neither checked nor escaped, so it must be a literal that is already a valid name.
// Only the value goes through EscapeReportText, where null leaves the element empty.
template <int32 N>
void Element(WideString& text, const char16 (&tag)[N], const char16* value) {
  OpenFixed(text, tag);
  EscapeReportText(text, value);
  CloseFixed(text, tag);
}
template <int32 N>
void BoolElement(WideString& text, const char16 (&tag)[N], uint8 flag) {
  OpenFixed(text, tag);
  if (flag != 0) {
    text.AppendUnits(u"true", 4);
  } else {
    text.AppendUnits(u"false", 5);
  }
  CloseFixed(text, tag);
}
template <int32 N>
void AppendNumberElement(WideString& text, const char16 (&tag)[N], int64 value) {
  OpenFixed(text, tag);
  const bool negative = value < 0;
  // Negating in unsigned arithmetic keeps the lowest int64 defined: its magnitude,
  // 9223372036854775808, does not fit in an int64 but does in a uint64.
  AppendUnsigned(text, negative ? 0 - static_cast<uint64>(value) : static_cast<uint64>(value),
                 negative);
  CloseFixed(text, tag);
}

// The source needs no terminator: reading stops at a zero, at units or at 64, whichever comes
// first. At most 63 units reach the element, because a text that fills all 64 loses its last one
// to the terminator.
template <int32 N>
void AppendNarrowElement(WideString& text, const char16 (&tag)[N], const char8* value, int32 units) {
  char16 wide[64];
  int32 length = 0;
  while (length < units && length < 64 && value[length] != 0) ++length;
  NarrowToWideCopy(wide, 64, reinterpret_cast<const uint8*>(value), length, u'?');
  wide[length < 64 ? length : 63] = 0;
  Element(text, tag, wide);
}

// The kernel's version does not change while the process runs.
const WideString& CachedVersionText() {
  // Built on the first call, once even when threads race for it; later calls return the same
  // object.
  static const WideString text = PlatformVersionText(4);
  return text;
}
uint8 CachedPlatformByte() {
  static const uint8 value = PlatformByte();
  return value;
}

}  // namespace

// Units that may stay are not copied one by one but left in a pending run, which is appended in
// one piece when something must be replaced or dropped. For "a<b", the '<' flushes "a", the entity
// is appended, the run restarts at 'b', and the last flush appends it.
void EscapeReportText(WideString& text, const char16* value) {
  if (value == nullptr) return;
  const char16* run = value;
  // Appends the units from run up to end. It does not move run, so each caller inside the loop has
  // to set it past the unit just handled.
  auto flush = [&](const char16* end) {
    if (end > run) text.AppendUnits(run, static_cast<int32>(end - run));
  };
  const char16* c = value;
  for (; *c != 0; ++c) {
    const char16 unit = *c;
    const char16* entity = nullptr;
    int32 entityUnits = 0;
    // The common case leaves early: ordinary units below the surrogates, other than the five XML
    // characters, stay in the run.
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
    // Reading c[1] stays within the text, since c is not at the terminator. A high surrogate in
    // last place sees that terminator, is not a pair, and is dropped.
    if (IsHighSurrogate(unit) && IsLowSurrogate(c[1])) {
      ++c;  // a whole pair stays
      continue;
    }
    if (unit >= 0xE000 && unit <= 0xFFFD) continue;
    // A control unit, a carriage return, a lone surrogate, U+FFFE or U+FFFF: dropped.
    flush(c);
    // Skipping the unit without appending anything is what drops it.
    run = c + 1;
  }
  flush(c);
}

// Every unit that is refused becomes one '_', so the name keeps its length in units: "1 a" gives
// "__a", as a digit may not come first and a blank may not stand anywhere. Different inputs can
// therefore give the same name.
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
    // The bound 0xDB7F is the high surrogate of U+EFFFF, the last character XML allows in names. A
    // pair above it falls through, and each of its halves becomes '_'.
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

// For tags that come from data. Both tags pass through AppendReportName with the same input, so
// the closing one matches the opening one even after units were replaced.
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

// Opens the root element, which AppendReportEnd has to close after the last section.
void AppendReportHeader(WideString& text) {
  AppendText(text, kCrashReportDeclaration);
  AppendReportOpenTag(text, kRootTag);
}

void AppendReportEnd(WideString& text) { AppendReportCloseTag(text, kRootTag); }

// Unlike OpenFixed, it ends the line, because the tag encloses further elements and not a text.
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
  CrashInfoWriteCommonElements(text, GetCrashInfoProperties());
}

// Not everything comes from p: the version text, the build version, the platform byte, the memory
// constants and the fallback application name are those of the running process, even when p
// describes another run.
void CrashInfoWriteCommonElements(WideString& text, const CrashInfoProperties& p) {
  AppendNumberElement(text, u"PlatformNumber", p.platformNumber);
  AppendNumberElement(text, u"SecondsSinceStart", p.secondsSinceStart);
  BoolElement(text, u"PlatformFlagA", p.platformFlagA);
  BoolElement(text, u"PlatformFlagB", p.platformFlagB);
  BoolElement(text, u"PlatformFlagC", p.platformFlagC);
  // The recorded name wins; without it the process-wide ApplicationName is used, cut to 63 units.
  // With neither, the element is still written, empty.
  if (p.applicationNameText[0] != 0) {
    Element(text, u"ApplicationNameText", p.applicationNameText);
  } else if (ApplicationName[0] != 0) {
    char16 name[64];
    WideFormat(name, 64, kApplicationNameFormat, static_cast<const char16*>(ApplicationName));
    name[63] = 0;
    Element(text, u"ApplicationNameText", name);
  } else {
    Element(text, u"ApplicationNameText", nullptr);
  }
  Element(text, u"PlatformTextA", p.platformTextA);
  Element(text, u"BuildConfiguration", p.buildConfigurationName);
  Element(text, u"NotifiedTextC", p.notifiedTextC);
  {
    WideString first;
    // The text is put together in two steps and then tidied. With a build version of "keel-5" and
    // the configuration "Release", first is "Build keel-5", build becomes "Build keel-5 Keel
    // (Release)", and the replacement gives "Build Keel 5 Keel (Release)". The replacement ignores
    // case and covers the whole line, configuration name included.
    first.AppendFormatted(kBuildFirstFormat, GetBuildVersionText());
    WideString build;
    build.AppendFormatted(kBuildSecondFormat, first.Chars(), kBuildLiteral,
                          static_cast<const char16*>(p.buildConfigurationName));
    build.ReplaceInPlace(kBuildSearch, kBuildReplacement, CaseMode::Insensitive);
    Element(text, u"BuildText", build.Chars());
  }
  AppendNarrowElement(text, u"NarrowTextA", p.narrowTextA, 64);
  AppendNarrowElement(text, u"NarrowTextB", p.narrowTextB, 64);
  Element(text, u"StateWordA", p.stateWordA);
  Element(text, u"StateWordB", p.stateWordB);
  Element(text, u"SwitchValue", p.switchValueText);
  Element(text, u"VersionText", CachedVersionText().Chars());
  Element(text, u"CommandLine", p.commandLineText);
  AppendNumberElement(text, u"CultureLcid", p.cultureLcid);
  Element(text, u"PlatformTextI", p.platformTextI);
  Element(text, u"BuildInfoText", GetBuildVersionText());
  BoolElement(text, u"FrameworkDistribution", p.frameworkDistribution);
  BoolElement(text, u"ExternalFlag", p.externalFlag);
  // Written with a value only when platformFlagA is set. The removal works on a temporary copy, so
  // p stays unchanged, and the copy lives until Element returns, which keeps the pointer from
  // Chars valid.
  if (p.platformFlagA != 0) {
    Element(text, u"PlatformTextH",
                        WideString(p.platformTextH)
                            .ReplaceOnTemporary(kPlatformTextHRemoved, u"", CaseMode::Insensitive)
                            .Chars());
  } else {
    Element(text, u"PlatformTextH", nullptr);
  }
  Element(text, u"BaseDirectory", p.baseDirectory);
  Element(text, u"SettingsDirectory", p.settingsDirectory);
  {
    char16 upper[64];
    // Only a to z are raised, independent of any locale. All 64 units are read, so identityText
    // must hold at least that many; the last one is then overwritten by the terminator.
    for (int32 i = 0; i < 64; ++i) {
      const char16 c = p.identityText[i];
      upper[i] = (c >= u'a' && c <= u'z') ? static_cast<char16>(c - u'a' + u'A') : c;
    }
    upper[63] = 0;
    Element(text, u"IdentityUpper", upper);
  }
  Element(text, u"Identity", p.identityText);
  Element(text, u"PlatformTextB", p.platformTextB);
  // These two never carry a value here; they are written so that the document has the elements.
  Element(text, u"ReservedA", nullptr);
  Element(text, u"ReservedB", nullptr);
  Element(text, u"NotifiedTextB", p.notifiedTextB);
  AppendNumberElement(text, u"RunMode", p.runMode);
  Element(text, u"NotifiedTextA", p.notifiedTextA);
  AppendNumberElement(text, u"PlatformNumberB", p.platformNumberB);
  AppendNumberElement(text, u"PlatformNumberC", p.platformNumberC);
  AppendNumberElement(text, u"PlatformByte", CachedPlatformByte());
  Element(text, u"PlatformTextE", p.platformTextE);
  Element(text, u"PlatformTextF", p.platformTextF);
  Element(text, u"PlatformTextG", p.platformTextG);
  Element(text, u"PlatformTextC", p.platformTextC);
  Element(text, u"PlatformTextD", p.platformTextD);
  const PlatformMemoryConstants& constants = *GetPlatformMemoryConstants();
  AppendNumberElement(text, u"MemoryConstantA", static_cast<int64>(constants.physicalBytes));
  AppendNumberElement(text, u"MemoryConstantB", static_cast<int64>(constants.reserved0));
  AppendNumberElement(text, u"MemoryConstantC", static_cast<int64>(constants.pageBytes));
  AppendNumberElement(text, u"MemoryConstantD", constants.physicalGB);
  // memoryStats lies outside the compared span of g_written, so a change in these numbers alone
  // does not make a rewrite due.
  AppendNumberElement(text, u"MemoryStat8", p.memoryStats[8]);
  AppendNumberElement(text, u"MemoryStat9", p.memoryStats[9]);
  AppendNumberElement(text, u"MemoryStat10", p.memoryStats[10]);
  AppendNumberElement(text, u"MemoryStat11", p.memoryStats[11]);
  AppendNumberElement(text, u"MemoryStat12", p.memoryStats[12]);
  AppendNumberElement(text, u"MemoryStat13", p.memoryStats[13]);
  AppendNumberElement(text, u"OutOfMemory", p.outOfMemory);
  AppendNumberElement(text, u"OutOfMemorySize", p.outOfMemorySize);
  AppendNumberElement(text, u"OutOfMemoryAlignment", p.outOfMemoryAlignment);
}

void AppendRuntimeStateElements(WideString& text) {
  AppendRuntimeStateElements(text, GetCrashInfoRuntimeState());
}

void AppendRuntimeStateElements(WideString& text, const CrashInfoRuntimeState& state) {
  BoolElement(text, u"NonInteractiveRun", state.nonInteractiveRun);
  BoolElement(text, u"RuntimeFlagB", state.runtimeFlagB);
  BoolElement(text, u"RuntimeFlagC", state.runtimeFlagC);
  Element(text, u"LogFilePath", state.logFilePath);
}

void BuildRuntimeReportText(WideString& text) {
  // Reserves once up front, so that the many small appends do not each risk growing the buffer.
  // The text is not cleared: it must come in empty to form one document.
  text.CharArray().ReserveAtLeast(kRuntimeReportReserveUnits);
  AppendReportHeader(text);
  CrashInfoWriteCommonElements(text);
  AppendRuntimeStateElements(text);
  AppendReportEnd(text);
}

void AppendKeyValueSections(WideString& text, const CrashInfoKeyValueTable& keyValuesA,
                            const CrashInfoKeyValueTable& keyValuesB,
                            const GrowableArray<WideString>& names) {
  const CrashInfoKeyValueTable* tables[2] = {&keyValuesA, &keyValuesB};
  const char16* tags[2] = {u"KeyValuesA", u"KeyValuesB"};
  for (int32 t = 0; t < 2; ++t) {
    // Both sections are written even when their table is empty, whereas the name list below is
    // left out altogether when it has no names.
    AppendReportOpenTag(text, tags[t]);
    for (const auto& pair : *tables[t]) {
      // Keys are data, so they need the checking form of the element. An empty key is skipped, as
      // it would otherwise appear as an element named "_". Keys such as "a b" and "a_b" both give
      // the tag a_b.
      if (!pair.key.IsEmpty()) AppendReportElement(text, pair.key.Chars(), pair.value.Chars());
    }
    AppendReportCloseTag(text, tags[t]);
  }
  if (names.Count() != 0) {
    AppendReportOpenTag(text, u"NameList");
    for (const WideString& name : names) Element(text, u"ListedName", name.Chars());
    AppendReportCloseTag(text, u"NameList");
  }
}

void SetRuntimeReportSwitch(int32 value) {
  // Relaxed order is enough because the switch guards no other data; what the report reads is
  // protected by CrashInfoLock.
  g_runtimeReportSwitch.store(value, std::memory_order_relaxed);
}
int32 GetRuntimeReportSwitch() { return g_runtimeReportSwitch.load(std::memory_order_relaxed); }
bool IsRuntimeReportOn() { return GetRuntimeReportSwitch() != 0; }

WideString CrashInfoReportDirectory() {
  WideString directory = UserStateDirectory();
  // The name is appended without a separator, so it relies on UserStateDirectory ending in one.
  directory.AppendUnits(u"crashinfo/", 10);
  if (!EnsurePrivateDirectory(directory.Chars())) return WideString();
  return directory;
}

// Number 7 gives crashinfo-7.xml, and with asideIndex 2 crashinfo-7-2.xml. An empty result means
// that the directory could not be made, and callers must test for it.
WideString BuildRuntimeReportPath(uint32 number, uint32 asideIndex) {
  WideString path = CrashInfoReportDirectory();
  if (path.IsEmpty()) return path;
  path.AppendUnits(u"crashinfo-", 10);
  AppendUnsigned(path, number, false);
  if (asideIndex != 0) {
    path.AppendChar(u'-');
    AppendUnsigned(path, asideIndex, false);
  }
  path.AppendUnits(u".xml", 4);
  return path;
}

bool SaveReportText(const WideString& text, const char16* path, bool flushed) {
  // The UTF-8 form: at most three bytes per unit (a surrogate pair takes four for two).
  const int32 units = text.Len();
  GrowableArray<uint8> bytes;
  // Sized for the worst case, so the conversion needs no second pass: 10 units reserve 31 bytes.
  // Only the count returned by the conversion is saved.
  bytes.AppendUnset(units * 3 + 1);
  char8* cursor = reinterpret_cast<char8*>(bytes.Data());
  // The conversion gets the address of a separate cursor, so bytes.Data() still names the start
  // afterwards. A negative result ends the save before any file is touched.
  const int32 written = Utf16ToUtf8(&cursor, units * 3 + 1, text.Chars(), units);
  if (written < 0) return false;
  return SavePrivateFile(path, bytes.Data(), static_cast<uint64>(written), flushed);
}

void CrashInfoRefresh() {
  // Held to the end, so the report, the snapshot and the shared record are taken under one hold of
  // the lock.
  ScopedLock hold(CrashInfoLock());
  if (IsRuntimeReportOn()) {
    WideString text;
    BuildRuntimeReportText(text);
    // The directory is made and checked once, not on every refresh; a save that fails checks
    // it again (it may have been removed) and tries once more.
    static WideString* verified = new WideString();
    // Worked out on each refresh and compared with the directory last verified, so a changed state
    // directory is checked and made before it is used.
    WideString directory = UserStateDirectory();
    directory.AppendUnits(u"crashinfo/", 10);
    bool usable = WideString::Equals(directory, *verified, false);
    if (!usable && EnsurePrivateDirectory(directory.Chars())) {
      *verified = directory;
      usable = true;
    }
    if (usable) {
      WideString path = directory;
      // The name is assembled here because BuildRuntimeReportPath would check the directory each
      // time. It must stay equal to what that function gives for asideIndex 0, since
      // RemoveRuntimeReport finds the file through it.
      path.AppendUnits(u"crashinfo-", 10);
      AppendUnsigned(path, GetCrashInfoProperties().platformNumber, false);
      path.AppendUnits(u".xml", 4);
      if (!SaveReportText(text, path.Chars()) && EnsurePrivateDirectory(directory.Chars())) {
        SaveReportText(text, path.Chars());
      }
    }
    // Taken whether or not the save succeeded: what counts is the content of the last attempt and
    // its time.
    std::memcpy(g_written.texts, ReportTexts(GetCrashInfoProperties()), sizeof(g_written.texts));
    g_written.state = GetCrashInfoRuntimeState();
    g_written.when = ReadPerformanceCounter();
  }
  // Outside the switch: the shared record is brought up to date even when no runtime report is
  // written.
  CopyCrashInfoToInstalledRecord();
}

bool RuntimeReportRewriteDue() {
  if (!IsRuntimeReportOn()) return false;
  // The frequency is the number of ticks in a second. With 1000000000 ticks per second, a
  // difference of 400000000 is 0.4 seconds and answers false. This cheap test comes before the
  // byte comparisons.
  if (ReadPerformanceCounter() - g_written.when < PerformanceCounterFrequency()) return false;
  return std::memcmp(g_written.texts, ReportTexts(GetCrashInfoProperties()),
                     sizeof(g_written.texts)) != 0 ||
         std::memcmp(&g_written.state, &GetCrashInfoRuntimeState(), sizeof(g_written.state)) != 0;
}

void RemoveRuntimeReport() {
  // Uses asideIndex 0, so reports moved aside from ended runs are left alone.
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
    // Covers 0, the kind of a CrashReport whose kind was not set, and 5, which has no constant.
    default: return u"Unknown";
  }
}

// The names are padded to a common width so that the two hexadecimal columns line up. Names of 4
// and 7 units give a width of 8: the shorter gets four blanks, the longer one, and the format adds
// one more before the first number.
void CrashReport::AppendEntryTable() {
  if ((entries.Count() == 0)) {
    Element(text, u"EntryTable", nullptr);
    return;
  }
  int32 width = 0;
  for (const ReportEntry& entry : entries) width = entry.name.Len() > width ? entry.name.Len() : width;
  ++width;
  // Begins with a line break so that the first row does not share a line with the opening tag.
  // Element drops carriage returns, so in the document the rows are separated by line feeds alone.
  WideString table(kCrashReportLineBreak);
  for (const ReportEntry& entry : entries) {
    table.AppendFormatted(kEntryLineFormat, width, entry.name.Chars(),
                          static_cast<unsigned long long>(entry.firstValue),
                          static_cast<unsigned long long>(entry.secondValue));
    table.AppendUnits(kCrashReportLineBreak, 2);
  }
  Element(text, u"EntryTable", table.Chars());
}

// Condenses the build ids of the program and of modules with "keel" in their name into one value.
// Other modules add nothing, and the order of the entries counts. If entries exist but none match,
// the digest of no input is written; only an empty list gives an empty element.
void CrashReport::AppendEntryDigest() {
  if ((entries.Count() == 0)) {
    Element(text, u"EntryDigest", nullptr);
    return;
  }
  const WideString program = PlatformTextA(1);
  Digest20Builder digest;
  for (const ReportEntry& entry : entries) {
    if (WideString::Equals(entry.name, program, true) ||
        entry.name.Contains(kEntryDigestFragment, CaseMode::Insensitive)) {
      // Only the second value goes in. The first is the load address, which can differ from run to
      // run and would change the digest of an identical build.
      digest.Add(&entry.secondValue, sizeof(entry.secondValue));
    }
  }
  uint8 bytes[kDigest20Bytes];
  digest.Finish(bytes);
  Element(text, u"EntryDigest", WideString::FromBytesAsHex(bytes, kDigest20Bytes).Chars());
}

// Appends to text without clearing it, so one object builds one document. Set kind, message, the
// numbers and entries first. It takes no lock itself: unless withoutTables is set, the caller must
// hold CrashInfoLock, because the live tables and the name list are walked at the end.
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
  Element(text, u"ReportGuid", guid.units);
  Element(text, u"SessionLine", sessionLine);
  // For kinds 3, 4 and 6 both flags are false, and only KindName tells them apart.
  const uint8 isTwo = kind == 2 ? 1 : 0;
  const uint8 isOne = kind == 1 ? 1 : 0;
  BoolElement(text, u"IsKindTwo", isTwo);
  BoolElement(text, u"IsKindOne", isOne);
  Element(text, u"KindName", CrashKindName(kind));
  Element(text, u"Message", message);
  Element(text, u"Description", p.descriptionText);
  CrashInfoWriteCommonElements(text);
  AppendNumberElement(text, u"ReportNumber", reportNumber);
  Element(text, u"SuppliedText", GetSuppliedText());
  AppendEntryTable();
  AppendEntryDigest();
  WideString optional;
  // Left out when the override answers false, while SuppliedText above stays as an empty element
  // when it is null.
  if (GetOptionalText(&optional)) Element(text, u"OptionalText", optional.Chars());
  AppendReportCloseTag(text, u"CrashSummary");
  AppendReportOpenTag(text, u"CrashDiagnostics");
  // The override writes straight into text between the open section tags, so it has to append
  // complete elements.
  AppendDiagnostics();
  AppendNumberElement(text, u"ExternalNumber", p.externalNumber);
  AppendReportCloseTag(text, u"CrashDiagnostics");
  if (withoutTables) {
    // What another thread may be changing is left out: the sections stay, empty.
    const CrashInfoKeyValueTable none{};
    AppendKeyValueSections(text, none, none, GrowableArray<WideString>());
  } else {
    AppendKeyValueSections(text, CrashInfoKeyValuesA(), CrashInfoKeyValuesB(),
                           CrashInfoNameList());
  }
  AppendReportEnd(text);
}

// The text stays in the object after the save, also when that fails. The save runs with flushed
// false, so success does not mean that the bytes have reached the disk.
bool CrashReport::SaveDocument(const char16* fileName) {
  BuildDocument();
  return SaveReportText(text, fileName);
}

// Adds to the list without clearing it. Entries follow the order of ListLoadedModules, which
// thereby sets the row order of the table and the input order of the digest.
void GatherModuleEntries(GrowableArray<ReportEntry>* out) {
  GrowableArray<LoadedModule> modules;
  ListLoadedModules(&modules);
  for (const LoadedModule& module : modules) {
    ReportEntry entry;
    entry.name = module.name;
    // The fields are signed, but AppendEntryTable casts them back to unsigned before printing, so
    // a value with its top bit set keeps its 16 hexadecimal digits.
    entry.firstValue = static_cast<int64>(module.loadAddress);
    entry.secondValue = static_cast<int64>(module.buildIdPrefix);
    out->Add(std::move(entry));
  }
}

WideString BuildFullReportPath() {
  WideString path = CrashInfoReportDirectory();
  // Passes the failure on as an empty path, instead of a bare file name that would land in the
  // working directory.
  if (path.IsEmpty()) return path;
  path.AppendUnits(u"crash-", 6);
  const WideString name = MakeReportNameText();
  path.AppendUnits(name.Chars(), name.Len());
  path.AppendUnits(u".xml", 4);
  return path;
}

}  // namespace keel
