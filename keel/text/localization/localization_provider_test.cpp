#include "keel/text/localization/localization_provider.h"

#include <gtest/gtest.h>

#include <string>

namespace keel {
namespace {

WideString Name(const std::string& text) { return WideString(text.c_str()); }

TEST(AppendMovedStringsTest, KeepsTheFirstSpellingAndEmptiesTheSource) {
  CultureNameSet set;
  AddCultureName(set, Name("en-US"));
  GrowableArray<WideString> names;
  names.Add(Name("EN-us"));
  names.Add(Name("fr"));
  names.Add(Name("FR"));
  AppendMovedStrings(set, names);
  EXPECT_EQ(names.Count(), 0);
  ASSERT_EQ(set.Count(), 2);
  EXPECT_TRUE(set.Contains(Name("en-US")));
  EXPECT_TRUE(set.Contains(Name("Fr")));
  // Case-sensitive comparisons: the spelling kept is the one that came first.
  for (const WideString& name : set) {
    EXPECT_TRUE(WideString::Equals(name, Name("en-US"), false) || WideString::Equals(name, Name("fr"), false));
  }
}

// Many calls that each bring one name: the set's room grows by the array policy, so its block
// is replaced a few dozen times rather than once a call.
TEST(AppendMovedStringsTest, ManySmallCallsGrowTheSetGeometrically) {
  constexpr int kCalls = 20000;
  CultureNameSet set;
  int capacityChanges = 0;
  int32 capacity = set.GetSlots().Capacity();
  for (int i = 0; i < kCalls; ++i) {
    GrowableArray<WideString> names;
    names.Add(Name("c" + std::to_string(i)));
    AppendMovedStrings(set, names);
    if (set.GetSlots().Capacity() != capacity) {
      capacity = set.GetSlots().Capacity();
      ++capacityChanges;
    }
  }
  ASSERT_EQ(set.Count(), kCalls);
  EXPECT_TRUE(set.Contains(Name("c0")));
  EXPECT_TRUE(set.Contains(Name("C19999")));
  EXPECT_LT(capacityChanges, 64);
}

}  // namespace
}  // namespace keel
