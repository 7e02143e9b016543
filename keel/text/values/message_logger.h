// MessageLogger: writes composite messages to the log on its channel, each at a level derived
// from the message's severity, between control lines that mark where a message starts and ends.
#pragma once

#include "keel/base/log_level.h"
#include "keel/base/name_value.h"
#include "keel/containers/growable_array.h"
#include "keel/text/values/composite_message.h"

namespace keel {

class MessageLogger {
 public:
  explicit MessageLogger(NameValue channelName) : channelName(channelName) {}
  virtual ~MessageLogger() = default;

  // Nothing when enabled is false. Levels by severity: 0 (critical) and 1 give 2, 2 and 3
  // give 3, others 5. A critical message is logged as an error, never through the fatal path:
  // a message for a user does not end the process.
  virtual void LogMessage(const CompositeMessageRef& message, bool enabled);
  virtual void LogMessages(const GrowableArray<CompositeMessageRef>& messages, bool enabled);
  // Logs a literal text of the code (LocalizedText::FromKey: its source, namespace and key)
  // on the logger's channel at the log level, in the current culture's words.
  void LogLocalizedNotice(const char16* source, const char16* textNamespace, const char16* key);

  // The level a severity is logged at.
  static LogLevel LevelForSeverity(int32 severity);

  NameValue channelName;
};

// The control lines that open a critical message and a warning.
inline constexpr const char16* kCriticalMessageOpening = u"---- critical message ----";
inline constexpr const char16* kWarningMessageOpening = u"---- warning ----";

// The plain level of a severity: 0 gives fatal, 1 error, 2 and 3 warning, others log.
// MessageLogger logs a critical message as an error instead.
LogLevel MessageSeverityToLogLevel(int32 severity);
// The control line that opens a message of the severity: 0 the critical opening, 2 and 3 the
// warning opening, others none (null).
const char16* MessageSeverityText(int32 severity);

}  // namespace keel
