/*
 * Checks the switch test, the value readers and the command-line source, mostly over tables of
 * command lines, and also the integer map built from lines. Outputs start from a marker such as
 * -77 or "unchanged", so the same tables show that a failed read leaves the output as it was. The
 * last test changes the process-wide source and needs it to be null at the start.
 */
#include "keel/platform/command_line_switches.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

#include "keel/platform/int_map_from_lines.h"
#include "keel/strings/wide_string.h"

namespace keel {
namespace {

// The rows cover both sides of a match: the name may differ in case or carry a value, but a longer
// or shorter name, a missing '-' or a place inside quotes must not count.
TEST(CommandLineSwitchesTest, SwitchTable) {
  struct Case {
    const char16* commandLine;
    const char16* name;
    bool present;
  };
  const Case cases[] = {
      {u"-nothreading", u"nothreading", true},
      {u"game.map -log -NoThreading", u"nothreading", true},  // case is ignored
      {u"\t-log\n-nothreading  ", u"nothreading", true},      // any white space separates
      {u"-nothreading=1", u"nothreading", true},
      {u"-nothreadingx", u"nothreading", false},  // a longer name is another switch
      {u"-nothread", u"nothreading", false},
      {u"nothreading", u"nothreading", false},    // not a switch without '-'
      {u"x-nothreading", u"nothreading", false},  // '-' must start the token
      {u"--nothreading", u"nothreading", false},
      {u"-path=\"a -nothreading b\"", u"nothreading", false},  // inside a quoted value
      {u"", u"nothreading", false},
      {u"-log", u"", false},
      {nullptr, u"log", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CommandLineHasSwitch(c.commandLine, c.name), c.present)
        << (c.commandLine != nullptr ? std::u16string(c.commandLine).size() : 0);
  }
  EXPECT_FALSE(CommandLineHasSwitch(u"-log", nullptr));
}

TEST(CommandLineSwitchesTest, IntegerValues) {
  struct Case {
    const char16* commandLine;
    bool found;
    int32 value;
  };
  const Case cases[] = {
      {u"-threads=12", true, 12},
      {u"a -THREADS=-3 b", true, -3},
      {u"-threads=\"7\"", true, 7},
      {u"-threads -threads=5", true, 5},  // the bare form carries no value
      {u"-threads=99999999999", true, 2147483647},  // saturates
      {u"-threads=0x10", false, 0},  // decimal only
      {u"-threads=", false, 0},
      {u"-threads=12abc", false, 0},
      {u"-threads", false, 0},
      {u"-threadsx=4", false, 0},
      {u"-other=4", false, 0},
  };
  for (const Case& c : cases) {
    // No row expects -77, so finding it afterwards shows that nothing was written.
    int32 value = -77;
    EXPECT_EQ(CommandLineSwitchValue(c.commandLine, u"threads", &value), c.found)
        << std::u16string(c.commandLine).size();
    EXPECT_EQ(value, c.found ? c.value : -77);
  }
}

TEST(CommandLineSwitchesTest, FloatValues) {
  float value = -1.0f;
  EXPECT_TRUE(CommandLineSwitchValue(u"-rate=12.5", u"rate", &value));
  EXPECT_FLOAT_EQ(value, 12.5f);
  EXPECT_TRUE(CommandLineSwitchValue(u"-rate=\"1e2\"", u"rate", &value));
  EXPECT_FLOAT_EQ(value, 100.0f);
  // Set back to the marker, because the reads above left 100 in value.
  value = -1.0f;
  EXPECT_FALSE(CommandLineSwitchValue(u"-rate=fast", u"rate", &value));
  EXPECT_FALSE(CommandLineSwitchValue(u"-rate=1,5", u"rate", &value));
  EXPECT_FALSE(CommandLineSwitchValue(u"-rate", u"rate", &value));
  // One check covers the three failed reads above, as a write by any of them would most likely
  // show here.
  EXPECT_EQ(value, -1.0f);
}

TEST(CommandLineSwitchesTest, TextValues) {
  struct Case {
    const char16* commandLine;
    int32 capacity;
    bool found;
    const char16* value;
  };
  const Case cases[] = {
      {u"-name=plain", 16, true, u"plain"},
      {u"x -NAME=\"two words\" y", 16, true, u"two words"},
      {u"-name= -other", 16, true, u""},
      {u"-name=abcdef", 4, true, u"abc"},  // cut to the buffer, still terminated
      {u"-name -name=second", 16, true, u"second"},
      {u"-name", 16, false, u"unchanged"},
      {u"-names=x", 16, false, u"unchanged"},
      {u"-name=x", 0, false, u"unchanged"},
  };
  for (const Case& c : cases) {
    // "unchanged" takes 10 units with its terminator, and 16 is also the largest capacity in the
    // table, so no row can write past the buffer.
    char16 buffer[16] = u"unchanged";
    EXPECT_EQ(CommandLineSwitchValue(c.commandLine, u"name", buffer, c.capacity), c.found)
        << std::u16string(c.commandLine).size();
    // The comparison stops at the first terminator. After the cut to "abc" the old letters "anged"
    // still follow it in the buffer and do not count.
    EXPECT_EQ(std::u16string(buffer), std::u16string(c.value));
  }
}

TEST(CommandLineSwitchesTest, TextValuesIntoStrings) {
  struct Case {
    const char16* commandLine;
    bool found;
    const char16* value;
  };
  const Case cases[] = {
      {u"-LogFile=run.log", true, u"run.log"},
      {u"-logfile=\"/tmp/with space/run.log\" -x", true, u"/tmp/with space/run.log"},
      {u"-LogFile=", true, u""},
      {u"-LogFile=\"\"", true, u""},
      {u"-LogFile=a=b", true, u"a=b"},  // only the first '=' ends the name
      {u"-LogFile=\"half", true, u"\"half"},  // an unclosed quote stays
      {u"-LogFile", false, nullptr},
      {u"-LogFiles=a", false, nullptr},  // a longer name is another switch
      {u"-Log=a", false, nullptr},        // so is a shorter one
      {u"LogFile=a", false, nullptr},
      {u"-Log -LogFile=b -LogFile=c", true, u"b"},  // the first one counts
      {nullptr, false, nullptr},
  };
  for (const Case& c : cases) {
    WideString value(u"unchanged");
    EXPECT_EQ(CommandLineSwitchValue(c.commandLine, u"LogFile", &value), c.found);
    // c.value is null in the rows that are not found, so the marker is compared instead; building
    // a string from the null would be undefined.
    EXPECT_EQ(std::u16string(value.Chars()), std::u16string(c.found ? c.value : u"unchanged"));
  }
}

TEST(IntMapFromLinesTest, KeepsTheFirstPairOfEachNumberAndSkipsIncompleteOrIdentityLines) {
  GrowableArray<WideString> lines;
  // Ten lines, of which only those that first map 3, 4 and 5 may leave an entry; each of the
  // others breaks one rule.
  for (const char16* line : {
           u"  Remap=(-From=3 -To=7)  ",  // 3 -> 7
           u"REMAP=(-From=4 -To=8)",      // markers in any case
           u"-From=5 -To=9",              // no markers needed
           u"Remap=(-From=3 -To=1)",      // 3 is mapped already: the first line holds
           u"Remap=(-From=6)",            // no second number
           u"Remap=(-To=6)",              // no first number
           u"Remap=(-From=-1 -To=2)",     // -1 counts as none
           u"Remap=(-From=2 -To=2)",      // a number to itself
           u"Remap=(From=1 To=5)",        // not the switch form
           u"",
       }) {
    lines.Add(WideString(line));
  }
  HashMap<int32, int32> map;
  map.Add(100, 200);  // emptied first

  IntMapFromLines(std::move(lines), map);

  // The exact count also shows that the entry for 100 is gone and that no skipped line got in.
  EXPECT_EQ(map.Count(), 3);
  for (const auto& [from, to] : {std::pair{3, 7}, std::pair{4, 8}, std::pair{5, 9}}) {
    const int32* value = map.Find(from);
    // Stops the test here on a missing entry, before the pointer is read below.
    ASSERT_NE(value, nullptr) << from;
    EXPECT_EQ(*value, to) << from;
  }
}

// Each change of source must show at the next call, so a text kept from an earlier call would fail
// here.
TEST(CommandLineSwitchesTest, TheSourceIsReadAtEveryCall) {
  // Holds only while nothing else in the test process has left a source installed.
  EXPECT_EQ(CurrentCommandLine(), nullptr);
  SetCommandLineSource([]() -> const char16* { return u"-first"; });
  EXPECT_TRUE(CommandLineHasSwitch(CurrentCommandLine(), u"first"));
  // A reader that returns null must look the same to callers as no reader.
  SetCommandLineSource([]() -> const char16* { return nullptr; });
  EXPECT_EQ(CurrentCommandLine(), nullptr);
  // Also leaves the process without a source for tests that run later.
  SetCommandLineSource(nullptr);
  EXPECT_EQ(CurrentCommandLine(), nullptr);
}

}  // namespace
}  // namespace keel
