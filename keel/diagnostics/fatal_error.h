// The end of every fatal path: the error report kept in the global error buffer, the fatal
// sequence that fatal log sites and failed checks run after their report, and its last step.
#pragma once

#include "keel/diagnostics/log_device.h"
#include "keel/platform/types.h"

namespace keel {

inline constexpr int32 kGlobalErrorBufferUnits = 16384;

// The text of the last error report, at most 16383 units and a terminator.
const char16* GlobalErrorBuffer();
// 1 once a fatal path is on its way out; never cleared.
uint8 CrashingFlag();

// The device the fatal tail prints the report on; null: standard error. Returns the previous.
LogDevice* SetFatalErrorDevice(LogDevice* device);

// Builds the report of a failure into the global error buffer:
// "<file>(<line>): <expressionText>: <message>". withoutStack and framesToSkip are for the
// stack text that the assertion path adds.
void FormatErrorReport(const char16* expressionText, const char* sourceFile, int32 line,
                       const char16* message, uint8 withoutStack, int32 framesToSkip);
// Sets the crashing flag and prints "<file>(<line>): <expressionText>: <message>" on the
// fatal-error device, when one is installed.
void PrintFatalErrorMessage(const char* expressionText, const char* sourceFile, int32 line,
                            const char16* format, ...);

// Sets the crashing flag and hands the global error buffer to the fatal-error device; without
// one it goes to standard error, the main log is flushed and the process aborts.
void FatalErrorTail();

// Breaks into an attached debugger, then runs the fatal tail; never returns.
[[noreturn]] void RunFatalSequence();

}  // namespace keel
