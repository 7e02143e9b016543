/*
 * Drives the check and ensure macros through their outcomes: a condition that holds, a failure
 * turned into an exception or a count by ScopedCheckThrows, and a real abort in a death test.
 * File-level globals record what happened, g_sideEffects the evaluations and g_seen the last
 * captured failure.
 */
#include "keel/base/check.h"

#include <gtest/gtest.h>

#include "keel/base/check_testing.h"

namespace keel {
namespace {

int g_sideEffects = 0;
int Touch() { return ++g_sideEffects; }

TEST(CheckTest, PassingChecksEvaluateOnce) {
  g_sideEffects = 0;
  KEEL_CHECK(Touch() == 1);
  EXPECT_TRUE(KEEL_ENSURE(Touch() == 2));
  EXPECT_EQ(g_sideEffects, 2);
}

TEST(CheckTest, FailedCheckThrowsUnderTheTestHook) {
  ScopedCheckThrows checks;
  EXPECT_THROW(KEEL_CHECK(1 + 1 == 3), CheckFailedError);
  try {
    KEEL_CHECKF(false, "index %d of %d", 7, 3);
    FAIL() << "did not throw";
  } catch (const CheckFailedError& error) {
    EXPECT_STREQ(error.what(), "false: index 7 of 3");
  }
}

TEST(CheckTest, FailedEnsureReportsAndGoesOn) {
  ScopedCheckThrows checks;
  bool reached = false;
  if (!KEEL_ENSURE_MSG(false, "soft")) reached = true;
  EXPECT_TRUE(reached);
  EXPECT_FALSE(KEEL_ENSUREF(2 < 1, "%s", "formatted"));
  EXPECT_EQ(ScopedCheckThrows::Ensures(), 2);
}

// No ScopedCheckThrows here: its hook would throw in place of the abort that the death test waits
// for.
TEST(CheckDeathTest, FailedCheckReportsFileLineAndMessageThenAborts) {
  EXPECT_DEATH(KEEL_CHECK_MSG(false, "the message"),
               "Check failed: false at .*check_test.cpp\\([0-9]+\\): the message");
}

CheckFailure g_seen;
void Capture(const CheckFailure& failure) { g_seen = failure; }

TEST(CheckTest, ReporterCanBeReplacedAndRestored) {
  ScopedCheckThrows checks;  // installs a quiet reporter and keeps the old one
  CheckReporter before = SetCheckReporter(&Capture);
  // The expected line is counted back from __LINE__, so keep this ensure exactly two lines above
  // that expectation.
  EXPECT_FALSE(KEEL_ENSURE(false));
  EXPECT_EQ(g_seen.kind, CheckKind::kEnsure);
  EXPECT_EQ(g_seen.line, __LINE__ - 2);
  SetCheckReporter(before);
}

}  // namespace
}  // namespace keel
