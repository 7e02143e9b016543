// The work of keel-host around the library's start-up sequence, one function per step, so main
// stays one line.
#pragma once

#include "keel/strings/wide_string.h"

namespace keel_host {

// The program's arguments (not its name) as one command line: separated by single spaces, an
// argument that holds a space quoted ("-name=a b" as -name="a b", so the value stays the
// switch's), each converted from UTF-8.
keel::WideString JoinArguments(int argc, char** argv);

// Whether the command line asks for the list of switches.
bool WantsHelp(const keel::char16* commandLine);

// Whether the command line carries -exec.
bool HasExecLines();
// Runs the lines of -exec="line; line" in order, until one is Exit or Quit or a stop signal
// came. Returns the exit code: 0, 1 when a line named nothing or its command failed (the failed
// lines are listed on standard output at the end), or 128 + the stop signal.
int RunExecLines();

// With -ListSelfTests prints the command text and display name of every self-test this run may
// run; with -RunSelfTests[=<pattern>] runs each (or those whose command text matches the
// wildcard pattern, without case) to its end and prints its verdict and its failures and
// warnings, then a summary. Returns -1 when neither switch is given, else the exit code: 1 when
// a test failed or the pattern matched none, 128 + the stop signal that ended the run between
// tests.
int RunSelfTestSwitches();

// The library's start-up sequence, the switches above (or, without them, the console lines of
// standard input), and the sequence's exit twin; returns the process exit code.
int Run(int argc, char** argv);

}  // namespace keel_host
