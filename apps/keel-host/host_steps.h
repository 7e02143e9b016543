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
// Prints the switches keel-host and the library understand on standard output.
void PrintHelp();

// Runs one console line (after one frame of the main thread): sets or shows a console
// variable, runs a console command; a line that names nothing here is answered with a message
// on standard output. Blank lines do nothing.
void RunConsoleLine(const keel::WideString& line);
// Runs the lines of -exec="line; line" in order, when the command line carries it; then, when
// the program was given no arguments and standard input is a terminal, reads console lines
// from standard input until its end.
void RunConsoleInput(int argc);

// With -ListSelfTests prints the command text and display name of every self-test this run may
// run; with -RunSelfTests[=<pattern>] runs each (or those whose command text matches the
// wildcard pattern, without case) to its end and prints its verdict and its failures and
// warnings. Returns -1 when neither switch is given, else the exit code: 1 when a test failed.
int RunSelfTestSwitches();

// The library's start-up sequence, the switches above, and the sequence's exit twin; returns
// the process exit code.
int Run(int argc, char** argv);

}  // namespace keel_host
