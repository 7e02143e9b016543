// The work of keel-host, one function per start-up step, so main stays one line.
// Later subsystems add steps here (command line, configuration, console, self-tests).
#pragma once

namespace keel_host {

// Reports what the platform layer found on this machine.
void PrintPlatformFacts();

// Runs every step in order; returns the process exit code.
int Run(int argc, char** argv);

}  // namespace keel_host
