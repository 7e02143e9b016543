#include "keel/config/command_line_from_arguments.h"

#include <gtest/gtest.h>

#include "keel/config/config_testing.h"

namespace keel {
namespace {

TEST(CommandLineFromArgumentsTest, ArgumentsWithSpacesAreQuoted) {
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
      {{u"host", u"-x=\"a b\" c"}, nullptr, nullptr, u"-x=\"a b\" c"},
      {{u"host", u"a"}, u"pre", u"post", u"pre a post"},
      {{u"host"}, u"pre", nullptr, u"pre "},
  };
  for (const Case& c : cases) {
    const WideString out =
        CommandLineFromArguments(c.prefix, static_cast<int32>(c.arguments.size()), c.arguments.data(), c.suffix);
    EXPECT_EQ(Units(out), std::u16string(c.expected));
  }
}

}  // namespace
}  // namespace keel
