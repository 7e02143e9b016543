// Handing a target (a web address, a file) to the desktop's opener, as a separate program
// started with an argument vector, never through a shell.
#pragma once

#include "keel/base/types.h"

namespace keel {

// The opener's name, looked up on the PATH.
inline constexpr const char* kLaunchOpenerProgram = "xdg-open";

// Starts "xdg-open <target>" and does not wait for it. False when the target is empty, starts
// with '-' (the opener would take it for a switch) or the program cannot be started. Openers
// that have ended are reaped at the next launch, each by its own process id: the process's
// SIGCHLD handling and its other children are left alone.
bool LaunchExternalTarget(const char16* target);

// For tests: called with the argument vector in place of starting the program; its answer is
// LaunchExternalTarget's. Null restores the real start. Returns the previous hook.
using LaunchSpawnHook = bool (*)(const char* const* arguments);
LaunchSpawnHook SetLaunchSpawnHook(LaunchSpawnHook hook);

}  // namespace keel
