#include "keel/config/command_line_from_arguments.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "keel/base/log_channels.h"
#include "keel/config/config_testing.h"
#include "keel/diagnostics/recording_log_device_testing.h"
#include "keel/platform/command_line_switches.h"
#include "keel/platform/scratch_directory_testing.h"

namespace keel {
namespace {

std::vector<std::u16string> ReadArguments(const WideString& commandLine) {
  std::vector<std::u16string> arguments;
  const char16* cursor = commandLine.Chars();
  WideString argument;
  while (ReadCommandLineArgument(&cursor, &argument)) arguments.push_back(Units(argument));
  return arguments;
}

TEST(CommandLineFromArgumentsTest, ArgumentsAreQuotedOnlyWhereTheyWouldNotReadBack) {
  struct Case {
    std::vector<const char16*> arguments;
    const char16* prefix;
    const char16* suffix;
    const char16* expected;
  };
  const Case cases[] = {
      {{u"host"}, nullptr, nullptr, u""},
      {{u"host", u"a", u"b"}, nullptr, nullptr, u"a b"},
      {{u"host", u"-name=a b"}, nullptr, nullptr, u"-name=\"a b\""},
      {{u"host", u"two words=x"}, nullptr, nullptr, u"\"two words=x\""},
      {{u"host", u"=a b"}, nullptr, nullptr, u"\"=a b\""},
      {{u"host", u"", u"b"}, nullptr, nullptr, u"\"\" b"},
      {{u"host", u"-x=\"a\""}, nullptr, nullptr, u"-x=\"\"a\"\""},
      {{u"host", u"a \"b\""}, nullptr, nullptr, u"\"a \"b\"\""},
      {{u"host", u"a"}, u"pre", u"post", u"pre a post"},
      {{u"host"}, u"pre", nullptr, u"pre "},
  };
  for (const Case& c : cases) {
    const WideString out =
        CommandLineFromArguments(c.prefix, static_cast<int32>(c.arguments.size()), c.arguments.data(), c.suffix);
    EXPECT_EQ(Units(out), std::u16string(c.expected));
  }
}

// Every argument the command line can carry reads back as it was given, by the reader the
// switch readers use; one it cannot carry is left out with a warning that names it, and the
// others still read back.
TEST(CommandLineFromArgumentsTest, EveryArgumentReadsBackOrIsLeftOutWithAWarning) {
  struct Case {
    const char16* argument;
    bool carried;
  };
  const Case cases[] = {
      {u"plain", true},
      {u"", true},
      {u"-name=a b", true},
      {u"-name=", true},
      {u"-name=\"\"", true},
      {u"two words=x", true},
      {u"=a b", true},
      {u"\"quoted\"", true},
      {u"a \"b\"", true},
      {u"-exec=say \"hi\"; Exit", true},
      {u"-exec=io.ReadFile \"a\" 0 10", true},
      {u"tab\there", true},
      {u"in\"side", false},
      {u"he said \"hi there\"", false},
      {u"-exec=say \"hi there\"", false},
      {u"-x=\"a b\" c", false},
  };
  RecordingLogDevice log;
  ScopedMainLogDevice seen(log);
  std::vector<const char16*> arguments = {u"host"};
  std::vector<std::u16string> carried;
  for (const Case& c : cases) {
    arguments.push_back(c.argument);
    // Each between two plain words, so that a quote left open or a split shows in them.
    arguments.push_back(u"next");
    if (c.carried) carried.push_back(c.argument);
    carried.push_back(u"next");
  }
  const WideString commandLine =
      CommandLineFromArguments(nullptr, static_cast<int32>(arguments.size()), arguments.data(), nullptr);
  EXPECT_EQ(ReadArguments(commandLine), carried);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::u16string text = std::u16string(u"(") + cases[i].argument + u")";
    EXPECT_EQ(log.Count(kLogLevelWarning, text), cases[i].carried ? 0 : 1) << i;
  }
  // The switch readers see the values whole.
  WideString exec;
  EXPECT_TRUE(CommandLineSwitchValue(commandLine.Chars(), u"exec", &exec));
  EXPECT_EQ(Units(exec), u"say \"hi\"; Exit");
  WideString name;
  EXPECT_TRUE(CommandLineSwitchValue(commandLine.Chars(), u"name", &name));
  EXPECT_EQ(Units(name), u"a b");
}

// Random argument lists of what quoting is about (double quotes, spaces, tabs, '=', '-',
// backslashes, empty arguments, UTF-16 of accented letters, a surrogate pair, a no-break and
// an ideographic space) read back through the argument reader and through the switch readers:
// every carried argument as given, every carried switch with its value, and nothing of a
// left-out argument.
TEST(CommandLineFromArgumentsTest, RandomArgumentsReadBackThroughEverySwitchReader) {
  const std::u16string alphabet = u"\" \t=-\\ab,\u00e9\u20ac\U0001F600\u00a0\u3000";
  std::mt19937 random(20261229);
  auto text = [&](int most) {
    std::u16string out;
    const int length = static_cast<int>(random() % (most + 1));
    for (int i = 0; i < length; ++i) out += alphabet[random() % alphabet.size()];
    return out;
  };
  const auto quietLevel = InitLog.level;
  InitLog.level = kLogLevelError;  // the warnings of left-out arguments
  int carriedTotal = 0;
  int leftOutTotal = 0;
  for (int list = 0; list < 3000; ++list) {
    // Argument i is a switch -s<i>=<value>, a bare switch -f<i>, or a text of its own.
    std::vector<std::u16string> given = {u"host"};
    std::vector<int> kinds = {0};
    std::vector<std::u16string> values = {u""};
    const int count = 1 + static_cast<int>(random() % 6);
    for (int i = 1; i <= count; ++i) {
      const int kind = static_cast<int>(random() % 3);
      const std::u16string number(1, static_cast<char16>(u'0' + i));
      const std::u16string value = text(8);
      kinds.push_back(kind);
      values.push_back(value);
      given.push_back(kind == 0 ? u"-s" + number + u"=" + value : kind == 1 ? u"-f" + number : value);
    }
    std::vector<const char16*> arguments;
    for (const std::u16string& argument : given) arguments.push_back(argument.c_str());
    const WideString commandLine =
        CommandLineFromArguments(nullptr, static_cast<int32>(arguments.size()), arguments.data(), nullptr);
    const std::vector<std::u16string> read = ReadArguments(commandLine);
    // The carried arguments are those read back, in their order.
    size_t next = 0;
    for (int i = 1; i <= count; ++i) {
      SCOPED_TRACE(::testing::Message() << "list " << list << ", argument " << i << " of "
                                        << NarrowTestText(commandLine.Chars()));
      const bool carried = next < read.size() && read[next] == given[i];
      next += carried ? 1 : 0;
      carried ? ++carriedTotal : ++leftOutTotal;
      const std::u16string number(1, static_cast<char16>(u'0' + i));
      WideString value;
      const bool found = CommandLineSwitchValue(commandLine.Chars(), (u"s" + number).c_str(), &value);
      if (kinds[i] == 0) {
        EXPECT_EQ(found, carried);
        if (found) {
          EXPECT_EQ(Units(value), values[i]);
        }
      } else {
        EXPECT_FALSE(found);
      }
      EXPECT_EQ(CommandLineHasSwitch(commandLine.Chars(), (u"f" + number).c_str()),
                kinds[i] == 1 && carried);
    }
    EXPECT_EQ(next, read.size()) << "every argument read back was given, in its place: "
                                 << NarrowTestText(commandLine.Chars());
  }
  InitLog.level = quietLevel;
  // Both kinds came up often.
  EXPECT_GT(carriedTotal, 3000);
  EXPECT_GT(leftOutTotal, 300);
}

}  // namespace
}  // namespace keel
