// Puts every crash-information record back to its state at load, for tests that gather or
// restore more than once in one process.
#pragma once

namespace keel {

// Zeroes the properties and the runtime state, empties the name list, the tables and the
// log-file path, clears the initialised flag and the runtime-report switch. The shared record
// installed (if any) stays installed.
void ResetCrashInfoState();

}  // namespace keel
