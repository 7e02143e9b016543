#include "keel/diagnostics/report_nan.h"

#include "keel/diagnostics/log_formatted.h"
#include "keel/startup/log_channels.h"

namespace keel {

std::atomic<int32> ReportNaNAsCheck{0};

void ReportNaN(const char16* message, const char16* firstText, const char16* secondText) {
  KEEL_LOG(MathDiagnosticsLog, kLogLevelError, u"%s (%s) (%s)", message ? message : u"",
           firstText ? firstText : u"", secondText ? secondText : u"");
}

}  // namespace keel
