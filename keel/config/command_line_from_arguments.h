// The single command-line text a host builds from its argument array for the command line
// store: arguments joined by spaces, each written so that the switch readers read it back.
#pragma once

#include "keel/base/types.h"
#include "keel/strings/wide_string.h"

namespace keel {

// Arguments 1 to argumentCount - 1 (0 is the program) joined by " ", each written as it is,
// else with its value after its first '=' (at a position above 0) quoted, else quoted whole:
// the first of these that ReadCommandLineArgument reads back as the argument, with nothing
// left open for the next one (the empty argument is ""). An argument none of them carries is
// left out with a warning on InitLog that names it. prefix and suffix, when given, are joined
// before and after with one space between.
WideString CommandLineFromArguments(const char16* prefix, int32 argumentCount, const char16* const* arguments,
                                    const char16* suffix);

}  // namespace keel
