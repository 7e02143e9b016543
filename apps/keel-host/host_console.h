// The console session of keel-host: lines run against the library's console registry, the
// words the host answers itself (Exit, Quit, Help and the services it has not), and the
// terminal session with its prompt, which Exit, Quit, the end of input, SIGINT and SIGTERM end.
#pragma once

#include "keel/strings/wide_string.h"

namespace keel_host {

enum class LineResult {
  kDone,    // answered (blank lines too)
  kFailed,  // the line names nothing here, or what it ran reported an error
  kLeave,   // Exit or Quit: the session ends
};

// Runs one console line after one frame of the main thread: sets or shows a console variable,
// runs a console command, or answers one of the host's own words. Answers go to standard
// output. A command failed when it wrote an error line, or logged an error on this thread,
// while it ran.
LineResult RunConsoleLine(const keel::WideString& line);

// Reads console lines from the terminal with a prompt, after a line that says how to get help
// and how to leave, until Exit or Quit, the end of input, SIGINT or SIGTERM. Returns the number
// of the signal that ended it, or 0.
int RunTerminalSession();

}  // namespace keel_host
