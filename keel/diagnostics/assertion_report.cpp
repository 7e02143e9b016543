#include "keel/diagnostics/assertion_report.h"

#include <atomic>

#include "keel/base/buffer_format.h"
#include "keel/base/check.h"
#include "keel/base/debugger.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/base/performance_counter.h"
#include "keel/base/stack_trace.h"
#include "keel/base/standard_error.h"
#include "keel/base/text_conversion.h"
#include "keel/diagnostics/assertion_testing.h"
#include "keel/diagnostics/fatal_error.h"
#include "keel/diagnostics/internal/report_room.h"
#include "keel/diagnostics/internal/report_text.h"
#include "keel/diagnostics/main_log_output.h"
#include "keel/diagnostics/multiline_log.h"
#include "keel/memory/crt_heap.h"
#include "keel/strings/string_hash.h"

namespace keel {
namespace {

constexpr int32 kEnsureReportUnits = kGlobalErrorBufferUnits;
constexpr int32 kEnsureStackBytes = 65535;
constexpr int32 kRecordedEnsureSlots = 4;
constexpr const char16* kEnsureLineFormat = u"%s at %hs(%d): %s";
constexpr const char16* kEnsureReportFormat = u"%s at %hs(%d): %s\nStack:\n";
constexpr const char16* kEnsureWithoutStackFormat = u"%s at %hs(%d) (no room for its stack text)";
constexpr const char16* kEnsureHeader = u"Ensure failed:";

std::atomic<uint8> g_checkReportsMuted{0};
std::atomic<uint8> g_ignoreDebugger{0};
std::atomic<int64> g_ensureFailures{0};
std::atomic<int32> g_ensuresInProgress{0};
std::atomic<NonFatalErrorReporter> g_nonFatalReporter{nullptr};

// The hashes of the first four ensure reports, duplicates included; guarded by the error
// output lock.
struct ReportedEnsureHashes {
  uint32 hashes[kRecordedEnsureSlots];
  uint32 count;
};
ReportedEnsureHashes g_reportedEnsures{};

// The report's hash: a CRC over its UTF-16 units, low byte first, most significant bit first.
uint32 EnsureReportHash(const char16* text) {
  const uint32* table = StringHashByteTable();
  uint32 crc = 0xFFFFFFFFu;
  for (; *text != 0; ++text) {
    const uint32 unit = *text;
    crc = (crc << 8) ^ table[(crc >> 24) ^ (unit & 0xFF)];
    crc = (crc << 8) ^ table[(crc >> 24) ^ (unit >> 8)];
  }
  return ~crc;
}

// Records the report's hash in the next free slot and announces a report that was not
// recorded before; true for such a new one. Once four are recorded no report is new. Under
// the lock, so that two threads with the same text cannot both find it new.
bool RecordEnsureReport(const char16* report) {
  const uint32 hash = EnsureReportHash(report);
  ScopedLock hold(GetErrorOutputLock());
  ReportedEnsureHashes& recorded = g_reportedEnsures;
  if (recorded.count >= kRecordedEnsureSlots) return false;
  bool found = false;
  for (uint32 i = 0; i < recorded.count; ++i) found = found || recorded.hashes[i] == hash;
  recorded.hashes[recorded.count++] = hash;
  if (!found) EnsureCallbacks().Broadcast();
  return !found;
}

void HandOverEnsureReport(const char16* report, int32 framesToSkip) {
  ScopedLock hold(GetErrorOutputLock());
  if (const NonFatalErrorReporter reporter = g_nonFatalReporter.load(std::memory_order_acquire)) {
    reporter(report, framesToSkip);
  }
  // A later crash must not show this ensure as its report.
  ClearErrorBuffers();
}

// Where the internal check macros of the platform layer report. A check that fails while a
// report is being built on the same thread is written plainly to standard error, so a fault
// in the reporting cannot recurse.
thread_local int32 t_reportDepth = 0;

// Never inlined into the reporter, whose frame must stay small.
__attribute__((noinline)) void ReportPlainly(const CheckFailure& failure) {
  char text[2048];
  const int32 length = NarrowFormatToBuffer(
      text, sizeof(text), "%s(%d): %s failed while reporting: %s %s\n", ReportFileName(failure.file),
      failure.line, failure.kind == CheckKind::kCheck ? "check" : "ensure",
      failure.expression != nullptr ? failure.expression : "",
      failure.message != nullptr ? failure.message : "");
  WriteStandardError(text, length >= 0 ? static_cast<uint64>(length) : sizeof(text) - 1);
}

void ReportFromCheckMacro(const CheckFailure& failure) {
  if (t_reportDepth > 0) {
    ReportPlainly(failure);
    return;
  }
  ++t_reportDepth;
  ReportRoom<char> expression(1024);
  NarrowFormatToBuffer(expression.Data(), static_cast<uint64>(expression.Count()), "%s failed: %s",
                       failure.kind == CheckKind::kCheck ? "Check" : "Ensure",
                       failure.expression != nullptr ? failure.expression : "");
  ReportRoom<char16> message(ReportMessageText::kUnits);
  char16* end = message.Data();
  if (failure.message != nullptr) {
    const auto* bytes = reinterpret_cast<const uint8*>(failure.message);
    int32 length = 0;
    while (length < message.Count() - 1 && bytes[length] != 0) ++length;
    Utf8ToUtf16(&end, message.Count() - 1, bytes, length);
  }
  *end = 0;
  if (failure.kind == CheckKind::kCheck) {
    ReportCheckFailure(expression.Data(), failure.file, failure.line, u"%s", message.Data());
  } else {
    ReportEnsureFailure(expression.Data(), failure.file, failure.line, message.Data(), 2);
  }
  --t_reportDepth;
}

// Installed when the library is loaded; tests swap it for their own while they run.
const bool g_checkReporterInstalled = (SetCheckReporter(&ReportFromCheckMacro), true);

}  // namespace

__attribute__((noinline)) void ReportCheckFailurePacked(const char* expressionText,
                                                        const char* sourceFile, int32 line,
                                                        const char16* format, const FormatArg* args,
                                                        int32 argCount) {
  if (g_checkReportsMuted.load(std::memory_order_relaxed) != 0) return;
  ReportMessageText message(format, args, argCount);
  ReportTitleText title(expressionText);
  FormatErrorReport(title.Text(), sourceFile, line, message.Text(), 0, 1);
}

void ReportCheckAndFatalMessage(const char* expressionText, const char* sourceFile, int32 line,
                                const char16* format, const FormatArg* args, int32 argCount) {
  ReportCheckFailurePacked(expressionText, sourceFile, line, format, args, argCount);
  if (IsDebuggerPresent()) return;
  OnFatalErrorWithoutDebugger(0);
  PrintFatalErrorMessagePacked(expressionText, sourceFile, line, format, args, argCount);
  // The end of a failed check's report: the process stops right after it.
  RunFatalReportHook(1);
}

__attribute__((noinline)) void ReportEnsureFailure(const char* expressionText,
                                                   const char* sourceFile, int32 line,
                                                   const char16* message, int32 framesToSkip) {
  if (SecondsPerCycleValue() == 0.0) return;
  if (message == nullptr) message = u"";
  g_ensureFailures.fetch_add(1, std::memory_order_relaxed);
  g_ensuresInProgress.fetch_add(1, std::memory_order_relaxed);

  ReportTitleText title(expressionText);
  const char* file = ReportFileName(sourceFile);
  FormatErrorReport(title.Text(), sourceFile, line, message, 1, framesToSkip + 1);

  if (IsDebuggerPresent() && g_ignoreDebugger.load(std::memory_order_relaxed) == 0) {
    // The report stays in the global error buffer for whoever looks at it in the debugger.
    KEEL_LOG(AssertionLog, kLogLevelError, kEnsureLineFormat, title.Text(), file, line, message);
    g_ensuresInProgress.fetch_sub(1, std::memory_order_relaxed);
    return;
  }

  // In the report's room, not on the stack: ensures fail on threads with little stack left.
  ReportRoom<char16> report(kEnsureReportUnits);
  bool handOver = true;
  char* stackText = static_cast<char*>(CrtMalloc(kEnsureStackBytes));
  if (stackText == nullptr) {
    // Without room for the stack the shorter report is still handed over.
    KEEL_LOG(AssertionLog, kLogLevelError, kEnsureWithoutStackFormat, title.Text(), file, line);
    WideFormat(report.Data(), report.Count(), kEnsureLineFormat, title.Text(), file, line, message);
  } else {
    const int32 units = report.Count();
    int32 length = WideFormat(report.Data(), units, kEnsureReportFormat, title.Text(), file, line, message);
    length = length < 0 ? 0 : (length < units ? length : units - 1);
    report.Data()[length] = 0;
    stackText[0] = 0;
    DumpBackTraceToBuffer(stackText, kEnsureStackBytes, SkipCount(framesToSkip), nullptr);
    AppendWidenedBytes(report.Data(), length, units, stackText);
    CrtFree(stackText);
    LogMultilineText(&AssertionLog.name, __FILE__, __LINE__, kEnsureHeader, report.Data(), kLogLevelError);
    GetMainLogOutput().Flush();
    handOver = RecordEnsureReport(report.Data());
  }
  if (handOver) HandOverEnsureReport(report.Data(), framesToSkip + 1);
  g_ensuresInProgress.fetch_sub(1, std::memory_order_relaxed);
}

void ReportEnsureFailurePacked(const char* expressionText, const char* sourceFile, int32 line,
                               const char16* format, const FormatArg* args, int32 argCount) {
  ReportMessageText message(format, args, argCount);
  ReportEnsureFailure(expressionText, sourceFile, line, message.Text(), 1);
}

CallbackList<void()>& EnsureCallbacks() {
  static CallbackList<void()> callbacks;
  return callbacks;
}

int64 GetEnsureFailureCount() { return g_ensureFailures.load(std::memory_order_relaxed); }

int32 EnsureReportsInProgress() { return g_ensuresInProgress.load(std::memory_order_relaxed); }

NonFatalErrorReporter SetNonFatalErrorReporter(NonFatalErrorReporter reporter) {
  return g_nonFatalReporter.exchange(reporter, std::memory_order_acq_rel);
}

void SetCheckReportsMuted(bool muted) {
  g_checkReportsMuted.store(muted ? 1 : 0, std::memory_order_relaxed);
}

void SetIgnoreDebugger(bool ignore) {
  g_ignoreDebugger.store(ignore ? 1 : 0, std::memory_order_relaxed);
}

void ResetReportedEnsuresForTesting() {
  ScopedLock hold(GetErrorOutputLock());
  g_reportedEnsures = {};
}

}  // namespace keel
