// The built-in self-tests of the expression evaluator: end-to-end values and rejections of the
// plain evaluator, the lifetime of token payloads kept inline and on the heap, and
// short-circuiting, each a function that reports its failed checks.
#pragma once

#include "keel/base/types.h"
#include "keel/strings/wide_string.h"

namespace keel {

// Where a running self-test reports a failed check; the test goes on after it.
class ExpressionSelfTestReport {
 public:
  virtual void ReportFailure(const WideString& message) = 0;

 protected:
  ~ExpressionSelfTestReport() = default;
};

// Reports a failure naming what when value is false; returns value.
bool ExpectTrue(ExpressionSelfTestReport& report, const char16* what, bool value);

// Evaluates the text with a fresh plain-number evaluator and current value 0. Reports the
// evaluator's error, or the text with the value obtained and the value expected when they
// differ (compared exactly), and returns whether the value was the expected one.
bool ExpectExpressionValue(ExpressionSelfTestReport& report, const char16* text, double expected);

// One built-in self-test; each is registered with the self-test framework at load.
struct ExpressionSelfTest {
  const char16* name;
  int32 flags;
  // Runs every check, reporting each failure; the result is the test's own verdict (the value
  // and rejection tests answer true whatever their checks found).
  bool (*run)(ExpressionSelfTestReport& report);
};

inline constexpr int32 kExpressionSelfTestCount = 7;
extern const ExpressionSelfTest ExpressionSelfTests[kExpressionSelfTestCount];

}  // namespace keel
