// The end of every fatal path: the fatal sequence that fatal log sites and failed checks run
// after their report, and its last step, the fatal tail.
#pragma once

namespace keel {

// Hands the last fatal report to the fatal-error output and ends the process.
void FatalErrorTail();

// Breaks into an attached debugger, then runs the fatal tail; never returns.
[[noreturn]] void RunFatalSequence();

}  // namespace keel
