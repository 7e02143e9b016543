/*
 * Writes a full crash report when the process ends fatally. The installed hook receives the kind
 * and hands it to the save, which takes its texts from the global error buffer. An out-of-memory
 * exit arrives by the same hook, through the fatal message it ends in.
 */
#include "keel/diagnostics/crashinfo/crash_info_fatal.h"

#include "keel/diagnostics/crashinfo/crash_info_properties.h"
#include "keel/diagnostics/crashinfo/crash_info_report.h"
#include "keel/diagnostics/fatal_error.h"
#include "keel/memory/out_of_memory.h"

namespace keel {
namespace {

// The full report of a fatal end: the global error buffer is the supplied text.
class FatalCrashReport final : public CrashReport {
 public:
  explicit FatalCrashReport(const char16* supplied) : supplied_(supplied) {}
  const char16* GetSuppliedText() override { return supplied_; }

 private:
  const char16* supplied_;
};

void OnFatalEnd(int32 kind) { SaveCrashReport(kind); }

}  // namespace

void InstallCrashInfoFatalReports() {
  SetFatalReportHook(&OnFatalEnd);
  SetOutOfMemoryExit(&CrashInfoOutOfMemoryExit);
}

WideString SaveCrashReport(int32 kind) {
  const char16* buffer = GlobalErrorBuffer();
  int32 firstLine = 0;
  // For "a failed\r\nb" the message is "a failed"; an empty buffer gives an empty message.
  while (buffer[firstLine] != 0 && buffer[firstLine] != u'\n' && buffer[firstLine] != u'\r') {
    ++firstLine;
  }
  const WideString message(buffer, firstLine);
  FatalCrashReport report(buffer);
  report.kind = kind;
  report.message = message.Chars();
  GatherModuleEntries(&report.entries);
  Lock& lock = CrashInfoLock();
  // Waiting here could hang the ending process when a stuck thread holds the lock.
  const bool locked = lock.TryEnter();
  report.withoutTables = !locked;
  const WideString path = BuildFullReportPath();
  const bool saved = !path.IsEmpty() && report.SaveDocument(path.Chars());
  if (locked) lock.Leave();
  return saved ? path : WideString();
}

}  // namespace keel
