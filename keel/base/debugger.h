// Whether a debugger is attached to the process, and breaking into it.
// Used by the failure paths: with a debugger they break, without one they report and abort.
#pragma once

namespace keel {

// True when a tracer is attached (TracerPid in /proc/self/status is not 0).
bool IsDebuggerPresent();
// Raises SIGTRAP; without a debugger that ends the process.
void DebugBreak();

}  // namespace keel
