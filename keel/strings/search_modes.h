// CaseMode and ScanDirection: how the text searches and comparisons of the strings run, with or
// without case and from which end.
#pragma once

#include "keel/base/types.h"

namespace keel {

// Only Insensitive ignores case, and it folds ASCII letters only (A-Z with a-z); any other value
// compares units by value.
enum class CaseMode : int32 { Sensitive = 0, Insensitive = 1 };

constexpr bool IgnoresCase(CaseMode mode) { return mode == CaseMode::Insensitive; }

// Forward searches from the start; any other value searches from the end.
enum class ScanDirection : int32 { Forward = 0, Backward = 1 };

}  // namespace keel
