// The full crash report of a fatal end: once the properties are gathered, the first fatal end
// of the process (a failed check, a fatal message, out of memory, a fatal hang) saves one.
#pragma once

#include "keel/base/types.h"
#include "keel/strings/wide_string.h"

namespace keel {

// Installs the fatal report hook and the out-of-memory end (the gathering calls it).
void InstallCrashInfoFatalReports();

// Builds and saves the full report of the kind: its message is the first line of the global
// error buffer, its supplied text all of it, its entries the loaded modules. The lock of the
// properties is only tried: without it the tables and the name list are left out. Returns the
// path saved to, empty when the save failed.
WideString SaveCrashReport(int32 kind);

}  // namespace keel
