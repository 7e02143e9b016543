// CompositeMessage: a severity and an ordered list of message parts that together describe one
// diagnostic for a user, and ComposeMessageText, which joins them into one text.
#pragma once

#include "keel/base/name_value.h"
#include "keel/base/types.h"
#include "keel/containers/counted_ref.h"
#include "keel/containers/growable_array.h"
#include "keel/text/values/message_part.h"
#include "keel/text/values/localized_text.h"

namespace keel {

class CompositeMessage;
using CompositeMessageRef = CountedRef<CompositeMessage, RefMode::kSingleThreaded>;

// Severities 0 (critical) to 4 (information).
inline constexpr int32 kMessageSeverityCritical = 0;
inline constexpr int32 kMessageSeverityError = 1;
inline constexpr int32 kMessageSeverityPerformance = 2;
inline constexpr int32 kMessageSeverityWarning = 3;
inline constexpr int32 kMessageSeverityInfo = 4;

// The severity's text; any other value gives the empty text.
LocalizedText GetMessageSeverityText(int32 severity);
// The style a severity is shown in: one for critical and other errors, one for performance
// and other warnings, one for information; any other value gives the empty name.
NameValue GetMessageSeverityStyle(int32 severity);

class SeverityMessagePart final : public MessagePart {
 public:
  explicit SeverityMessagePart(int32 severity);
  int32 GetKind() const override { return kSeverityKind; }
  int32 Severity() const { return severity_; }

 private:
  int32 severity_;
};

class TextMessagePart final : public MessagePart {
 public:
  explicit TextMessagePart(const LocalizedText& text) { displayText_ = text; }
  int32 GetKind() const override { return kTextKind; }
};

// Built, combined and logged on one thread.
class CompositeMessage : public WeakSelfReference<CompositeMessage, RefMode::kSingleThreaded> {
 public:
  // A message of the severity: a severity part first and, when text is not empty, a text
  // part with it.
  static CompositeMessageRef Create(int32 severity, const LocalizedText& text);

  // Appends the part; returns a reference to this message.
  CompositeMessageRef AddPart(const MessagePartRef& part);

  int32 Severity() const { return severity_; }
  const GrowableArray<MessagePartRef>& Parts() const { return parts_; }

 private:
  GrowableArray<MessagePartRef> parts_;
  int32 severity_ = kMessageSeverityInfo;
};

// Messages gathered for a user, in the order they were added.
class MessageList {
 public:
  CompositeMessageRef AddInfo(const LocalizedText& text) { return Add(kMessageSeverityInfo, text); }
  CompositeMessageRef AddWarning(const LocalizedText& text) { return Add(kMessageSeverityWarning, text); }
  CompositeMessageRef Add(int32 severity, const LocalizedText& text);

  const GrowableArray<CompositeMessageRef>& Messages() const { return messages_; }
  int32 Count() const { return messages_.Count(); }

 private:
  GrowableArray<CompositeMessageRef> messages_;
};

// The severity's text (unless the first part already shows the same severity), then every
// part's display text, joined by the two fixed patterns.
LocalizedText ComposeMessageText(const CompositeMessage& message);

}  // namespace keel
