#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keel/diagnostics/console/console_registry.h"
#include "keel/diagnostics/console/console_testing.h"

namespace keel {
namespace {

class ConsoleInputTest : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    variable_ = registry_->RegisterIntVariable(Name(u"Input.Speed"), 5, u"How fast it goes.", 0);
    text_ = registry_->RegisterStringVariable(Name(u"Input.Title"), u"none", u"The title.", 0);
    readOnly_ = registry_->RegisterIntVariable(Name(u"Input.Fixed"), 7, u"Cannot change.",
                                               ConsoleFlags::ReadOnly);
    received_ = &args_;
    registry_->RegisterArgsOutputCommand(
        Name(u"Input.Run"), u"Runs it.",
        ConsoleArgsOutputHandler::BindFunction(+[](const ConsoleArguments& args, LogDevice&) {
          received_->clear();
          for (const WideString& arg : args) received_->push_back(Text(arg));
        }),
        0);
  }

  // Runs one line; the lines written go to out_.
  bool Line(const char16* line) {
    out_.Clear();
    return registry_->ProcessConsoleInput(line, out_, nullptr);
  }
  std::vector<std::u16string> Output() const { return out_.Texts(); }

  static std::vector<std::u16string>* received_;
  std::vector<std::u16string> args_;
  RecordingLogDevice out_;
  ConsoleVariable* variable_ = nullptr;
  ConsoleVariable* text_ = nullptr;
  ConsoleVariable* readOnly_ = nullptr;
};

std::vector<std::u16string>* ConsoleInputTest::received_ = nullptr;

using Lines = std::vector<std::u16string>;

TEST_F(ConsoleInputTest, ShowsAVariableInTheRegisteredSpelling) {
  EXPECT_TRUE(Line(u"input.SPEED"));
  EXPECT_EQ(Output(), (Lines{u"Input.Speed = 5 (last set by no setter)"}));
  EXPECT_TRUE(Line(u"  Input.Speed   "));
  EXPECT_EQ(Output(), (Lines{u"Input.Speed = 5 (last set by no setter)"}));
  EXPECT_EQ(variable_->GetInt(), 5);
}

TEST_F(ConsoleInputTest, SetsAVariableWithTheConsolePriority) {
  registry_->NotifyChangeSinks();
  EXPECT_TRUE(Line(u"Input.Speed 12"));
  EXPECT_EQ(Output(), (Lines{u"Input.Speed = 12"}));
  EXPECT_EQ(variable_->GetInt(), 12);
  EXPECT_EQ(variable_->GetSetterPriority(), 9u);
  EXPECT_FALSE(registry_->AreSinksPending());  // the line notified the sinks
  // Configuration of a lower priority cannot undo what was typed.
  variable_->Set(u"3", SetterFlags(SetterPriority::ConsoleVariableFile));
  EXPECT_EQ(variable_->GetInt(), 12);
  EXPECT_TRUE(Line(u"input.speed"));
  EXPECT_EQ(Output(), (Lines{u"Input.Speed = 12 (last set by console input)"}));
}

TEST_F(ConsoleInputTest, QuotesAndAnEqualsSignAreTakenOff) {
  EXPECT_TRUE(Line(u"Input.Title \"two words\""));
  EXPECT_EQ(Text(text_->GetString()), u"two words");
  EXPECT_TRUE(Line(u"Input.Title = third"));
  ASSERT_EQ(Output().size(), 2u);
  EXPECT_EQ(Output()[1], u"Input.Title = third");
  EXPECT_EQ(Text(text_->GetString()), u"third");
  EXPECT_TRUE(Line(u"Input.Speed =8"));
  EXPECT_EQ(variable_->GetInt(), 8);
}

TEST_F(ConsoleInputTest, ExplainsVariablesAndCommands) {
  const Lines variableHelp{u"Input.Speed: How fast it goes.", u"Input.Speed = 5 (last set by no setter)"};
  EXPECT_TRUE(Line(u"Input.Speed?"));
  EXPECT_EQ(Output(), variableHelp);
  EXPECT_TRUE(Line(u"Input.Speed ?"));
  EXPECT_EQ(Output(), variableHelp);
  EXPECT_TRUE(Line(u"Input.Speed? 4"));
  EXPECT_EQ(Output(), variableHelp);
  EXPECT_EQ(variable_->GetInt(), 5);
  EXPECT_TRUE(Line(u"Input.Fixed?"));
  EXPECT_EQ(Output(), (Lines{u"Input.Fixed (read-only): Cannot change.",
                             u"Input.Fixed = 7 (last set by no setter)"}));
  EXPECT_TRUE(Line(u"input.run?"));
  EXPECT_EQ(Output(), (Lines{u"Input.Run: Runs it."}));
  EXPECT_TRUE(Line(u"Input.Run ?"));
  EXPECT_EQ(Output(), (Lines{u"Input.Run: Runs it."}));
  EXPECT_TRUE(args_.empty());
}

