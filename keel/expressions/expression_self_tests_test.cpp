// Runs the built-in expression self-tests until the self-test framework registers them, and
// checks that their failure reporting reports.
#include "keel/expressions/expression_self_tests.h"

#include <gtest/gtest.h>

#include "keel/expressions/expression_testing.h"
#include "keel/selfcheck/self_test_registry.h"

#include <string>
#include <vector>

namespace keel {
namespace {

// Runs each entry of the built-in self-test table under gtest and checks the reporting helpers
// against known failures. A collecting report turns the wide messages into narrow strings, so that
// a test can list them or compare them exactly. The verdict and the messages are checked
// separately, because a verdict can be true although checks failed. Another test looks up each
// table entry by name in the registry, and the last drives the helpers through a match, a
// mismatch, an evaluation error and a false condition.
class CollectingReport final : public ExpressionSelfTestReport {
 public:
  void ReportFailure(const WideString& message) override {
    std::string text;
    // Each char16 is cut to one char, so only ASCII text comes through unchanged.
    for (int32 i = 0; i < message.Len(); ++i) text += static_cast<char>(message.Chars()[i]);
    failures.push_back(text);
  }
  std::vector<std::string> failures;
};

TEST(ExpressionSelfTestsTest, EveryBuiltInTestPasses) {
  for (const ExpressionSelfTest& test : ExpressionSelfTests) {
    // A new report for each test keeps its failures under its own name.
    CollectingReport report;
    EXPECT_TRUE(test.run(report)) << NarrowForTest(test.name);
    for (const std::string& failure : report.failures) {
      ADD_FAILURE() << NarrowForTest(test.name) << ": " << failure;
    }
  }
}

TEST(ExpressionSelfTestsTest, EveryBuiltInTestIsRegisteredAtLoad) {
  for (const ExpressionSelfTest& test : ExpressionSelfTests) {
    SelfTestCase* registered = SelfTestRegistry::Get().FindTest(WideString(test.name));
    ASSERT_NE(registered, nullptr) << NarrowForTest(test.name);
    EXPECT_EQ(registered->GetFlags(), test.flags);
  }
}

TEST(ExpressionSelfTestsTest, ValueMismatchesAndErrorsAreReported) {
  CollectingReport report;
  EXPECT_TRUE(ExpectExpressionValue(report, u"2 * 3", 6.0));
  EXPECT_TRUE(report.failures.empty());

  EXPECT_FALSE(ExpectExpressionValue(report, u"2 * 3", 7.0));
  ASSERT_EQ(report.failures.size(), 1u);
  EXPECT_EQ(report.failures[0], "\"2 * 3\" evaluated to 6, expected 7");

  EXPECT_FALSE(ExpectExpressionValue(report, u"1 / 0", 0.0));
  ASSERT_EQ(report.failures.size(), 2u);
  EXPECT_EQ(report.failures[1], "Division by zero.");

  EXPECT_FALSE(ExpectTrue(report, u"a description", false));
  ASSERT_EQ(report.failures.size(), 3u);
  EXPECT_NE(report.failures[2].find("a description"), std::string::npos);
}

}  // namespace
}  // namespace keel
