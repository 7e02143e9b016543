#include "keel/platform/message_defaults.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keel/base/check_testing.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/diagnostics/log_device.h"

namespace keel {
namespace {

class LineDevice final : public LogDevice {
 public:
  void Emit(const char16* text, LogLevel level, const NameValue*) override {
    lines.push_back({level, std::u16string(text)});
  }
  struct Line {
    LogLevel level;
    std::u16string text;
  };
  std::vector<Line> lines;
};

bool Holds(const std::u16string& text, const char16* part) {
  return text.find(part) != std::u16string::npos;
}

TEST(MessageDefaultsTest, AModalQueryAnswersItsKindsDefaultAndLogsWhereWarningsGo) {
  const int32 answers[][2] = {{0, 5}, {1, 0}, {2, 4}, {3, 4}, {4, 4}, {5, 0}, {6, 1}};
  for (const auto& [kind, answer] : answers) {
    EXPECT_EQ(ModalQueryDefault(kind, u"text", u"caption"), answer) << kind;
  }
  LineDevice device;
  LogDevice* previous = SetErrorWarningDevice(&device);
  EXPECT_EQ(ModalQueryDefault(kModalYesNoCancel, u"Save the changes?", u"Closing"),
            kModalAnswerCancel);
  EXPECT_EQ(ModalQueryDefault(kModalOk, nullptr, nullptr), kModalAnswerOk);
  SetErrorWarningDevice(previous);
  ASSERT_EQ(device.lines.size(), 2u);
  EXPECT_EQ(device.lines[0].level, kLogLevelWarning);
  EXPECT_TRUE(Holds(device.lines[0].text, u"Closing: Save the changes?"));
}

TEST(MessageDefaultsTest, AModalQueryOfAnotherKindIsACheckedError) {
  ScopedCheckThrows throws;
  for (const int32 kind : {-1, 7, 1000}) {
    EXPECT_THROW(ModalQueryDefault(kind, u"text", u"caption"), CheckFailedError) << kind;
  }
}

TEST(MessageDefaultsTest, AnErrorPairIsOneErrorLine) {
  LineDevice device;
  LogDevice* previous = SetErrorWarningDevice(&device);
  ReportErrorPair(u"Could not save", u"the disk is full");
  ReportErrorPair(nullptr, u"no first text");
  SetErrorWarningDevice(previous);
  ASSERT_EQ(device.lines.size(), 2u);
  EXPECT_EQ(device.lines[0].level, kLogLevelError);
  EXPECT_TRUE(Holds(device.lines[0].text, u"Could not save the disk is full"));
  EXPECT_TRUE(Holds(device.lines[1].text, u"no first text"));
}

}  // namespace
}  // namespace keel
