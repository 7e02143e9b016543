// The reports of failed checks (which end the process) and failed ensures (which go on): both
// fill the global error buffer; an ensure is also logged with its stack and each distinct one
// is handed over once. The internal check macros report through here.
#pragma once

#include "keel/base/types.h"
#include "keel/base/wide_format.h"
#include "keel/callbacks/callback_list.h"

namespace keel {

// The formats of the two formatting front ends below are checked against the arguments'
// types when the caller compiles (CheckedFormat: a format that is not a constant goes in as
// RuntimeFormat{text}, and a mismatch in it is a failed ensure). They are inlined into the
// caller, so that the stack of a report starts where it did.

// Reports a failed check into the global error buffer, with the stack. Nothing while check
// reports are muted.
void ReportCheckFailurePacked(const char* expressionText, const char* sourceFile, int32 line,
                              const char16* format, const FormatArg* args, int32 argCount);
// ReportCheckFailurePacked; then, unless a debugger is attached, OnFatalErrorWithoutDebugger
// and the fatal message on the fatal-error output. The caller then breaks or ends the process.
void ReportCheckAndFatalMessage(const char* expressionText, const char* sourceFile, int32 line,
                                const char16* format, const FormatArg* args, int32 argCount);
template <class... Args>
[[gnu::always_inline]] inline void ReportCheckFailure(const char* expressionText, const char* sourceFile,
                                                      int32 line, CheckedFormat<std::type_identity_t<Args>...> format,
                                                      const Args&... args) {
  const PackedFormatArgs<Args...> packed(args...);
  ReportCheckAndFatalMessage(expressionText, sourceFile, line, format.Text(), packed.Data(), packed.Count());
}

// Reports a failed ensure and goes on. Ignored until the platform's timing is initialised.
// With a debugger attached (and not ignored) it only logs one error line; otherwise the report
// and the calling stack are logged line by line on AssertionLog, and a report whose text was
// not seen among the first four is announced on EnsureCallbacks and handed to the non-fatal
// error reporter.
void ReportEnsureFailure(const char* expressionText, const char* sourceFile, int32 line,
                         const char16* message, int32 framesToSkip);
// When report is set, formats the message (4096 units at most) and reports it. Always false,
// so that a site can fold its condition and the report into one expression.
void ReportEnsureFailurePacked(const char* expressionText, const char* sourceFile, int32 line,
                               const char16* format, const FormatArg* args, int32 argCount);
template <class... Args>
[[gnu::always_inline]] inline bool ReportEnsureFailureFormatted(bool report, const char* expressionText,
                                                                const char* sourceFile, int32 line,
                                                                CheckedFormat<std::type_identity_t<Args>...> format,
                                                                const Args&... args) {
  if (!report) return false;
  const PackedFormatArgs<Args...> packed(args...);
  ReportEnsureFailurePacked(expressionText, sourceFile, line, format.Text(), packed.Data(), packed.Count());
  return false;
}

// Failed ensures since the process started, and those being reported right now.
int64 GetEnsureFailureCount();
int32 EnsureReportsInProgress();

// Receives each ensure report that is handed over (the text with its stack). Linux has no
// service to hand it to: by default nothing more is done, the report having been logged.
// Returns the previous reporter.
using NonFatalErrorReporter = void (*)(const char16* report, int32 framesToSkip);
NonFatalErrorReporter SetNonFatalErrorReporter(NonFatalErrorReporter reporter);

// Broadcast once for every ensure report that is new (its text not among the first four
// recorded), under the error output lock. Add to it during start-up, from one thread.
CallbackList<void()>& EnsureCallbacks();

// While set, failed checks report nothing (they still stop the process).
void SetCheckReportsMuted(bool muted);
// While set, an attached debugger does not change how ensures are reported.
void SetIgnoreDebugger(bool ignore);

}  // namespace keel
