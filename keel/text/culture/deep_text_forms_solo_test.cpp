// A text written past the depth of the written forms is written as its display string, which no
// longer follows culture changes once read back: the log says so once, however many such texts
// are written. In a process of its own, so that no other test said it first.
#include <gtest/gtest.h>

#include "keel/diagnostics/recording_log_device_testing.h"
#include "keel/strings/text_testing.h"
#include "keel/text/culture/compiled_format_pattern.h"
#include "keel/text/culture/culture_manager.h"
#include "keel/text/values/localized_text.h"

namespace keel {
namespace {

LocalizedText Nested(int32 levels) {
  const CountedRef<CompiledFormatPattern> pattern = CompiledFormatPattern::MakeFromString(WideString(u"<{0}>"));
  LocalizedText text = LocalizedText::FromNumber(int32(7));
  for (int32 i = 0; i < levels; ++i) {
    GrowableArray<FormatArgValue> arguments;
    arguments.Add(FormatArgValue::FromText(text));
    text = LocalizedText::FormatOrdered(pattern, std::move(arguments));
  }
  return text;
}

TEST(DeepTextFormsTest, ATextWrittenAsItsDisplayStringIsSaidOnce) {
  CultureManager::Get();
  RecordingLogDevice warnings;
  {
    ScopedErrorWarningDevice route(warnings);
    WideString shallow;
    Nested(kMaxTextNestingDepth - 1).ExportToString(shallow, true);
    EXPECT_EQ(warnings.Count(kLogLevelWarning, u"nested"), 0);
    EXPECT_EQ(Text(shallow).find(u"LITERAL(\"7\")"), std::u16string::npos);
    for (int32 levels : {kMaxTextNestingDepth, 40, 1000}) {
      WideString deep;
      Nested(levels).ExportToString(deep, true);
      EXPECT_NE(Text(deep).find(u"LITERAL(\"<"), std::u16string::npos);
    }
  }
  EXPECT_EQ(warnings.Count(kLogLevelWarning, u"nested"), 1);
}

}  // namespace
}  // namespace keel
