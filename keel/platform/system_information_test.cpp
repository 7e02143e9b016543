/*
 * Checks the name cut and the vendor codes against tables of inputs and expected results. The
 * computer's own name differs from machine to machine, so its leading part is only compared with
 * the same cut made of the full name.
 */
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
  // "a.b-c" shows that a later dash wins over an earlier dot, and "-x" that a cut at 0 gives an
  // empty name.
  for (const Case& c : {Case{u"build-07.example.org", u"build"}, Case{u"host.example.org", u"host"},
                        Case{u"a.b-c", u"a.b"}, Case{u"plain", u"plain"}, Case{u"-x", u""},
                        Case{u"", u""}}) {
    EXPECT_EQ(std::u16string(LeadingNamePart(WideString(c.name)).Chars()), c.leading);
  }
  EXPECT_EQ(std::u16string(ComputerNameLeadingPart().Chars()),
            std::u16string(LeadingNamePart(ComputerName()).Chars()));
}

TEST(SystemInformationTest, OnlyTwoGraphicsVendorsHaveCodes) {
  struct Case {
    uint32 vendorId;
    int32 mode;
    int32 first;
    int32 second;
  };
  for (const Case& c : {Case{0x1002, 1000, 5, 2}, Case{0x10DE, 1000, 5, 2}, Case{0x1002, 999, 6, 2},
                        Case{0x10DE, 0, 6, 2}, Case{0x8086, 1000, -1, -1}, Case{0, 1000, -1, -1}}) {
    // -1 is none of the codes 5, 6 and 2, so an output that was left alone can be told from one
    // that was written.
    int32 first = -1;
    int32 second = -1;
    GraphicsVendorCodes(c.vendorId, c.mode, &first, &second);
    EXPECT_EQ(first, c.first) << c.vendorId << " " << c.mode;
    EXPECT_EQ(second, c.second) << c.vendorId << " " << c.mode;
  }
}

}  // namespace
}  // namespace keel
