// The work of keel-host, one function per start-up step, so main stays one line.
// Later subsystems add steps here (command line, configuration, console, self-tests).
#pragma once

namespace keel_host {

// Sends the main log to the file named by -LogFile=<path> when the arguments carry it, and
// files the log channels by name. False when the file was asked for but cannot be opened.
bool StartLogging(int argc, char** argv);
// Writes out and closes the log file, if one was opened; the main log returns to standard error.
void StopLogging();

// Reports what the platform layer found on this machine, on the host's log channel.
void PrintPlatformFacts();

// Runs every step in order; returns the process exit code.
int Run(int argc, char** argv);

}  // namespace keel_host
