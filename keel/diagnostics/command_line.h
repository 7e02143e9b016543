// The command line store: the host sets the process's command line once at start (it may set
// it again); the library keeps four copies of it and every switch test reads the current one.
#pragma once

#include "keel/base/types.h"

namespace keel {

// Every copy keeps at most 16383 units and a terminator.
inline constexpr int32 kCommandLineUnits = 16384;

// Stores the text (null: the empty text) as the current and the last-set command line, and,
// the first time only, as both initial copies. False when the command line is refused: one
// too long for the store, which is kept cut to 16383 units and still counts as set; the
// refusal is reported at the error level and on standard error.
bool CommandLineSet(const char16* text);
// The current command line: the last one set, with what was appended since.
const char16* CommandLineGet();
// The last command line set, without appends.
const char16* CommandLineGetLastSet();
// The first command line set, and the copy of it that reports show.
const char16* CommandLineGetInitial();
const char16* CommandLineGetInitialForReports();
// Each getter above is a fatal error while nothing has been set.
bool CommandLineIsSet();
// Appends text to the current command line as it stands (nothing is put between), cut to the
// room left.
void CommandLineAppend(const char16* text);
// The next CommandLineSet sets both initial copies too, as the first one did: the end of a
// run of the process asks for it, so that a process started again reports its new command
// line. The copies keep their texts until then.
void CommandLineRenewInitialOnNextSet();

// The first unit of the token after the one at cursor, or the terminator. A token is ended by
// a space (U+0020; tabs are part of it); a double quote that starts a token runs to the next
// double quote, spaces included.
const char16* SkipCommandLineToken(const char16* cursor);

}  // namespace keel
