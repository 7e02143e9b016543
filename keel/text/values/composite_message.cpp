#include "keel/text/values/composite_message.h"

namespace keel {
namespace {

// The severities' texts, keyed in one namespace; where the key reads well it is the source.
constexpr const char16* kSeverityNamespace = u"MessageSeverity";
constexpr const char16* kSeverityKeys[5] = {u"CriticalError", u"Error", u"PerformanceWarning", u"Warning",
                                            u"Info"};
constexpr const char16* kSeverityTexts[5] = {u"Critical error", u"Error", u"Performance warning",
                                             u"Warning", u"Info"};
// Errors, warnings and information share their style.
constexpr const char16* kSeverityStyles[3] = {u"MessageStyle.Error", u"MessageStyle.Warning",
                                              u"MessageStyle.Info"};
// {0} is the severity text.
constexpr const char16* kSeverityPattern = u"{0}:";
// {0} is the text so far, {1} the next part's.
constexpr const char16* kJoinPattern = u"{0} {1}";

// A pattern whose arguments are texts: every {n} becomes argument n. The patterns are fixed
// and hold no other braces.
LocalizedText ApplyPattern(const char16* pattern, const LocalizedText* arguments, int32 count) {
  // Each argument is read, and copied, for the caller: its reads are the library's own.
  const DisplayString::InnerReads inner;
  WideString text;
  for (const char16* c = pattern; *c != 0; ++c) {
    if (c[0] == u'{' && c[1] >= u'0' && c[1] <= u'9' && c[2] == u'}') {
      const int32 index = c[1] - u'0';
      if (index < count) {
        const WideString& argument = arguments[index].ToString();
        text.AppendUnits(argument.Chars(), argument.Len());
      }
      c += 2;
      continue;
    }
    text.AppendChar(*c);
  }
  return LocalizedText::FromString(std::move(text));
}

}  // namespace

LocalizedText GetMessageSeverityText(int32 severity) {
  if (severity < 0 || severity > 4) return LocalizedText();
  return LocalizedText::FromKey(kSeverityTexts[severity], kSeverityNamespace, kSeverityKeys[severity]);
}

NameValue GetMessageSeverityStyle(int32 severity) {
  if (severity < 0 || severity > 4) return NameValue();
  return NameValue::FromText(kSeverityStyles[severity == 4 ? 2 : severity / 2]);
}

CompositeMessageRef MessageList::Add(int32 severity, const LocalizedText& text) {
  CompositeMessageRef message = CompositeMessage::Create(severity, text);
  messages_.Add(message);
  return message;
}

SeverityMessagePart::SeverityMessagePart(int32 severity) : severity_(severity) {
  displayText_ = GetMessageSeverityText(severity);
}

CompositeMessageRef CompositeMessage::Create(int32 severity, const LocalizedText& text) {
  CompositeMessageRef message = CompositeMessageRef::Own(new CompositeMessage());
  message->severity_ = severity;
  message->AddPart(MessagePartRef::Own(new SeverityMessagePart(severity)));
  if (!text.IsEmpty()) message->AddPart(MessagePartRef::Own(new TextMessagePart(text)));
  return message;
}

CompositeMessageRef CompositeMessage::AddPart(const MessagePartRef& part) {
  parts_.Add(part);
  return ToCountedRef();
}

LocalizedText ComposeMessageText(const CompositeMessage& message) {
  LocalizedText result;
  int32 first = 0;
  const GrowableArray<MessagePartRef>& parts = message.Parts();
  if (parts.Count() > 0 && parts[0]->GetKind() == MessagePart::kSeverityKind) {
    const auto* severity = static_cast<const SeverityMessagePart*>(parts[0].Get());
    if (severity->Severity() != message.Severity()) {
      const LocalizedText argument = GetMessageSeverityText(message.Severity());
      result = ApplyPattern(kSeverityPattern, &argument, 1);
    }
    first = 1;
  } else {
    result = GetMessageSeverityText(message.Severity());
  }
  for (int32 i = first; i < parts.Count(); ++i) {
    const LocalizedText& text = parts[i]->GetDisplayText();
    if (result.IsEmpty()) {
      result = text;
    } else {
      const LocalizedText arguments[2] = {result, text};
      result = ApplyPattern(kJoinPattern, arguments, 2);
    }
  }
  return result;
}

}  // namespace keel
