// The command-line switch test and switch-value readers, and where the platform layer finds the
// process's command line. A switch is a token "-name" or "-name=value"; names ignore ASCII case.
#pragma once

#include "keel/base/types.h"

namespace keel {

class WideString;

// The command line store installs its reader here when it starts; the reader returns null
// while the host has not set the command line. Without a reader the command line is not set.
using CommandLineSource = const char16* (*)();
void SetCommandLineSource(CommandLineSource source);
// The current command line, or null when it has not been set.
const char16* CurrentCommandLine();

// Tokens are separated by white space; double quotes may enclose white space inside a token
// (-name="a b"). A switch token starts with '-'; "-name" and "-name=..." both carry the switch
// "name", "-namex" does not. A null command line carries nothing.
bool CommandLineHasSwitch(const char16* commandLine, const char16* switchName);
// The argument of the token at *cursor, as the readers below see it: the token without the
// double quotes around the whole of it ("a b" gives a b, "" the empty text), else without
// those around the value after its first '=' at a position above 0 (-name="a b" gives
// -name=a b); every other double quote stays. *cursor moves past the token. False at the end
// of the text (or for a null cursor).
bool ReadCommandLineArgument(const char16** cursor, WideString* argument);
// The value of the first "-name=value" token, with its quotes removed. False, with *out
// unchanged, when the switch is absent or its value is not a whole number of the type (the
// integer form saturates as the text-to-number readers do).
bool CommandLineSwitchValue(const char16* commandLine, const char16* switchName, int32* out);
bool CommandLineSwitchValue(const char16* commandLine, const char16* switchName, float* out);
// The text form: the value, quotes removed, into out (capacity units), cut to capacity - 1
// units and terminated. An empty value is found too. False, with out unchanged, when the
// switch carries no value or capacity is below 1.
bool CommandLineSwitchValue(const char16* commandLine, const char16* switchName, char16* out,
                            int32 capacity);
// The same into a string, whole: "-name=" gives an empty text.
bool CommandLineSwitchValue(const char16* commandLine, const char16* switchName, WideString* out);

}  // namespace keel
