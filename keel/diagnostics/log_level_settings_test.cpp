/*
 * Drives a LogChannelRegistry with settings lines and console commands and checks the levels,
 * break requests and printed lines that result. The fixture passes the start-up step before its
 * channels register, so its lines act on them at once. The two tests without the fixture register
 * first and run the start-up step afterwards, which shows that settings wait for it. The last of
 * them also swaps the global configuration store and file name, and must put both back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keel/base/log_channel.h"
#include "keel/config/config_testing.h"
#include "keel/config/ini_store.h"
#include "keel/diagnostics/buffered_line_device.h"
#include "keel/diagnostics/log_channel_registry.h"

namespace keel {
namespace {

WideString Text(const char16* text) { return WideString(text); }

// Keeps trace messages short and plain: the 3000-unit test line is cut to 40 characters, and units
// outside ASCII become question marks.
std::string NarrowForTrace(const std::u16string& text) {
  std::string out;
  for (char16_t c : text.substr(0, 40)) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// A registry of its own, past its start-up settings, with three channels filed: X and Y at
// default level 5, and Low, which cannot go above level 4.
class LogLevelCommandTest : public testing::Test {
 protected:
  LogLevelCommandTest() {
    registry_.ApplyStartupSettings();
    for (LogChannel* channel : {&x_, &y_, &low_}) registry_.Register(channel);
  }
  // Members are destroyed in reverse order, channels before the registry, so without this the
  // registry would be left holding pointers to destroyed channels.
  ~LogLevelCommandTest() override {
    for (LogChannel* channel : {&x_, &y_, &low_}) registry_.Unregister(channel);
  }

  // Runs a console command; its printed lines.
  std::vector<std::u16string> Console(const char16* command, bool* handled = nullptr) {
    BufferedLineDevice output(kLogLevelVeryVerbose);
    const bool answered = registry_.HandleConsoleCommand(nullptr, command, output);
    if (handled != nullptr) *handled = answered;
    std::vector<std::u16string> lines;
    // The texts are copied because the device ends with this call.
    output.ForEachLine([&](const BufferedLogLine& line) { lines.emplace_back(line.text.Chars()); });
    return lines;
  }

  LogChannelRegistry registry_;
  LogChannel x_{u"LevelTestX", 5, 7};
  LogChannel y_{u"LevelTestY", 5, 7};
  LogChannel low_{u"LevelTestLow", 5, 4};
};

// The level goes 5, 0, 5: the first command does not record the 0, so the second finds the 5
// again. The printed name keeps its registered spelling even when typed in lower case.
TEST_F(LogLevelCommandTest, ANameAloneTogglesItsChannelOffAndBackOn) {
  EXPECT_EQ(Console(u"log LevelTestX"), std::vector<std::u16string>{u"LevelTestX NoLogging"});
  EXPECT_EQ(x_.level, 0);
  EXPECT_EQ(y_.level, 5);
  EXPECT_EQ(Console(u"log leveltestx"), std::vector<std::u16string>{u"LevelTestX Log"});
  EXPECT_EQ(x_.level, 5);
}

TEST_F(LogLevelCommandTest, LevelWordsChangeTheChannelsInOrder) {
  // Each row starts from x 5, y 5, low 4. The quoted row loses its quotes, its blank parts and
  // both "log" prefixes, leaving x at 6 and y at 4. The two "All" rows depend on their order: the
  // pseudo channel goes to 6 first, which makes the following Error a lowering to 2.
  const struct {
    const char16* line;
    uint8 x, y, low;
    bool xBreaks;
  } cases[] = {
      {u"LevelTestX Verbose", 6, 5, 4, false},
      {u"LevelTestX error", 2, 5, 4, false},
      {u"LevelTestX Warning", 3, 5, 4, false},
      {u"LevelTestX None", 1, 5, 4, false},
      {u"LevelTestX Fatal", 1, 5, 4, false},
      {u"LevelTestX Off", 1, 5, 4, false},
      {u"LevelTestX Display", 4, 5, 4, false},
      {u"LevelTestX VeryVerbose", 7, 5, 4, false},
      {u"LevelTestX Max", 7, 5, 4, false},
      {u"LevelTestX Break", 5, 5, 4, true},
      {u"LevelTestX Break Break", 5, 5, 4, false},
      {u"LevelTestX Verbose Break Error", 2, 5, 4, true},
      {u"LevelTestX Bogus", 5, 5, 4, false},
      {u"LevelTestX Display Default", 5, 5, 4, false},
      {u"LevelTestX Error Restore", 5, 5, 4, false},
      {u"LevelTestLow Max", 5, 5, 4, false},
      {u"LevelTestX Verbose, LevelTestY Error", 6, 2, 4, false},
      {u"  \"log LevelTestX Verbose,,  , Log LevelTestY Display\"", 6, 4, 4, false},
      {u"All Verbose", 6, 6, 4, false},
      {u"All Error", 2, 2, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::u16string(c.line).size());
    // All rows share one registry, so Reset must undo the previous row, including its break
    // request: the row after "Verbose Break Error" expects none.
    registry_.ApplyLevelCommand(Text(u"Reset"), false);
    ASSERT_EQ(x_.level, 5);
    ASSERT_EQ(low_.level, 4);
    registry_.ApplyLevelCommand(Text(c.line), false);
    EXPECT_EQ(x_.level, c.x);
    EXPECT_EQ(y_.level, c.y);
    EXPECT_EQ(low_.level, c.low);
    EXPECT_EQ(x_.breakOnLog != 0, c.xBreaks);
  }
}

// "All" moves the channels by the direction of its change: lowering caps every channel,
// raising lifts only those below it, and never past a channel's compile-time level. Its break
// request reaches the channels only when it changes. The steps run in order on one registry.
TEST_F(LogLevelCommandTest, AllMovesChannelsByTheDirectionOfItsChange) {
  const struct {
    const char16* line;
    uint8 x, y, low;
    bool xBreaks;
  } steps[] = {
      {u"LevelTestY Error", 5, 2, 4, false},
      {u"All Display", 5, 4, 4, false},  // raised: y is lifted, x keeps its higher level
      {u"All Error", 2, 2, 2, false},    // lowered: everything capped
      {u"LevelTestX Log", 5, 2, 2, false},
      {u"All Warning", 5, 3, 3, false},
      {u"All VeryVerbose", 7, 7, 4, false},  // Low stops at its compile-time level
      {u"LevelTestY Error", 7, 2, 4, false},
      {u"All VeryVerbose", 7, 2, 4, false},  // unchanged: nothing moves
      {u"All Break", 7, 2, 4, true},
      {u"LevelTestX Break", 7, 2, 4, false},
      {u"All Verbose", 6, 2, 4, false},  // the break request did not change
  };
  // There is no Reset between steps, so every expectation builds on the step before. In the last
  // one the global level drops from 7 to 6, which caps x at 6 and leaves y at 2, while x keeps the
  // break state its own command gave it.
  for (const auto& step : steps) {
    SCOPED_TRACE(NarrowForTrace(step.line));
    registry_.ApplyLevelCommand(Text(step.line), false);
    EXPECT_EQ(x_.level, step.x);
    EXPECT_EQ(y_.level, step.y);
    EXPECT_EQ(low_.level, step.low);
    EXPECT_EQ(x_.breakOnLog != 0, step.xBreaks);
  }
}

TEST_F(LogLevelCommandTest, MalformedLinesChangeNothingAndNeverFail) {
  const std::u16string longWord(3000, u'w');
  // "LevelTestX" followed by the long word has two words, so it does not count as a bare name and
  // x is not toggled. "LevelTestX=Error" is a single word and thus another name, since only the
  // configuration reader splits at the equals sign.
  const std::u16string lines[] = {u"",        u"   ",      u",,,",  u"\"",
                                  u"\"\"",    u"log",      u"log ", u"LevelTestX\u00e9 Error",
                                  longWord,   u"LevelTestX " + longWord,
                                  u"\t\n\r",  u"LevelTestX=Error"};
  for (const std::u16string& line : lines) {
    SCOPED_TRACE(NarrowForTrace(line));
    registry_.ApplyLevelCommand(WideString(line.c_str()), false);
    registry_.ApplyLevelCommand(WideString(line.c_str()), true);
    bool handled = false;
    Console((u"log " + line).c_str(), &handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(x_.level, 5);
    EXPECT_EQ(y_.level, 5);
  }
}

TEST_F(LogLevelCommandTest, TheListShowsChannelsSortedAndFiltered) {
  registry_.ApplyLevelCommand(Text(u"LevelTestY Break"), false);
  // Low shows Display because its default of 5 was capped to 4. Break on y adds the marker and
  // leaves its level alone.
  EXPECT_EQ(Console(u"log list leveltest"),
                    (std::vector<std::u16string>{u"LevelTestLow Display", u"LevelTestX Log",
                                                 u"LevelTestY Log (break)"}));
  bool handled = false;
  EXPECT_TRUE(Console(u"log list nothing-has-this", &handled).empty());
  EXPECT_TRUE(handled);
}

TEST_F(LogLevelCommandTest, OtherCommandsAndTheHelp) {
  bool handled = true;
  Console(u"log.something X", &handled);
  EXPECT_FALSE(handled);
  Console(u"logging X", &handled);
  EXPECT_FALSE(handled);
  Console(u"stat log", &handled);
  EXPECT_FALSE(handled);
  // Must match the number of help lines in the settings source.
  EXPECT_EQ(Console(u"log", &handled).size(), 25u);
  EXPECT_TRUE(handled);
  EXPECT_EQ(x_.level, 5);
}

TEST_F(LogLevelCommandTest, OnlyMakesOneChannelVerboseAndTheOthersQuiet) {
  // Prints the chosen channel and one closing line; the silenced channels are not listed. They end
  // at 1, not 0, because Off keeps fatal errors.
  const std::vector<std::u16string> lines = Console(u"log LevelTestY only");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], u"LevelTestY Verbose");
  EXPECT_EQ(y_.level, 6);
  EXPECT_EQ(x_.level, 1);
  EXPECT_EQ(low_.level, 1);
}

TEST(LogLevelSettingsTest, SettingsWaitForTheChannelsAndAnAllLineForgetsEarlierOnes) {
  LogChannelRegistry registry;
  LogChannel x{u"SettingsTestX", 6, 7};
  LogChannel y{u"SettingsTestY", 6, 7};
  LogChannel low{u"SettingsTestLow", 6, 4};
  registry.ApplyLevelCommand(Text(u"AllChannels Log"), true);
  // Both names start from the all-channels byte 5. X becomes 4; Y goes to 133 with Break and 134
  // with Verbose, which is level 6 with the break request on. Low has no line of its own and gets
  // 5, capped to 4.
  registry.ApplyLevelCommand(Text(u"SettingsTestX Display, SettingsTestY Break Verbose"), true);
  registry.ApplyLevelCommand(Text(u"Reset"), true);  // no effect from settings
  for (LogChannel* channel : {&x, &y, &low}) registry.Register(channel);
  EXPECT_EQ(x.level, 6);  // nothing applied before the start-up step
  registry.ApplyStartupSettings();
  EXPECT_EQ(x.level, 4);
  EXPECT_EQ(y.level, 6);
  EXPECT_EQ(y.breakOnLog, 1);
  EXPECT_EQ(low.level, 4);
  EXPECT_EQ(registry.StartupLevel(x.name), 4);

  // "All" from settings is the all-channels name: it discards every earlier setting.
  registry.ApplyLevelCommand(Text(u"All Error"), true);
  EXPECT_EQ(registry.ConfiguredLevel(x.name), -1);
  EXPECT_EQ(registry.ConfiguredLevel(LogChannelRegistry::AllChannelsName()), 2);
  // A channel registered after the start-up step takes the all-channels level at once, not its
  // default of 6.
  LogChannel late{u"SettingsTestLate", 6, 7};
  registry.Register(&late);
  EXPECT_EQ(late.level, 2);
  for (LogChannel* channel : {&x, &y, &low, &late}) registry.Unregister(channel);
}

// The main configuration file's section is read at the start-up step, line by line.
TEST(LogLevelSettingsTest, TheConfigurationSectionIsRead) {
  IniStore store{1};
  const WideString file(u"/nowhere/Main.ini");
  // X is set twice: "Display Break" gives 132, and the second part of the next entry starts from
  // that byte and gives 134, so the level changes to 6 while the break request stays.
  store.AddDocument(file, CombinedDocument(u"[Core.Log]\nSectionTestX=Display Break\n"
                                           u"SectionTestY=Error, SectionTestX Verbose\n"
                                           u"=Fatal\nSectionTestZ=\"\n"));
  IniStore* previousStore = GlobalConfigStore;
  const WideString previousName = GlobalIniFileNames[0];
  GlobalConfigStore = &store;
  GlobalIniFileNames[0] = file;

  LogChannelRegistry registry;
  LogChannel x{u"SectionTestX", 5, 7};
  LogChannel y{u"SectionTestY", 5, 7};
  LogChannel z{u"SectionTestZ", 5, 7};
  for (LogChannel* channel : {&x, &y, &z}) registry.Register(channel);
  registry.ApplyStartupSettings();
  // Put back as soon as the settings are read, since the store is a local object and the global
  // pointer must not outlive it.
  GlobalConfigStore = previousStore;
  GlobalIniFileNames[0] = previousName;

  EXPECT_EQ(y.level, 2);
  EXPECT_EQ(x.level, 6);  // the later part of the second line
  EXPECT_EQ(x.breakOnLog, 1);
  EXPECT_EQ(z.level, 0);  // a name alone from settings starts from nothing
  for (LogChannel* channel : {&x, &y, &z}) registry.Unregister(channel);
}

}  // namespace
}  // namespace keel
