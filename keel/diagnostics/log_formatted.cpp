#include "keel/base/log_formatted.h"

#include <atomic>

#include "keel/base/lock.h"
#include "keel/base/wide_format.h"
#include "keel/diagnostics/fatal_error.h"
#include "keel/diagnostics/internal/formatted_text.h"
#include "keel/diagnostics/internal/report_room.h"
#include "keel/diagnostics/main_log_output.h"

namespace keel {
namespace {

std::atomic<LogDevice*> g_errorWarningDevice{nullptr};

constexpr int32 kFatalFormatUnits = 8192;
constexpr int32 kFatalMessageUnits = 4096;
// The expression text a fatal message's report carries (the fatal-error output takes 8 bits).
constexpr const char16* kFatalExpressionText = u"Fatal error";
constexpr const char* kFatalExpressionNarrow = "Fatal error";

char16 g_fatalFormatBuffer[kFatalFormatUnits];

// A function-local static, not a start-up initialiser's: a fatal message logged by an
// earlier initialiser must not find the lock unbuilt.
Lock& FatalLock() {
  static Lock lock;
  return lock;
}

bool IsErrorWarningLevel(LogLevel level) {
  return (level >= kLogLevelError && level <= kLogLevelDisplay) || level == kLogLevelControl;
}

// Formats a fatal message into the shared fatal buffer and takes a copy of at most 4094
// units of it; the lock is held only while the shared buffer is in use.
void CopyFatalMessage(const char16* format, const FormatArg* args, int32 argCount, char16* message, int32 count) {
  ScopedLock hold(FatalLock());
  const char16* text = g_fatalFormatBuffer;
  if (WideFormatPacked(g_fatalFormatBuffer, kFatalFormatUnits, format, args, argCount) < 0) {
    text = FormattedText::kFormatErrorText;
  }
  int32 units = 0;
  for (; units < count - 2 && text[units] != 0; ++units) message[units] = text[units];
  message[units] = 0;
  message[count - 2] = 0;
  message[count - 1] = 0;
}

}  // namespace

// Both log calls format and route the same way; they differ only in their fatal path.
void LogFormattedPacked(const char* sourceFile, int32 line, const NameValue* channelName, LogLevel level,
                        bool withContext, const char16* format, const FormatArg* args, int32 argCount) {
  if (level == kLogLevelFatal) {
    // In the report's room: a fatal log is made on threads with little stack left.
    ReportRoom<char16> message(kFatalMessageUnits);
    CopyFatalMessage(format, args, argCount, message.Data(), message.Count());
    FormatErrorReport(kFatalExpressionText, sourceFile, line, message.Data(), 0, 1);
    // The message goes in as an argument, so nothing in it is read as a format.
    if (withContext) {
      PrintFatalErrorMessage(kFatalExpressionNarrow, sourceFile, line, u"%s", message.Data());
    }
    return;
  }
  FormattedText text(format, args, argCount);
  if (text.Text() == nullptr) return;
  LogDevice* device = IsErrorWarningLevel(level)
                          ? g_errorWarningDevice.load(std::memory_order_acquire)
                          : nullptr;
  if (device == nullptr) device = &GetMainLogOutput();
  device->Log(channelName, level, text.Text());
}

LogDevice* GetErrorWarningDevice() { return g_errorWarningDevice.load(std::memory_order_acquire); }

LogDevice* SetErrorWarningDevice(LogDevice* device) {
  return g_errorWarningDevice.exchange(device, std::memory_order_acq_rel);
}

int32 FormatToFixedBufferPacked(char16* buffer, const char16* format, const FormatArg* args, int32 argCount) {
  const int32 length = WideFormatPacked(buffer, kFixedFormatBufferUnits, format, args, argCount);
  return length >= 0 && length < kFixedFormatBufferUnits ? length : -1;
}

}  // namespace keel
