#include "keel/diagnostics/unsupported_operation.h"

#include "gtest/gtest.h"
#include "keel/base/log_formatted.h"
#include "keel/diagnostics/log_device.h"

namespace keel {
namespace {

class WarningDevice final : public LogDevice {
 public:
  void Emit(const char16* text, LogLevel level, const NameValue*) override {
    if (level == kLogLevelWarning) last = text;
    ++count;
  }
  void Flush() override {}
  std::u16string last;
  int32 count = 0;
};

TEST(UnsupportedOperationTest, RefusalsWarnAndAnswerEmpty) {
  WarningDevice device;
  LogDevice* previous = SetErrorWarningDevice(&device);
  UniqueId id{1, 2, 3, 4};
  EXPECT_FALSE(RefuseUnsupported(&id, u"Seeking")->IsValid());
  EXPECT_NE(device.last.find(u"Seeking is not supported here."), std::u16string::npos);
  EXPECT_FALSE(RefuseUnsupportedBool(u"Locking"));
  EXPECT_NE(device.last.find(u"Locking is not supported here."), std::u16string::npos);
  EXPECT_EQ(device.count, 2);
  SetErrorWarningDevice(previous);
}

TEST(UnsupportedOperationDeathTest, TheFatalDefaultEndsTheProcessNamingTheOperation) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(FailUnsupportedOperation("platform_services.h", 38, u"Reading the clock"),
               "Reading the clock is not supported on this platform");
}

}  // namespace
}  // namespace keel
