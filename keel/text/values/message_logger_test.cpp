/*
 * Checks where the lines of a logged message end up: errors, warnings and control lines on a
 * recording device, plain log lines in a capture of the main log. The severity tests walk tables
 * of cases, and the logger's test builds the lines it expects from each row. Other tests cover the
 * enabled flag, a list of messages and a localized notice. Logged texts are compared at their end
 * only, so whatever precedes them in a line is left open.
 */
#include "keel/text/values/message_logger.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "keel/diagnostics/internal/main_log_capture.h"
#include "keel/diagnostics/recording_log_device_testing.h"

namespace keel {
namespace {

// Its device takes the errors, warnings and control lines.
class MessageLoggerTest : public ::testing::Test {
 protected:
  RecordingLogDevice device_;
  // Declared after device_, so it is destroyed first and the device outlives the object that
  // refers to it.
  ScopedErrorWarningDevice route_{device_};
};

// The size test comes first because the unsigned subtraction would wrap for a text shorter than
// end. An empty end matches every text, so the closing control line, expected as an empty string,
// is in effect checked by its level alone.
bool EndsWith(const std::u16string& text, const std::u16string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST_F(MessageLoggerTest, SeveritiesGiveTheirLevelsAndOpeningLines) {
  struct Case {
    int32 severity;
    LogLevel level;
    const char16* opening;  // null: none
  };
  const Case cases[] = {{0, kLogLevelError, kCriticalMessageOpening},
                        {1, kLogLevelError, nullptr},
                        {2, kLogLevelWarning, kWarningMessageOpening},
                        {3, kLogLevelWarning, kWarningMessageOpening},
                        {4, kLogLevelLog, nullptr},
                        {5, kLogLevelLog, nullptr}};
  MessageLogger logger(NameValue::FromText(u"Messages"));
  for (const Case& c : cases) {
    // The rows share the fixture's device, so the lines of the row before must go; the capture is
    // made anew in each pass.
    device_.Clear();
    ScopedMainLogCapture capture;
    logger.LogMessage(CompositeMessage::Create(c.severity, LocalizedText::FromStringCopy(WideString(u"disk full"))),
                      true);
    // Severity 0 expects three lines: opening, error, closing control line. Severity 1 expects
    // two, as it has no opening, and severity 4 only the closing one, because its text goes to the
    // main log.
    std::vector<std::pair<LogLevel, std::u16string>> expected;
    if (c.opening != nullptr) expected.emplace_back(kLogLevelControl, c.opening);
    // The empty text is a placeholder: the loop below compares lines of this kind with the
    // message's own text instead.
    if (c.level != kLogLevelLog) expected.emplace_back(c.level, u"");
    expected.emplace_back(kLogLevelControl, u"");
    const std::vector<RecordingLogDevice::Line> lines = device_.Lines();
    // Stops the test on a mismatch, before the loop indexes lines by the expected size.
    ASSERT_EQ(lines.size(), expected.size()) << c.severity;
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(lines[i].level, expected[i].first) << c.severity;
      if (expected[i].first == kLogLevelControl) {
        EXPECT_TRUE(EndsWith(lines[i].text, expected[i].second)) << c.severity;
      } else {
        EXPECT_TRUE(EndsWith(lines[i].text, u"disk full")) << c.severity;
      }
    }
    if (c.level == kLogLevelLog) {
      const std::vector<std::u16string> texts = capture.Texts();
      ASSERT_EQ(texts.size(), 1u) << c.severity;
      EXPECT_TRUE(EndsWith(texts[0], u"disk full")) << c.severity;
    }
  }
}

TEST(MessageSeverityTest, LevelsAndOpeningTextsBySeverity) {
  struct Case {
    int32 severity;
    LogLevel level;
    const char16* opening;
  };
  // Here 0 gives fatal, unlike in the logger's table above; -1 and 5 show that values on both
  // sides of the named severities fall back to the log level without an opening.
  const Case cases[] = {
      {0, kLogLevelFatal, kCriticalMessageOpening}, {1, kLogLevelError, nullptr},
      {2, kLogLevelWarning, kWarningMessageOpening}, {3, kLogLevelWarning, kWarningMessageOpening},
      {4, kLogLevelLog, nullptr},                   {-1, kLogLevelLog, nullptr},
      {5, kLogLevelLog, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessageSeverityToLogLevel(c.severity), c.level) << "severity " << c.severity;
    const char16* text = MessageSeverityText(c.severity);
    // Comparing nullness first means that c.opening is not null either when the strings are
    // compared below.
    ASSERT_EQ(text == nullptr, c.opening == nullptr) << "severity " << c.severity;
    if (text != nullptr) {
      EXPECT_EQ(std::u16string(text), c.opening) << "severity " << c.severity;
    }
  }
  // The logger never takes the fatal path for a message meant for a user.
  EXPECT_EQ(MessageLogger::LevelForSeverity(0), kLogLevelError);
}

TEST_F(MessageLoggerTest, DisabledLogsNothingAndAListLogsEach) {
  MessageLogger logger(NameValue::FromText(u"Messages"));
  GrowableArray<CompositeMessageRef> messages;
  messages.Add(CompositeMessage::Create(1, LocalizedText::FromStringCopy(WideString(u"one"))));
  messages.Add(CompositeMessage::Create(1, LocalizedText::FromStringCopy(WideString(u"two"))));
  logger.LogMessages(messages, false);
  EXPECT_TRUE(device_.Lines().empty());
  logger.LogMessages(messages, true);
  const std::vector<std::u16string> texts = device_.Texts();
  // A message of severity 1 leaves its text and a closing control line, so two messages give four
  // lines, with the texts at 0 and 2.
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_TRUE(EndsWith(texts[0], u"one"));
  EXPECT_TRUE(EndsWith(texts[2], u"two"));
}

TEST(MessageLoggerNoticeTest, ANoticeIsLoggedAtTheLogLevelOnTheLoggersChannel) {
  MessageLogger logger(NameValue::FromText(u"Messages"));
  ScopedMainLogCapture capture;
  logger.LogLocalizedNotice(u"Saved games were moved.", u"MessageLoggerTest", u"Moved");
  const std::vector<std::u16string> texts = capture.Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(EndsWith(texts[0], u"Saved games were moved."));
}

}  // namespace
}  // namespace keel
