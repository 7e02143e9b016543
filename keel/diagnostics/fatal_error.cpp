/*
 * Builds error reports into one global buffer and takes a fatal end through to the abort. A
 * failure site first has FormatErrorReport fill the buffer under the error output lock, then calls
 * RunFatalSequence, which flushes the main log or breaks into the debugger and goes on to
 * FatalErrorTail. The tail prints whatever the buffer holds, so the report has to come first.
 * PrintFatalErrorMessagePacked stands apart: it prints its own text at once and leaves the buffer
 * alone. The hooks, the device and the flags are process-wide atomics, used without the lock.
 */
#include "keel/diagnostics/fatal_error.h"

#include <atomic>
#include <cstdlib>

#include "keel/base/buffer_format.h"
#include "keel/base/debug_output.h"
#include "keel/base/debugger.h"
#include "keel/base/stack_trace.h"
#include "keel/base/wide_format.h"
#include "keel/diagnostics/internal/report_room.h"
#include "keel/diagnostics/internal/report_text.h"
#include "keel/diagnostics/main_log_output.h"

namespace keel {
namespace {

char16 g_globalErrorBuffer[kGlobalErrorBufferUnits];
std::atomic<FatalReportHook> g_fatalReportHook{nullptr};
// Handed to the hook when RunFatalReportHook is called with 0; it stays 2 until
// SetPendingFatalKind changes it.
std::atomic<int32> g_pendingFatalKind{2};
std::atomic<uint8> g_fatalReportRan{0};
char g_secondaryErrorBuffer[kSecondaryErrorBufferBytes];
std::atomic<uint8> g_crashing{0};
std::atomic<LogDevice*> g_fatalErrorDevice{nullptr};
std::atomic<AssertionHook> g_assertionHook{nullptr};

constexpr int32 kReportUnits = 4096;
constexpr int32 kStackTextBytes = 4096;
constexpr const char16* kReportFormat = u"%s at %hs(%d): %s";
constexpr const char16* kReportWithoutStackFormat = u"%s at %hs(%d): %s\n(stack text left out)";
constexpr const char16* kStackSeparator = u"\nStack:\n";
constexpr const char16* kReportTrailer = u"\n";
constexpr const char16* kFatalMessageFormat = u"%s at %hs(%d): %s";
constexpr const char16* kReportErrorExpression = u"Error";

void PrintOnFatalOutput(const char16* text) {
  if (LogDevice* device = g_fatalErrorDevice.load(std::memory_order_acquire)) {
    // The text goes in as an argument, not as the format, so percent signs in a report print as
    // they are.
    device->Printf(u"%s", text);
  } else {
    ShowMessageOnLogAndStandardError(nullptr, kLogLevelFatal, text);
  }
}

}  // namespace

const char16* GlobalErrorBuffer() { return g_globalErrorBuffer; }

char* SecondaryErrorBuffer() { return g_secondaryErrorBuffer; }

Lock& GetErrorOutputLock() {
  // A function-local static, so a report made by a start-up initialiser finds it built.
  static Lock lock;
  return lock;
}

void ClearErrorBuffers() {
  g_globalErrorBuffer[0] = 0;
  g_secondaryErrorBuffer[0] = 0;
}

uint8 CrashingFlag() { return g_crashing.load(std::memory_order_acquire); }

LogDevice* SetFatalErrorDevice(LogDevice* device) {
  return g_fatalErrorDevice.exchange(device, std::memory_order_acq_rel);
}

AssertionHook SetAssertionHook(AssertionHook hook) {
  return g_assertionHook.exchange(hook, std::memory_order_acq_rel);
}

int32 CallAssertionHook(const char16* expressionText, const char* sourceFile, int32 line,
                        const char16* message) {
  // Loaded once, so the null check and the call see the same pointer even if another thread swaps
  // the hook in between.
  const AssertionHook hook = g_assertionHook.load(std::memory_order_acquire);
  return hook != nullptr ? hook(expressionText, sourceFile, line, message) : 0;
}

__attribute__((noinline)) void FormatErrorReport(const char16* expressionText,
                                                 const char* sourceFile, int32 line,
                                                 const char16* message, uint8 withoutStack,
                                                 int32 framesToSkip) {
  if (expressionText == nullptr) expressionText = u"";
  if (message == nullptr) message = u"";
  CallAssertionHook(expressionText, sourceFile, line, message);

  // The message and its stack text, kept to 4094 units. The stack text is cut so that the
  // report keeps its room too: a deep stack must not push the whole report past its buffer,
  // which would leave it without any stack.
  const char* file = ReportFileName(sourceFile);
  // The texts are in the report's room, not on the stack: a report is made on threads with
  // little stack left.
  ReportRoom<char16> report(kReportUnits);
  ReportRoom<char16> messageWithStack(kReportMessageUnits + 1);
  // Formatting into no buffer only measures: this is the length of everything but the message.
  // With a head of 100 units and a full 4096-unit report, room is 4096 - 1 - 100 = 3995. The cap
  // of 4094 on the next line matters when the head could not be measured and room would be 4095.
  const int32 headUnits = WideFormat(nullptr, 0, kReportFormat, expressionText, file, line, u"");
  int32 room = report.Count() - 1 - (headUnits > 0 ? headUnits : 0);
  room = room < messageWithStack.Count() - 1 ? room : messageWithStack.Count() - 1;
  int32 length = AppendUnitsBounded(messageWithStack.Data(), 0, messageWithStack.Count(), message);
  // A message that already fills the room gets no stack text, and the walk is skipped.
  if (withoutStack == 0 && length < room) {
    ReportRoom<char, 1> stackText(kStackTextBytes);
    stackText.Data()[0] = 0;
    // A room of one byte holds just the terminator, so there is nowhere to put a stack.
    if (stackText.Count() > 1) {
      DumpBackTraceToBuffer(stackText.Data(), static_cast<uint64>(stackText.Count()), SkipCount(framesToSkip), nullptr);
    }
    // The limit counts the terminator, hence room + 1. Separator and stack are cut there, so the
    // head and this text together still fit the report.
    length = AppendUnitsBounded(messageWithStack.Data(), length, room + 1, kStackSeparator);
    AppendWidenedBytes(messageWithStack.Data(), length, room + 1, stackText.Data());
  }

  // Taken only now, so the assertion hook and the stack walk run without the lock; it is held
  // until the global buffer is complete.
  ScopedLock hold(GetErrorOutputLock());
  PlatformDebugOutputFormatted(kReportFormat, expressionText, file, line, message);
  if (WideFormatToBuffer(report.Data(), report.Count(), kReportFormat, expressionText, file, line,
                         messageWithStack.Data()) < 0) {
    // Too long with the stack: the message alone, cut by the formatter when it must be.
    WideFormat(report.Data(), report.Count(), kReportWithoutStackFormat, expressionText, file, line, message);
  }
  const int32 reportLength =
      AppendUnitsBounded(g_globalErrorBuffer, 0, kGlobalErrorBufferUnits, report.Data());
  // The report is far shorter than the 16384-unit global buffer, so the newline always finds space
  // after it.
  AppendUnitsBounded(g_globalErrorBuffer, reportLength, kGlobalErrorBufferUnits, kReportTrailer);
}

__attribute__((noinline)) void ReportErrorFormattedPacked(const char* sourceFile, int32 line,
                                                          const char16* format, const FormatArg* args,
                                                          int32 argCount) {
  ReportMessageText message(format, args, argCount);
  // The 0 asks for the stack and the 1 accounts for this function's own frame, which is why it
  // must not be inlined.
  FormatErrorReport(kReportErrorExpression, sourceFile, line, message.Text(), 0, 1);
}

void PrintFatalErrorMessagePacked(const char* expressionText, const char* sourceFile, int32 line,
                                  const char16* format, const FormatArg* args, int32 argCount) {
  // Set before any formatting, so code that asks CrashingFlag sees the crash while the message is
  // still being built.
  g_crashing.store(1, std::memory_order_release);
  ReportMessageText message(format, args, argCount);
  ReportTitleText title(expressionText);
  const char* file = ReportFileName(sourceFile);
  ReportRoom<char16> text(kReportUnits);
  WideFormat(text.Data(), text.Count(), kFatalMessageFormat, title.Text(), file, line, message.Text());
  PrintOnFatalOutput(text.Data());
}

void OnFatalErrorWithoutDebugger(int32 /*reserved*/) { GetMainLogOutput().Flush(); }

FatalReportHook SetFatalReportHook(FatalReportHook hook) {
  return g_fatalReportHook.exchange(hook, std::memory_order_acq_rel);
}

void SetPendingFatalKind(int32 kind) { g_pendingFatalKind.store(kind, std::memory_order_release); }

void RunFatalReportHook(int32 kind) {
  // The exchange lets one caller through, even when two threads fail together or the hook itself
  // ends in a fatal error. The mark is set before the hook is looked up, so a call with none
  // installed uses up the single run too.
  if (g_fatalReportRan.exchange(1, std::memory_order_acq_rel) != 0) return;
  FatalReportHook hook = g_fatalReportHook.load(std::memory_order_acquire);
  if (hook == nullptr) return;
  hook(kind != 0 ? kind : g_pendingFatalKind.load(std::memory_order_acquire));
}

void FatalErrorTail() {
  g_crashing.store(1, std::memory_order_release);
  // Runs before the printing, so the crash report is made even if the device throws; 0 selects the
  // pending kind.
  RunFatalReportHook(0);
  PrintOnFatalOutput(g_globalErrorBuffer);
  // Comes after the printing, because without a device that text goes to the main log as well, and
  // abort flushes nothing.
  GetMainLogOutput().Flush();
  std::abort();
}

void RunFatalSequence() {
  if (!IsDebuggerPresent()) {
    OnFatalErrorWithoutDebugger(0);
  } else {
    DebugBreak();
  }
  // Also reached when a debugger resumes after the break, so continuing there still ends the
  // process.
  FatalErrorTail();
}

}  // namespace keel
