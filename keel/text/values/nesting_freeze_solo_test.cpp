// A text nested past the bound is kept as its display string, which no longer follows culture
// changes: the log says so once, however many such texts are made. In a process of its own, so
// that no other test said it first.
#include <gtest/gtest.h>

#include "keel/diagnostics/recording_log_device_testing.h"
#include "keel/strings/text_testing.h"
#include "keel/text/values/localized_text.h"

namespace keel {
namespace {

TEST(NestingFreezeTest, AFrozenTextIsSaidOnce) {
  RecordingLogDevice warnings;
  {
    ScopedErrorWarningDevice route(warnings);
    LocalizedText text = LocalizedText::FromString(WideString(u"Deep"));
    for (int32 i = 1; i < kMaxTextNestingDepth; ++i) text = text.ToUpper();
    EXPECT_EQ(warnings.Count(kLogLevelWarning, u"nested"), 0);
    for (int32 i = 0; i < 100; ++i) text = text.ToLower();
    EXPECT_EQ(Text(text.ToString()), u"deep");
  }
  EXPECT_EQ(warnings.Count(kLogLevelWarning, u"nested"), 1);
}

}  // namespace
}  // namespace keel
