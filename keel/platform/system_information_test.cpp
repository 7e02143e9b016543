#include "keel/platform/system_information.h"

#include <gtest/gtest.h>

#include <string>

namespace keel {
namespace {

TEST(SystemInformationTest, TheLeadingNamePartEndsAtTheFirstDashElseAtTheFirstDot) {
  struct Case {
    const char16* name;
    const char16* leading;
  };
  for (const Case& c : {Case{u"build-07.example.org", u"build"}, Case{u"host.example.org", u"host"},
                        Case{u"a.b-c", u"a.b"}, Case{u"plain", u"plain"}, Case{u"-x", u""},
                        Case{u"", u""}}) {
    EXPECT_EQ(std::u16string(LeadingNamePart(WideString(c.name)).Chars()), c.leading);
  }
  EXPECT_EQ(std::u16string(ComputerNameLeadingPart().Chars()),
            std::u16string(LeadingNamePart(ComputerName()).Chars()));
}

}  // namespace
}  // namespace keel
