/*
 * Runs names through both fixed sets and then checks the exact reason text with a set of its own.
 * The names differ in which set refuses them, so swapping the two sets would fail.
 */
#include "keel/strings/name_unit_checks.h"

#include <gtest/gtest.h>

#include <string>

#include "keel/strings/wide_string.h"

namespace keel {
namespace {

std::u16string Text(const WideString& s) { return std::u16string(s.Chars(), size_t(s.Len())); }

TEST(NameUnitChecksTest, EachSetRefusesItsUnitsWithAReason) {
  struct Case {
    const char16* name;
    bool freeOfA;
    bool freeOfB;
  };
  // "Door_3" is split into a base text and a number, and the check sees them joined again.
  const Case cases[] = {
      {u"Door_3", true, true},      {u"Door.Frame", false, true},  // '.' only in set A
      {u"Door(2)", true, false},    {u"Door Frame", false, false},
      {u"None", true, true},        {u"a#b", true, false},
      {u"x=1", false, false},       {u"Caf\x00E9", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    const NameValue name = NameValue::FromText(c.name);
    // Starting with text shows that a passing check leaves the reason alone.
    WideString reason(u"kept");
    EXPECT_EQ(IsFreeOfCharacterSetA(name, &reason), c.freeOfA);
    if (c.freeOfA) {
      EXPECT_EQ(Text(reason), u"kept");
    }
    EXPECT_EQ(IsFreeOfCharacterSetB(name, nullptr), c.freeOfB);
  }
  WideString reason;
  // The space, unit 0x20, is reported as U+0020.
  EXPECT_FALSE(IsNameFreeOfUnits(NameValue::FromText(u"Door Frame"), u"xyz ", &reason));
  EXPECT_EQ(Text(reason), u"Name 'Door Frame' contains U+0020, which names may not contain.");
  EXPECT_TRUE(IsNameFreeOfUnits(NameValue::FromText(u"Door Frame"), u"", &reason));
}

}  // namespace
}  // namespace keel
