// The error report kept in the global error buffer, the fatal sequence that fatal log sites run
// after their report, and its last step, which never lets the process carry on.
#pragma once

#include "keel/base/lock.h"
#include "keel/base/log_formatted.h"
#include "keel/base/types.h"
#include "keel/diagnostics/log_device.h"

namespace keel {

inline constexpr int32 kGlobalErrorBufferUnits = 16384;
inline constexpr int32 kSecondaryErrorBufferBytes = 8192;
// The longest message a report carries, its stack text included.
inline constexpr int32 kReportMessageUnits = 4094;

// The text of the last error report, at most 16383 units and a terminator.
const char16* GlobalErrorBuffer();
// A second report text that other parts of the library fill (8-bit); an ensure's hand-over
// clears it along with the global error buffer.
char* SecondaryErrorBuffer();
// Guards the global error buffer. Never held while a device is written.
Lock& GetErrorOutputLock();
// Empties the global and the secondary error buffer; the caller holds the error output lock.
void ClearErrorBuffers();

// 1 once a fatal path is on its way out; never cleared.
uint8 CrashingFlag();

// The device the fatal reports are printed on. Null (the default): standard error and the
// main log. Whatever the device does, the fatal tail ends the process after it; only a device
// that throws (a test's) leaves the tail. Returns the previous device.
LogDevice* SetFatalErrorDevice(LogDevice* device);

// Called with every report before it is built; installed by whoever wants to see failures
// first. Returns what the hook returns, or 0 without a hook.
using AssertionHook = int32 (*)(const char16* expressionText, const char* sourceFile, int32 line,
                                const char16* message);
AssertionHook SetAssertionHook(AssertionHook hook);
int32 CallAssertionHook(const char16* expressionText, const char* sourceFile, int32 line,
                        const char16* message);

// Builds the report of a failure into the global error buffer:
// "<expressionText> at <file>(<line>): <message>", and unless withoutStack the calling stack
// below a separator line (skipping framesToSkip frames above the caller). A message with its
// stack text is kept to 4094 units; when the report does not fit its 4096-unit buffer it is
// built again without the stack. The debugger output gets the message without the stack.
void FormatErrorReport(const char16* expressionText, const char* sourceFile, int32 line,
                       const char16* message, uint8 withoutStack, int32 framesToSkip);
// The engines of ReportErrorFormatted and PrintFatalErrorMessage, over packed arguments.
void ReportErrorFormattedPacked(const char* sourceFile, int32 line, const char16* format, const FormatArg* args,
                                int32 argCount);
void PrintFatalErrorMessagePacked(const char* expressionText, const char* sourceFile, int32 line,
                                  const char16* format, const FormatArg* args, int32 argCount);

// Formats the message (4096 units at most) and reports it with the stack, as FormatErrorReport.
// The caller then runs the fatal sequence. The format is checked against the arguments' types
// when the caller compiles (CheckedFormat: a format that is not a constant goes in as
// RuntimeFormat{text}, and a mismatch in it is a failed ensure), here and below. Inlined, so
// that the stack starts at the caller as it did.
template <class... Args>
[[gnu::always_inline]] inline void ReportErrorFormatted(const char* sourceFile, int32 line,
                                                        CheckedFormat<std::type_identity_t<Args>...> format,
                                                        const Args&... args) {
  const PackedFormatArgs<Args...> packed(args...);
  ReportErrorFormattedPacked(sourceFile, line, format.Text(), packed.Data(), packed.Count());
}

// Sets the crashing flag and prints "<title> at <file>(<line>): <message>" on the fatal-error
// device (standard error and the main log without one); the title is the expression text.
template <class... Args>
[[gnu::always_inline]] inline void PrintFatalErrorMessage(const char* expressionText, const char* sourceFile,
                                                          int32 line,
                                                          CheckedFormat<std::type_identity_t<Args>...> format,
                                                          const Args&... args) {
  const PackedFormatArgs<Args...> packed(args...);
  PrintFatalErrorMessagePacked(expressionText, sourceFile, line, format.Text(), packed.Data(), packed.Count());
}

// Run on a fatal path when no debugger is attached: writes out the main log, so what led to the
// failure is kept whatever happens next. It returns to its caller.
void OnFatalErrorWithoutDebugger(int32 reserved);

// What a fatal end hands to the crash report (the crash information installs it): the kind of
// the crash. Runs at most once per process, on the first fatal end; a hook installed later, or
// null, changes nothing for an end already reported. Returns the previous hook.
using FatalReportHook = void (*)(int32 kind);
FatalReportHook SetFatalReportHook(FatalReportHook hook);
// Runs the hook with kind (0: the pending kind), once per process; later calls do nothing.
void RunFatalReportHook(int32 kind);

// Sets the crashing flag, runs the fatal report hook, prints the global error buffer on the
// fatal-error device (standard error and the main log without one), flushes the main log and
// aborts.
[[noreturn]] void FatalErrorTail();


}  // namespace keel
