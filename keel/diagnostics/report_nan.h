// The report of a non-finite result of a math conversion, and the process-wide setting that
// turns those reports into non-fatal checks.
#pragma once

#include <atomic>

#include "keel/base/types.h"

namespace keel {

// 0 by default. When non-zero, the math conversions report invalid values as non-fatal checks
// instead of their one-time messages.
extern std::atomic<int32> ReportNaNAsCheck;

// Logs an error on MathDiagnosticsLog: the message and the two value texts (either may be
// null).
void ReportNaN(const char16* message, const char16* firstText, const char16* secondText);

}  // namespace keel
