// The crash-information report: the XML document written from the properties, as the runtime
// report that always describes the live process and as the full report of a crash.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/growable_array.h"
#include "keel/diagnostics/crashinfo/crash_info_properties.h"
#include "keel/strings/wide_string.h"

namespace keel {

// The declaration and its line break (40 units) and the line break after every element.
inline constexpr const char16* kCrashReportDeclaration =
    u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
inline constexpr const char16* kCrashReportLineBreak = u"\r\n";
inline constexpr int32 kRuntimeReportReserveUnits = 32769;

// Appends <tag>escaped value</tag> and the line break; a null value writes an empty element.
// The tag is made a valid name: every unit that may not stand there becomes '_' (an empty
// tag becomes "_").
void AppendReportElement(WideString& text, const char16* tag, const char16* value);
void AppendReportBoolElement(WideString& text, const char16* tag, const uint8* flag);
// Appends value with the five XML characters as entity references; carriage returns, other
// control characters but tab and line feed, unpaired surrogates and U+FFFE and U+FFFF are
// dropped, since no XML document may hold them. A null value appends nothing.
void EscapeReportText(WideString& text, const char16* value);
// Appends the unit sequence as an XML name (see AppendReportElement).
void AppendReportName(WideString& text, const char16* name);
void AppendReportHeader(WideString& text);
void AppendReportEnd(WideString& text);
void AppendReportOpenTag(WideString& text, const char16* tag);
void AppendReportCloseTag(WideString& text, const char16* tag);
// The 54 common elements of both reports, from this run's properties or from those given.
void CrashInfoWriteCommonElements(WideString& text);
void CrashInfoWriteCommonElements(WideString& text, const CrashInfoProperties& properties);
// The three runtime flags and the log-file path.
void AppendRuntimeStateElements(WideString& text);
void AppendRuntimeStateElements(WideString& text, const CrashInfoRuntimeState& state);
// The whole runtime report.
void BuildRuntimeReportText(WideString& text);
// The sections of both tables and, when it holds a name, of the name list.
void AppendKeyValueSections(WideString& text, const CrashInfoKeyValueTable& keyValuesA,
                            const CrashInfoKeyValueTable& keyValuesB,
                            const GrowableArray<WideString>& names);

// The runtime-report switch: while it is 0, CrashInfoRefresh writes nothing.
void SetRuntimeReportSwitch(int32 value);
int32 GetRuntimeReportSwitch();
bool IsRuntimeReportOn();

// The reports' directory, $XDG_STATE_HOME/keel/crashinfo/ (with its fallbacks), made with
// mode 0700 when missing; empty when it cannot be.
WideString CrashInfoReportDirectory();
// <directory>crashinfo-<number>.xml
// With asideIndex above 0: crashinfo-<number>-<asideIndex>.xml, the report of an ended run
// whose files a later run of the same number moved aside (see crash_info_ended_runs.h).
WideString BuildRuntimeReportPath(uint32 number, uint32 asideIndex = 0);
// Saves a report text as UTF-8 with mode 0600 through a temporary file (with flushed, on the
// disk before it answers, as SavePrivateFile); false on failure.
bool SaveReportText(const WideString& text, const char16* path, bool flushed = false);

// Rebuilds the runtime report and writes it (while the switch is on), then copies the
// properties into the shared record when one is installed. A failed save is not reported.
void CrashInfoRefresh();
// Whether the runtime report is on, a text of the properties or a field of the runtime state
// differs from what it last wrote, and that write is at least a second old. Under
// CrashInfoLock.
bool RuntimeReportRewriteDue();
// Removes this run's runtime report (at a clean exit).
void RemoveRuntimeReport();

struct ReportEntry {
  WideString name;
  int64 firstValue = 0;
  int64 secondValue = 0;
};

// Kinds of crash report.
inline constexpr int32 kCrashKindFailedCheck = 1;
inline constexpr int32 kCrashKindFatalLog = 2;
inline constexpr int32 kCrashKindOutOfMemory = 3;
inline constexpr int32 kCrashKindHang = 4;
inline constexpr int32 kCrashKindRequested = 6;
const char16* CrashKindName(int32 kind);

// The full report. The caller derives from it for the texts only it knows.
class CrashReport {
 public:
  CrashReport() = default;
  virtual ~CrashReport() = default;

  // A text for the optional element; false when there is none.
  virtual bool GetOptionalText(WideString* out) { (void)out; return false; }
  // The supplied text (escaped in the document); null for none.
  virtual const char16* GetSuppliedText() { return nullptr; }
  // Appends elements of its own inside the diagnostics section.
  virtual void AppendDiagnostics() {}

  // Appends the full report to text.
  void BuildDocument();
  // BuildDocument, then saves text to the path; false when the save fails.
  bool SaveDocument(const char16* fileName);

  void AppendEntryTable();
  void AppendEntryDigest();

  int32 kind = 0;
  const char16* message = nullptr;
  int32 reportNumber = 0;
  GrowableArray<ReportEntry> entries;
  WideString text;
  int32 sessionNumber = 0;
  // Set by the fatal path when it could not take CrashInfoLock: the name list and the tables,
  // which another thread may be changing, are left out.
  bool withoutTables = false;
};

// The entries of a crash report: every loaded module with its load address and the first 8
// bytes of its build id.
void GatherModuleEntries(GrowableArray<ReportEntry>* out);

// The path of a new full report: <directory>crash-<MakeReportNameText>.xml.
WideString BuildFullReportPath();

}  // namespace keel
