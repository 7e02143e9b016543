// A text nested past the bound is kept as its display string, which no longer follows culture
// changes: the log says so once, however many such texts are made. In a process of its own, so
// that no other test said it first.
#include <gtest/gtest.h>

#include "keel/base/log_formatted.h"
#include "keel/diagnostics/log_device.h"
#include "keel/strings/text_testing.h"
#include "keel/text/values/localized_text.h"

namespace keel {
namespace {

class Warnings final : public LogDevice {
 public:
  void Emit(const char16* line, LogLevel level, const NameValue*) override {
    if (level == kLogLevelWarning && std::u16string(line).find(u"nested") != std::u16string::npos) ++count;
  }
  void Flush() override {}
  int count = 0;
};

TEST(NestingFreezeTest, AFrozenTextIsSaidOnce) {
  Warnings warnings;
  LogDevice* previous = SetErrorWarningDevice(&warnings);
  LocalizedText text = LocalizedText::FromString(WideString(u"Deep"));
  for (int32 i = 1; i < kMaxTextNestingDepth; ++i) text = text.ToUpper();
  EXPECT_EQ(warnings.count, 0);
  for (int32 i = 0; i < 100; ++i) text = text.ToLower();
  EXPECT_EQ(Text(text.ToString()), u"deep");
  SetErrorWarningDevice(previous);
  EXPECT_EQ(warnings.count, 1);
}

}  // namespace
}  // namespace keel
