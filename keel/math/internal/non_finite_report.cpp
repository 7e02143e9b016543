/*
 * Routes a non-finite conversion result to one of two places: a failed check with fixed text, or a
 * message holding both value lists, sent once per flag.
 */
#include "keel/math/internal/non_finite_report.h"

#include "keel/base/check.h"
#include "keel/diagnostics/report_nan.h"
#include "keel/strings/wide_string.h"

namespace keel::math_internal {

namespace {

WideString ValuesText(const float* values, int32 count) {
  WideString text;
  for (int32 i = 0; i < count; ++i) {
    // The separator leads every value but the first: {1, 2.5, 0} gives "1, 2.5, 0", and a count of
    // 0 gives empty text.
    text.AppendFormatted(i == 0 ? u"%g" : u", %g", static_cast<double>(values[i]));
  }
  return text;
}

}  // namespace

void ReportNonFinite(std::atomic<uint8>* reportedOnce, const char16* message, const float* first,
                     int32 firstCount, const float* second, int32 secondCount) {
  if (ReportNaNAsCheck.load(std::memory_order_relaxed) != 0) {
    EnsureFailed(__FILE__, __LINE__, "finite result", "a math conversion gave a non-finite value");
    return;
  }
  // exchange returns the old value, so of several threads racing on one flag a single one goes on
  // to format. The check path above leaves the flag untouched.
  if (reportedOnce->exchange(1, std::memory_order_relaxed) != 0) return;
  const WideString firstText = ValuesText(first, firstCount);
  const WideString secondText = ValuesText(second, secondCount);
  ReportNaN(message, firstText.Chars(), secondText.Chars());
}

}  // namespace keel::math_internal
