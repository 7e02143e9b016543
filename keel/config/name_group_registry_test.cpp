/*
 * Checks that the registry's adds and merges return true and announce when they change something,
 * and stay quiet otherwise. Watched couples a registry of either key type with a counter of its
 * announcements, which the tests read as a running total. The merge test reuses one source
 * registry, first unchanged and then with one more name, to tell new content from content already
 * present.
 */
#include "keel/config/name_group_registry.h"

#include <gtest/gtest.h>

#include "keel/callbacks/callback.h"

namespace keel {
namespace {

NameValue N(const char16* text) { return NameValue::FromText(text); }

template <typename Registry>
struct Watched {
  Registry registry;
  int announced = 0;
  Watched() { registry.changedCallbacks.Add(Callback<void()>::BindLambda([this] { ++announced; })); }
};

TEST(NameGroupRegistryTest, EveryAddThatChangesSomethingIsAnnounced) {
  Watched<NameGroupRegistry> w;
  NameGroupRegistry& r = w.registry;
  EXPECT_TRUE(r.AddName(N(u"a")));
  EXPECT_FALSE(r.AddName(N(u"a")));
  EXPECT_EQ(w.announced, 1);
  EXPECT_TRUE(r.AddNameToPrimaryGroup(N(u"a"), N(u"g")));
  // A new name in an existing group is a change too.
  EXPECT_TRUE(r.AddNameToPrimaryGroup(N(u"b"), N(u"g")));
  EXPECT_FALSE(r.AddNameToPrimaryGroup(N(u"b"), N(u"g")));
  EXPECT_TRUE(r.AddNameToSecondaryGroup(N(u"b"), N(u"g")));
  // The four are a in the list, g created with a, b joining g, and a secondary g. The two kinds of
  // group live in separate maps, so the same key starts a new group there.
  EXPECT_EQ(w.announced, 4);
  ASSERT_EQ(r.PrimaryGroup(N(u"g"))->Count(), 2);
  EXPECT_EQ((*r.PrimaryGroup(N(u"g")))[1], N(u"b"));
}

TEST(NameGroupRegistryTest, TextKeysIgnoreCase) {
  Watched<TextNameGroupRegistry> w;
  EXPECT_TRUE(w.registry.AddNameToPrimaryGroup(N(u"a"), u"Group"));
  EXPECT_FALSE(w.registry.AddNameToPrimaryGroup(N(u"a"), u"GROUP"));
  // A null text becomes the empty key, which is a key like others: the group is created and
  // announced.
  EXPECT_TRUE(w.registry.AddNameToSecondaryGroup(N(u"a"), static_cast<const char16*>(nullptr)));
  EXPECT_NE(w.registry.SecondaryGroup(WideString()), nullptr);
  EXPECT_EQ(w.registry.primaryGroups.Count(), 1);
  EXPECT_EQ(w.announced, 2);
}

TEST(NameGroupRegistryTest, MergesAnnounceOnceAndOnlyWhatIsNew) {
  Watched<NameGroupRegistry> w;
  NameGroupRegistry other;
  for (const char16* key : {u"g1", u"g2", u"g3"}) other.AddNameToPrimaryGroup(N(u"x"), N(key));
  other.AddNameToSecondaryGroup(N(u"y"), N(u"s"));
  other.AddName(N(u"z"));
  EXPECT_TRUE(w.registry.MergeFrom(other));
  EXPECT_EQ(w.announced, 1);
  EXPECT_FALSE(w.registry.MergeFrom(other));
  EXPECT_EQ(w.announced, 1);

  // A name new to an existing group is announced by a merge as well.
  other.AddNameToPrimaryGroup(N(u"new"), N(u"g1"));
  w.registry.batching = true;
  // The merge puts batching back to the value it found, here true, so its closing announcement is
  // held back too.
  EXPECT_TRUE(w.registry.MergeFrom(other));
  EXPECT_TRUE(w.registry.batching);
  EXPECT_EQ(w.announced, 1);
  w.registry.batching = false;
  // g1 holds x from the first merge and new from the last one.
  EXPECT_EQ(w.registry.PrimaryGroup(N(u"g1"))->Count(), 2);

  NameGroupRegistry copy = w.registry;
  EXPECT_EQ(copy.names.Count(), 1);
  EXPECT_EQ(copy.primaryGroups.Count(), 3);
}

}  // namespace
}  // namespace keel
