// The single command-line text a host builds from its argument array for the command line
// store: arguments joined by spaces, those holding a space quoted so that they split again.
#pragma once

#include "keel/base/types.h"
#include "keel/strings/wide_string.h"

namespace keel {

// Arguments 1 to argumentCount - 1 (0 is the program) joined by " ". An argument that holds a
// space and no double quote is quoted: only its value when it has "=" at a position above 0
// before the first space ("-name=\"a b\""), else whole. prefix and suffix, when given, are
// joined before and after with one space between.
WideString CommandLineFromArguments(const char16* prefix, int32 argumentCount, const char16* const* arguments,
                                    const char16* suffix);

}  // namespace keel
