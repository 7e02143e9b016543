// The work of keel-host, one function per start-up step, so main stays one line.
// Later subsystems add steps here.
#pragma once

#include "keel/strings/wide_string.h"

namespace keel_host {

// The program's arguments (not its name) as one command line: separated by single spaces, an
// argument that holds a space quoted ("-name=a b" as -name="a b", so the value stays the
// switch's), each converted from UTF-8.
keel::WideString JoinArguments(int argc, char** argv);

// Whether the command line asks for the list of switches.
bool WantsHelp();
// Prints the switches keel-host and the library understand on standard output.
void PrintHelp();

// Sends the main log to the file named by -LogFile=<path> when the command line carries it.
// False when the file was asked for but cannot be opened.
bool StartLogging();
// Files the log channels by name and gives them the levels of the configuration's [Core.Log]
// section, then those of -LogCmds=; runs once the configuration store exists.
void ApplyLogLevelSettings();
// Writes out and closes the log file, if one was opened; the main log returns to standard error.
void StopLogging();

// Reports what the platform layer found on this machine, on the host's log channel.
void PrintPlatformFacts();

// Gathers the crash information (the runtime report and the record file follow the process
// from then on), and removes both at a clean exit.
void StartCrashInformation();
void StopCrashInformation();
// One frame of the host: the frame count, the core timed-callback queue ticked by the seconds
// since the last frame, and the memory figures of the crash information.
void RunFrame();

// Runs one console line (after one frame): sets or shows a console variable, runs a console command; a line that
// names nothing here is answered with a message on standard output. Blank lines do nothing.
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

// Runs every step in order; returns the process exit code.
int Run(int argc, char** argv);

}  // namespace keel_host
