/*
 * Logs one error line for a non-finite math result, with an empty string in place of each null
 * text.
 */
#include "keel/diagnostics/report_nan.h"

#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"

namespace keel {

std::atomic<int32> ReportNaNAsCheck{0};

void ReportNaN(const char16* message, const char16* firstText, const char16* secondText) {
  KEEL_LOG(MathDiagnosticsLog, kLogLevelError, u"%s (%s) (%s)", message ? message : u"",
           firstText ? firstText : u"", secondText ? secondText : u"");
}

}  // namespace keel
