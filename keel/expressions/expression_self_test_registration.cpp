// Registers the built-in expression self-tests with the self-test framework at load: one
// framework test per row of ExpressionSelfTests, its failures forwarded to the framework.
#include "keel/expressions/expression_self_tests.h"
#include "keel/selfcheck/core/core_self_test_case.h"

namespace keel {

namespace {

class ForwardingReport final : public ExpressionSelfTestReport {
 public:
  explicit ForwardingReport(CoreSelfTest& test) : test_(test) {}
  void ReportFailure(const WideString& message) override { test_.ReportFailure(message, 0); }

 private:
  CoreSelfTest& test_;
};

template <int32 I>
bool RunExpressionSelfTest(CoreSelfTest& test) {
  ForwardingReport report(test);
  return ExpressionSelfTests[I].run(report);
}

constexpr const char8* kSourcePath = "keel/expressions/expression_self_tests.cpp";

// The table is constant data, so it is complete before these objects are built.
#define KEEL_REGISTER_EXPRESSION_SELF_TEST(I)                                              \
  CoreSelfTest g_expressionSelfTest##I(ExpressionSelfTests[I].name, nullptr, kSourcePath, \
                                       __LINE__, ExpressionSelfTests[I].flags,            \
                                       &RunExpressionSelfTest<I>)

KEEL_REGISTER_EXPRESSION_SELF_TEST(0);
KEEL_REGISTER_EXPRESSION_SELF_TEST(1);
KEEL_REGISTER_EXPRESSION_SELF_TEST(2);
KEEL_REGISTER_EXPRESSION_SELF_TEST(3);
KEEL_REGISTER_EXPRESSION_SELF_TEST(4);
KEEL_REGISTER_EXPRESSION_SELF_TEST(5);
KEEL_REGISTER_EXPRESSION_SELF_TEST(6);
static_assert(kExpressionSelfTestCount == 7, "register every row");

#undef KEEL_REGISTER_EXPRESSION_SELF_TEST

}  // namespace

}  // namespace keel
