#include "keel/diagnostics/fatal_error.h"

#include <atomic>
#include <cstdarg>
#include <cstdlib>

#include "keel/diagnostics/internal/formatted_text.h"
#include "keel/diagnostics/internal/log_line_bytes.h"
#include "keel/diagnostics/main_log_output.h"
#include "keel/platform/debugger.h"
#include "keel/platform/lock.h"
#include "keel/platform/standard_error.h"
#include "keel/platform/wide_format.h"

namespace keel {
namespace {

char16 g_globalErrorBuffer[kGlobalErrorBufferUnits];
std::atomic<uint8> g_crashing{0};
std::atomic<LogDevice*> g_fatalErrorDevice{nullptr};

// A function-local static, so a report made by a start-up initialiser finds it built.
Lock& ErrorOutputLock() {
  static Lock lock;
  return lock;
}

}  // namespace

const char16* GlobalErrorBuffer() { return g_globalErrorBuffer; }

uint8 CrashingFlag() { return g_crashing.load(std::memory_order_acquire); }

LogDevice* SetFatalErrorDevice(LogDevice* device) {
  return g_fatalErrorDevice.exchange(device, std::memory_order_acq_rel);
}

void FormatErrorReport(const char16* expressionText, const char* sourceFile, int32 line,
                       const char16* message, uint8 /*withoutStack*/, int32 /*framesToSkip*/) {
  ScopedLock hold(ErrorOutputLock());
  // A report longer than the buffer is cut by the formatter, which always terminates it.
  WideFormat(g_globalErrorBuffer, kGlobalErrorBufferUnits, u"%hs(%d): %s: %s",
             sourceFile != nullptr ? sourceFile : "?", line, expressionText, message);
}

void PrintFatalErrorMessage(const char* expressionText, const char* sourceFile, int32 line,
                            const char16* format, ...) {
  g_crashing.store(1, std::memory_order_release);
  LogDevice* device = g_fatalErrorDevice.load(std::memory_order_acquire);
  if (device == nullptr) return;
  va_list args;
  va_start(args, format);
  FormattedText message(format, args);
  va_end(args);
  device->Printf(u"%hs(%d): %hs: %s", sourceFile != nullptr ? sourceFile : "?", line,
                 expressionText, message.Text() != nullptr ? message.Text() : u"");
}

void FatalErrorTail() {
  g_crashing.store(1, std::memory_order_release);
  if (LogDevice* device = g_fatalErrorDevice.load(std::memory_order_acquire)) {
    device->Printf(u"%s", g_globalErrorBuffer);
    return;
  }
  LogLineBytes report(g_globalErrorBuffer, kLogLevelFatal, nullptr);
  WriteStandardError(report.Data(), report.Size());
  GetMainLogOutput().Flush();
  std::abort();
}

void RunFatalSequence() {
  if (IsDebuggerPresent()) DebugBreak();
  FatalErrorTail();
  // The tail may hand the report to an output that returns; a fatal path still ends here.
  GetMainLogOutput().Flush();
  std::abort();
}

}  // namespace keel
