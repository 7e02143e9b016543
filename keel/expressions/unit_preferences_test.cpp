// Unit preferences: defaults, copies and moves, and which units a kind takes.
#include "keel/expressions/unit_preferences.h"

#include <gtest/gtest.h>

#include <utility>

namespace keel {
namespace {

// Each test builds its own UnitPreferences, so the shared object behind Get() is only compared by
// address and never changed. A callback bound to a local counter records the changes, which tells
// a refused call from one that stored an empty list. By default, kinds 0 to 8 and 12 hold one unit
// each, and kinds 9, 10, 11, 13, 14 and 15 hold none.
TEST(UnitPreferencesTest, StartsEnabledWithOneUnitForTheUsualKinds) {
  const UnitPreferences preferences;
  EXPECT_TRUE(preferences.IsEnabled());
  for (UnitKind kind = 0; kind < kUnitKindCount; ++kind) {
    const bool hasDefault = kind <= 8 || kind == 12;
    ASSERT_EQ(preferences.UnitsOfKind(kind).Count(), hasDefault ? 1 : 0) << kind;
    if (hasDefault) {
      EXPECT_EQ(UnitKindOf(preferences.UnitsOfKind(kind)[0]), kind);
    }
  }
  EXPECT_EQ(preferences.UnitsOfKind(0)[0], units::Centimetre);
}

TEST(UnitPreferencesTest, AMoveEmptiesTheSourceAndACopySharesNothing) {
  UnitPreferences source;
  int32 calls = 0;
  source.Changed().Add(Callback<void()>::BindLambda([&calls] { ++calls; }));
  UnitPreferences copy(source);
  UnitPreferences moved(std::move(source));
  // Reading the source after the move is deliberate: it must still answer for every kind, with an
  // empty list.
  for (UnitKind kind = 0; kind < kUnitKindCount; ++kind) EXPECT_EQ(source.UnitsOfKind(kind).Count(), 0);
  EXPECT_EQ(moved.UnitsOfKind(4)[0], units::Kilogram);
  EXPECT_EQ(copy.UnitsOfKind(4)[0], units::Kilogram);
  // Both kept the callback.
  moved.SetEnabled(false);
  copy.SetEnabled(false);
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(copy.UnitsOfKind(4).Data() != moved.UnitsOfKind(4).Data());
}

TEST(UnitPreferencesTest, AKindTakesOnlyItsOwnUnits) {
  UnitPreferences preferences;
  int32 calls = 0;
  preferences.Changed().Add(Callback<void()>::BindLambda([&calls] { ++calls; }));
  // Kilogram is a mass, NoUnit is no unit and 200 lies above the codes, so Metre and Foot remain,
  // in the order given.
  const UnitCode chosen[] = {units::Metre, units::Kilogram, NoUnit, units::Foot, 200};
  preferences.SetUnitsOfKind(0, chosen, 5);
  ASSERT_EQ(preferences.UnitsOfKind(0).Count(), 2);
  EXPECT_EQ(preferences.UnitsOfKind(0)[0], units::Metre);
  EXPECT_EQ(preferences.UnitsOfKind(0)[1], units::Foot);
  EXPECT_EQ(calls, 1);
  preferences.SetUnitsOfKind(UnitKindNone, chosen, 5);
  preferences.SetUnitsOfKind(-1, chosen, 5);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(preferences.UnitsOfKind(UnitKindNone).Count(), 0);
  preferences.SetUnitOfKind(0, units::Kilogram);  // not a length: the list ends empty
  EXPECT_EQ(preferences.UnitsOfKind(0).Count(), 0);
  preferences.SetUnitOfKind(0, units::Foot);
  ASSERT_EQ(preferences.UnitsOfKind(0).Count(), 1);
  EXPECT_EQ(preferences.UnitsOfKind(0)[0], units::Foot);
  // The refused kinds added nothing; the two SetUnitOfKind calls added one each, including the one
  // that emptied the list.
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(&UnitPreferences::Get(), &UnitPreferences::Get());
}

}  // namespace
}  // namespace keel
