/*
 * Answers false for a command without a handler, running nothing.
 */
#include "keel/diagnostics/console/console_command.h"

namespace keel {

bool ConsoleCommand::Execute(const ConsoleArguments&, void*, LogDevice&) { return false; }

}  // namespace keel
