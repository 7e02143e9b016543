// The distribution decisions as plain functions of a base directory and a command line, so
// tests can make them on a directory of their own; run_modes.h caches the process's answers.
#pragma once

#include "keel/strings/wide_string.h"

namespace keel {

bool DecideApplicationDistribution(const WideString& baseDirectory, const char16* commandLine);
bool DecideFrameworkDistribution(const WideString& baseDirectory, const char16* commandLine,
                                 bool applicationDistribution);

}  // namespace keel
