/*
 * Writes composed messages to the log, with level and opening chosen from a numeric severity. A
 * message goes out in order as an opening if its severity has one, the composed text, then an
 * empty control entry. Batches take the same path message by message, while localized notices
 * bypass severity.
 */
#include "keel/text/values/message_logger.h"

#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"

namespace keel {

LogLevel MessageSeverityToLogLevel(int32 severity) {
  switch (severity) {
    case 0:
      return kLogLevelFatal;
    case 1:
      return kLogLevelError;
    case 2:
    case 3:
      return kLogLevelWarning;
    default:
      return kLogLevelLog;
  }
}

// Null for severity 1 and anything outside 0 to 3, so callers must test the result before
// formatting it.
const char16* MessageSeverityText(int32 severity) {
  if (severity == 0) return kCriticalMessageOpening;
  if (severity == 2 || severity == 3) return kWarningMessageOpening;
  return nullptr;
}

// Severity 0 becomes an error here instead of the general mapping's fatal level; others pass
// through, so 3 stays a warning.
LogLevel MessageLogger::LevelForSeverity(int32 severity) {
  return severity == 0 ? kLogLevelError : MessageSeverityToLogLevel(severity);
}

void MessageLogger::LogMessage(const CompositeMessageRef& message, bool enabled) {
  if (!enabled || message.IsEmpty()) return;
  const int32 severity = message->Severity();
  if (const char16* opening = MessageSeverityText(severity)) {
    LogFormatted(__FILE__, __LINE__, &LogSystemChannel.name, kLogLevelControl, u"%s", opening);
  }
  const LocalizedText text = ComposeMessageText(*message);
  {
    // The composed text may be the caller's own text: the read for the log is the library's.
    const DisplayString::InnerReads inner;
    LogFormattedWithContext(__FILE__, 70, &channelName, LevelForSeverity(severity), u"%s",
                            text.ToString().Chars());
  }
  // Sent even when no opening was written, as for severity 1.
  LogFormatted(__FILE__, __LINE__, &LogSystemChannel.name, kLogLevelControl, u"%s", u"");
}

void MessageLogger::LogLocalizedNotice(const char16* source, const char16* textNamespace,
                                       const char16* key) {
  const LocalizedText text = LocalizedText::FromKey(source, textNamespace, key);
  LogFormattedWithContext(__FILE__, __LINE__, &channelName, kLogLevelLog, u"%s",
                          text.ToString().Chars());
}

// An empty reference skips only itself; later messages are still logged.
void MessageLogger::LogMessages(const GrowableArray<CompositeMessageRef>& messages, bool enabled) {
  for (const CompositeMessageRef& message : messages) LogMessage(message, enabled);
}

}  // namespace keel
