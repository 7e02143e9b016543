/*
 * Checks that a refusal logs a single warning and answers empty, and that the fatal default ends
 * the process naming the operation.
 */
#include "keel/diagnostics/unsupported_operation.h"

#include "gtest/gtest.h"
#include "keel/diagnostics/recording_log_device_testing.h"

namespace keel {
namespace {

TEST(UnsupportedOperationTest, RefusalsWarnAndAnswerEmpty) {
  RecordingLogDevice device;
  ScopedErrorWarningDevice route(device);
  const auto lastWarning = [&] {
    const std::vector<std::u16string> warnings = device.Texts(kLogLevelWarning);
    return warnings.empty() ? std::u16string() : warnings.back();
  };
  // Starts with non-zero fields, so an invalid id afterwards shows that the refusal cleared it.
  UniqueId id{1, 2, 3, 4};
  EXPECT_FALSE(RefuseUnsupported(&id, u"Seeking")->IsValid());
  EXPECT_NE(lastWarning().find(u"Seeking is not supported here."), std::u16string::npos);
  EXPECT_FALSE(RefuseUnsupportedBool(u"Locking"));
  EXPECT_NE(lastWarning().find(u"Locking is not supported here."), std::u16string::npos);
  // Two refusals make two lines, so neither logs anything besides its warning.
  EXPECT_EQ(device.Lines().size(), 2u);
}

TEST(UnsupportedOperationDeathTest, TheFatalDefaultEndsTheProcessNamingTheOperation) {
  // This style runs the death test in a freshly started copy of the test binary, which matters
  // when other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(FailUnsupportedOperation("platform_services.h", 38, u"Reading the clock"),
               "Reading the clock is not supported on this platform");
}

}  // namespace
}  // namespace keel
