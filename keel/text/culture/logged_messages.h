// Two localized messages with one text argument, logged on a given channel: the messages of
// objects that report about a text they hold.
#pragma once

#include "keel/base/log_channel.h"
#include "keel/text/values/localized_text.h"

namespace keel {

// "{Situation}" and "{Subject}" of two keyed patterns, filled with the argument and logged
// at level 5 when the channel passes it.
void LogMessageWithTextA(const LogChannel& channel, const LocalizedText& argument);
void LogMessageWithTextB(const LogChannel& channel, const LocalizedText& argument);

// The messages themselves, as logged.
LocalizedText MessageWithTextA(const LocalizedText& argument);
LocalizedText MessageWithTextB(const LocalizedText& argument);

}  // namespace keel