TEST_F(ConsoleInputTest, ReadOnlyVariablesAreNotSet) {
  EXPECT_TRUE(Line(u"Input.Fixed 9"));
  EXPECT_EQ(Output(), (Lines{u"Input.Fixed is read-only; it stays 7."}));
  // A refused set answers at error level, so whoever ran the line learns that it failed.
  EXPECT_EQ(out_.Lines().at(0).level, kLogLevelError);
  EXPECT_EQ(readOnly_->GetInt(), 7);
}

// A value that is no number of the variable's kind is refused with one answer at error level,
// and the variable keeps its value and setter.
TEST_F(ConsoleInputTest, AValueThatIsNoNumberOfTheKindIsRefused) {
  ConsoleVariable* fraction =
      registry_->RegisterFloatVariable(Name(u"Input.Fraction"), 0.5f, u"A fraction.", 0);
  const struct {
    const char16* line;
    const char16* answer;
  } cases[] = {
      {u"Input.Speed abc", u"Input.Speed takes a whole number, not \"abc\"; it stays 5."},
      {u"Input.Speed 12abc", u"Input.Speed takes a whole number, not \"12abc\"; it stays 5."},
      {u"Input.Fraction 1,5", u"Input.Fraction takes a number, not \"1,5\"; it stays 0.5."},
      {u"Input.Fraction \"x\"", u"Input.Fraction takes a number, not \"x\"; it stays 0.5."},
      // A number beyond the kind is no value of it either, and the answer says the range.
      {u"Input.Speed 99999999999999",
       u"Input.Speed takes a whole number from -2147483648 to 2147483647, not "
       u"\"99999999999999\"; it stays 5."},
      {u"Input.Fraction 1e39",
       u"Input.Fraction takes a number from -3.40282e+38 to 3.40282e+38, not \"1e39\"; it "
       u"stays 0.5."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Show(c.line));
    EXPECT_TRUE(Line(c.line));
    const std::vector<RecordingLogDevice::Line> lines = out_.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().text, c.answer);
    EXPECT_EQ(lines.back().level, kLogLevelError);
    EXPECT_EQ(out_.Count(kLogLevelError), 1);
  }
  EXPECT_EQ(variable_->GetInt(), 5);
  EXPECT_EQ(variable_->GetSetterPriority(), 0u);
  EXPECT_EQ(fraction->GetFloat(), 0.5f);
  // The refusal is the answer: the variable's own warning is not logged beside it.
  EXPECT_EQ(log_.Count(kLogLevelWarning), 0);
  EXPECT_TRUE(Line(u"Input.Fraction 0.25"));
  EXPECT_EQ(Output(), (Lines{u"Input.Fraction = 0.25"}));
}

// A size refuses a negative value, and a setting read only when its service starts says, when
// it is set, that the new value waits for the next start.
TEST_F(ConsoleInputTest, ASizeReadAtServiceStartRefusesNegativesAndSaysWhenItTakesEffect) {
  int32 megabytes = 0;
  ConsoleVariable* size = registry_->RegisterIntReference(
      Name(u"Input.CacheMegabytes"), &megabytes, u"A cache size.",
      ConsoleFlags::NotNegative | ConsoleFlags::ReadAtServiceStart);
  EXPECT_TRUE(Line(u"Input.CacheMegabytes -5"));
  EXPECT_EQ(Output(), (Lines{u"Input.CacheMegabytes takes a whole number from 0 to 2147483647, "
                             u"not \"-5\"; it stays 0."}));
  EXPECT_EQ(out_.Lines().at(0).level, kLogLevelError);
  EXPECT_EQ(megabytes, 0);
  EXPECT_TRUE(Line(u"Input.CacheMegabytes 8"));
  EXPECT_EQ(Output(), (Lines{u"Input.CacheMegabytes = 8 (read when its service starts: the new "
                             u"value takes effect at the next start)"}));
  EXPECT_EQ(megabytes, 8);
  EXPECT_EQ(size->GetInt(), 8);
  // A variable read whenever it is used answers as before.
  EXPECT_TRUE(Line(u"Input.Speed 6"));
  EXPECT_EQ(Output(), (Lines{u"Input.Speed = 6"}));
}

TEST_F(ConsoleInputTest, RunsACommandWithItsWords) {
  EXPECT_TRUE(Line(u"INPUT.RUN  alpha \t beta  "));
  EXPECT_EQ(args_, (Lines{u"alpha", u"beta"}));
  EXPECT_TRUE(Line(u"Input.Run"));
  EXPECT_TRUE(args_.empty());
  // A command without a handler is handed back to the caller.
  registry_->RegisterCommandWithoutCallback(Name(u"Input.Elsewhere"), u"", 0);
  EXPECT_FALSE(Line(u"Input.Elsewhere now"));
}

TEST_F(ConsoleInputTest, LinesNamingNothingHereAnswerFalseAndWriteNothing) {
  registry_->RegisterIntVariable(Name(u"Input.Gone"), 1, u"", 0);
  registry_->UnregisterByName(u"Input.Gone", true);
  for (const char16* line : {u"", u"   ", u"?", u"Input.Unknown 3", u"Input.Gone", u"Input.Gone 2"}) {
    EXPECT_FALSE(Line(line)) << Show(line);
    EXPECT_TRUE(Output().empty());
  }
}

}  // namespace
}  // namespace keel
