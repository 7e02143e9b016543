/*
 * Exercises the filter set through its public adds, removals and merges, checking what each call
 * returns, which names pass and how many broadcasts went out. Counted hooks a counter to the set's
 * callback list for the tests that follow announcements; the others use a bare set. Steps build on
 * the state left by earlier ones, so the expected broadcast counts are running totals.
 */
#include "keel/config/name_filter_set.h"

#include <gtest/gtest.h>

#include "keel/callbacks/callback.h"

namespace keel {
namespace {

NameValue N(const char16* text) { return NameValue::FromText(text); }

struct Counted {
  NameFilterSet<NameValue> set;
  int broadcasts = 0;
  // The lambda captures this, so it counts into the object built here; the tests keep that object
  // in place and reach its set by reference.
  Counted() {
    set.changed.Add(Callback<void()>::BindLambda([this] { ++broadcasts; }));
  }
};

TEST(NameFilterSetTest, PassesByDeniedAllowedAndDenyAll) {
  Counted c;
  NameFilterSet<NameValue>& set = c.set;
  EXPECT_TRUE(set.Passes(N(u"any")));
  EXPECT_FALSE(set.HasEntries());
  EXPECT_TRUE(set.AddAllowed(N(u"x"), N(u"src")));
  EXPECT_TRUE(set.Passes(N(u"x")));
  EXPECT_FALSE(set.Passes(N(u"y")));
  EXPECT_TRUE(set.RemoveSource(N(u"src")));
  EXPECT_TRUE(set.allowedNames.IsEmpty());
  EXPECT_TRUE(set.Passes(N(u"y")));
  EXPECT_TRUE(set.AddDenied(N(u"d"), N(u"s1")));
  EXPECT_FALSE(set.AddDenied(N(u"d"), N(u"s2")));  // a second source: no new entry
  EXPECT_FALSE(set.Passes(N(u"d")));
  EXPECT_TRUE(set.AddDenyAll(N(u"s3")));
  EXPECT_FALSE(set.Passes(N(u"y")));
  // The four are the allowed x, the removal of src, the denied d and the deny-all source. Adding
  // s2 to d made no entry, so it is not among them.
  EXPECT_EQ(c.broadcasts, 4);

  // Removing one of two sources changes nothing visible and broadcasts nothing.
  EXPECT_FALSE(set.RemoveSource(N(u"s1")));
  EXPECT_EQ(c.broadcasts, 4);
  // d still has s2 as a source, and the deny-all source s3 would refuse it even without that.
  EXPECT_FALSE(set.Passes(N(u"d")));
}

TEST(NameFilterSetTest, ASourceListedTwiceGoesAtOnce) {
  NameFilterSet<NameValue> set;
  set.AddDenied(N(u"d"), N(u"s"));
  set.AddDenied(N(u"d"), N(u"s"));
  EXPECT_EQ(set.deniedNames.Find(N(u"d"))->Count(), 2);
  EXPECT_TRUE(set.RemoveSource(N(u"s")));
  EXPECT_FALSE(set.HasEntries());
}

TEST(NameFilterSetTest, CompoundChangesBroadcastOnce) {
  Counted c;
  NameFilterSet<NameValue>& set = c.set;
  set.batching = true;
  for (const char16* name : {u"a", u"b", u"c"}) set.AddDenied(N(name), N(name));
  set.batching = false;
  EXPECT_EQ(c.broadcasts, 0);
  GrowableArray<NameValue> sources;
  for (const char16* name : {u"a", u"b", u"c"}) sources.Add(N(name));
  // a, b and c are each the only source of one entry, so three entries go, yet the inner removals
  // run with batching set and one broadcast follows.
  EXPECT_TRUE(set.RemoveSources(sources));
  EXPECT_EQ(c.broadcasts, 1);

  NameFilterSet<NameValue> other;
  other.AddAllowed(N(u"x"), N(u"o"));
  set.AddDenied(N(u"q"), N(u"a"));  // broadcast 2
  set.batching = true;
  // Removing a drops q, then the merge brings in x. The nested calls restore batching to the true
  // they found, so even the last announcement stays silent.
  EXPECT_TRUE(set.RemoveSourcesAndMerge(sources, other));
  EXPECT_EQ(c.broadcasts, 2);
  set.batching = false;
  EXPECT_TRUE(set.deniedNames.IsEmpty());
  EXPECT_TRUE(set.Passes(N(u"x")));
  // A merge that only appends sources to present entries is no change.
  EXPECT_FALSE(set.Merge(other));
  EXPECT_EQ(set.allowedNames.Find(N(u"x"))->Count(), 2);
}

TEST(NameFilterSetTest, CollectNamesListsEachSourceOnceAndTextsCompareWithoutCase) {
  NameFilterSet<NameValue> set;
  set.AddDenied(N(u"d"), N(u"s"));
  set.AddAllowed(N(u"a"), N(u"s"));
  set.AddAllowed(N(u"a"), N(u"t"));
  set.AddDenyAll(N(u"s"));
  const GrowableArray<NameValue> names = set.CollectNames();
  // s is met under d, under a and as a deny-all source but is kept once, at its first place; t
  // follows from a.
  ASSERT_EQ(names.Count(), 2);
  EXPECT_EQ(names[0], N(u"s"));
  EXPECT_EQ(names[1], N(u"t"));

  NameFilterSet<WideString> texts;
  texts.AddAllowed(WideString(u"Path/One"), N(u"s"));
  EXPECT_TRUE(texts.Passes(WideString(u"path/one")));
  EXPECT_FALSE(texts.Passes(WideString(u"path/two")));
}

}  // namespace
}  // namespace keel
