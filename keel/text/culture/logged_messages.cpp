// Two localized messages with one text argument.
#include "keel/text/culture/logged_messages.h"

#include "keel/base/log_formatted.h"
#include "keel/base/log_level.h"
#include "keel/text/culture/compiled_format_pattern.h"
#include "keel/text/culture/format_argument.h"

namespace keel {
namespace {

// Passed with each key when a pattern is looked up, so both messages share this namespace.
constexpr const char16* kLoggedMessageNamespace = u"LoggedMessages";

// The argumentName must equal the name inside the pattern's braces, because the argument is
// matched to its placeholder by that name. With "Reported: {Situation}", the name "Situation" and
// the text menu.ini, the result reads "Reported: menu.ini".
LocalizedText Message(const char16* key, const char16* pattern, const char16* argumentName,
                      const LocalizedText& argument) {
  FormatArgumentMap arguments;
  arguments.Add(WideString(argumentName), FormatArgValue::FromText(argument));
  return LocalizedText::FormatNamedFromList(
      CompiledFormatPattern::MakeFromText(LocalizedText::FromKey(pattern, kLoggedMessageNamespace, key)),
      arguments);
}

// The message arrives already built, so the level check spares only its conversion to a string and
// the output. Passing it through "%s" keeps percent signs in the text from being read as format
// specifiers.
void Log(const LogChannel& channel, const LocalizedText& message) {
  if (!channel.Passes(kLogLevelLog)) return;
  LogFormatted(__FILE__, __LINE__, &channel.name, kLogLevelLog, u"%s", message.ToString().Chars());
}

}  // namespace

LocalizedText MessageWithTextA(const LocalizedText& argument) {
  return Message(u"ReportAboutText", u"Reported: {Situation}", u"Situation", argument);
}

LocalizedText MessageWithTextB(const LocalizedText& argument) {
  return Message(u"NoteAboutText", u"Note: {Subject}", u"Subject", argument);
}

void LogMessageWithTextA(const LogChannel& channel, const LocalizedText& argument) {
  Log(channel, MessageWithTextA(argument));
}

void LogMessageWithTextB(const LogChannel& channel, const LocalizedText& argument) {
  Log(channel, MessageWithTextB(argument));
}

}  // namespace keel
