// The console session of keel-host: lines run against the library's console registry, the
// words the host answers itself (Exit, Quit, Help and the services it has not), the session
// that reads them from standard input, and SIGINT and SIGTERM, which end either through the
// exit sequence.
#pragma once

#include <cstddef>

#include "keel/containers/growable_array.h"
#include "keel/strings/wide_string.h"

namespace keel_host {

enum class LineResult {
  kDone,    // answered (blank lines too)
  kFailed,  // the line names nothing here, or what it ran reported an error
  kLeave,   // Exit or Quit: the session ends
};

// UTF-8 text (an argument, a line of input) as UTF-16.
keel::WideString Utf8ToWide(const char* bytes, size_t length);

// Runs one console line after one frame of the main thread: sets or shows a console variable,
// runs a console command, or answers one of the host's own words. Answers go to standard
// output. A command failed when it wrote an error line, or logged an error on this thread,
// while it ran.
LineResult RunConsoleLine(const keel::WideString& line);

// SIGINT and SIGTERM, taken while an object lives (Run holds one from the end of start-up to
// the end of the exit sequence). The first one ends the run through the exit sequence: at once
// while the session waits for input, else when the line (or self-test) under way returns,
// which a line printed on standard output says. A second one while it still runs ends the
// process at once by the signal's own action, as the first would have without this object.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
};

// The signal taken, or 0.
int TakenStopSignal();
// Says on standard output that the signal taken ends the run; returns the exit code a shell
// shows for it, 128 + the signal.
int LeaveOnStopSignal();

// Marks a stretch of work (a line, a self-test) that a first signal lets finish and a second
// one cuts short.
class StopSignalWork {
 public:
  StopSignalWork();
  ~StopSignalWork();
  StopSignalWork(const StopSignalWork&) = delete;
  StopSignalWork& operator=(const StopSignalWork&) = delete;
};

// Console lines run one after the other, those that failed remembered for the exit code.
class LineBatch {
 public:
  // Runs the line (a blank one counts for nothing); false when it was Exit or Quit.
  bool Run(const keel::WideString& line);
  // 0 when no line failed; otherwise prints "<source>: <n> of <m> lines failed: <line>; ..."
  // on standard output and returns 1.
  int Finish(const keel::char16* source);

 private:
  keel::int32 ran_ = 0;
  keel::GrowableArray<keel::WideString> failed_;
};

// Reads console lines from standard input and runs them until Exit or Quit, the end of the
// input or a stop signal. At a terminal, a line says how to get help and how to leave, and a
// prompt comes before each line; a failed line is only answered. Otherwise (a pipe, a file)
// the lines run as they come without either, and a failed one makes the exit code 1, the
// failed lines listed last. Returns the exit code: 0, 1, or 128 + the stop signal.
int RunInputSession();

}  // namespace keel_host
