#include "keel/containers/values/text_catalogs.h"

#include <gtest/gtest.h>

#include "keel/strings/string_hash.h"
#include "keel/strings/text_testing.h"

namespace keel {
namespace {

HashedKeyString Key(const char16* text) {
  const WideString s(text);
  return HashedKeyString{s, StringCrc32(s.Chars(), 0)};
}

DynamicValueMapRef Meta(const char16* name = nullptr) {
  DynamicValueMapRef map = MakeCounted<DynamicValueMap, RefMode::kSingleThreaded>();
  if (name != nullptr) map->SetField(WideString(name), true);
  return map;
}

TextWithMetadata Twm(const char16* text, DynamicValueMapRef metadata = DynamicValueMapRef()) {
  return TextWithMetadata(WideString(text), std::move(metadata));
}

TEST(TextWithMetadataTest, CopiesOwnTheirMetadataAndCompare) {
  const TextWithMetadata a = Twm(u"x", Meta(u"m"));
  const TextWithMetadata b = a;
  ASSERT_FALSE(b.metadata.IsEmpty());
  EXPECT_NE(a.metadata.Get(), b.metadata.Get());
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(Twm(u"x") == Twm(u"x", Meta()));  // absent and empty are alike
  EXPECT_FALSE(TextWithMetadata::StrictlyEqual(Twm(u"x"), Twm(u"x", Meta())));
  EXPECT_FALSE(Twm(u"x") == a);
  EXPECT_TRUE(Twm(u"a") < Twm(u"b"));
  EXPECT_TRUE(Twm(u"x") < a) << "no metadata before a non-empty map";
  EXPECT_FALSE(Twm(u"x") < Twm(u"x", Meta()));
}

TEST(KeyedTextCatalogTest, AddAndFindSequences) {
  KeyedTextCatalog catalog;
  EXPECT_EQ(catalog.GetNumber(), 2);
  const HashedKeyString scope = Key(u"Scope");
  EXPECT_FALSE(catalog.AddEntry(scope, Key(u""), Twm(u"one"), Twm(u"two"), nullptr, false));
  EXPECT_EQ(catalog.Count(), 0);

  EXPECT_TRUE(catalog.AddEntry(scope, Key(u"k"), Twm(u"one"), Twm(u"two"), nullptr, false));
  EXPECT_TRUE(catalog.AddEntry(scope, Key(u"k"), Twm(u"one"), Twm(u"two"), nullptr, false));
  EXPECT_EQ(catalog.Count(), 1) << "the same entry twice is one entry";
  // Without key metadata it is found with an empty map, and the other way round.
  EXPECT_FALSE(catalog.FindEntry(scope, Key(u"k"), Meta()).IsEmpty());
  EXPECT_TRUE(catalog.FindEntry(scope, Key(u"k"), Meta(u"other")).IsEmpty());
  EXPECT_TRUE(catalog.FindEntry(Key(u"Elsewhere"), Key(u"k"), nullptr).IsEmpty());

  // The same first text with another second text: refused, the old second text kept.
  EXPECT_FALSE(catalog.AddEntry(scope, Key(u"k"), Twm(u"one"), Twm(u"changed"), Meta(), false));
  EXPECT_EQ(Text(catalog.FindEntry(scope, Key(u"k"), nullptr)->second.text), u"two");

  // Another first text replaces the entry in both indexes.
  EXPECT_TRUE(catalog.AddEntry(scope, Key(u"k"), Twm(u"uno"), Twm(u"dos"), nullptr, true));
  EXPECT_EQ(catalog.Count(), 1);
  GrowableArray<KeyedTextCatalog::EntryRef> found;
  EXPECT_EQ(catalog.FindAllByText(WideString(u"one"), found), 0);
  EXPECT_EQ(catalog.FindAllByText(WideString(u"uno"), found), 1);
  EXPECT_EQ(found[0]->flag, 1);

  // Entries of other key metadata live side by side.
  EXPECT_TRUE(catalog.AddEntry(scope, Key(u"k"), Twm(u"eins"), Twm(u"zwei"), Meta(u"de"), false));
  EXPECT_EQ(catalog.Count(), 2);
  EXPECT_EQ(Text(catalog.FindEntry(scope, Key(u"k"), Meta(u"de"))->first.text), u"eins");
  EXPECT_EQ(Text(catalog.FindEntry(scope, Key(u"k"), nullptr)->first.text), u"uno");
}

TEST(GroupedTextCatalogTest, AddAndFindSequences) {
  GroupedTextCatalog catalog;
  EXPECT_EQ(catalog.GetNumber(), 1);
  const HashedKeyString scope = Key(u"Scope");
  TextGroupContext context(Key(u"ctx"));
  EXPECT_FALSE(catalog.AddContext(scope, Twm(u"text"), TextGroupContext(Key(u""))));

  EXPECT_TRUE(catalog.AddContext(scope, Twm(u"text"), context));
  EXPECT_TRUE(catalog.AddContext(scope, Twm(u"text"), context)) << "already there, same text";
  // One context under two texts of one scope: the second add is refused.
  EXPECT_FALSE(catalog.AddContext(scope, Twm(u"other"), context));
  EXPECT_EQ(catalog.Count(), 1);

  // The same key with another metadata B: one group, two contexts, found by both.
  TextGroupContext tagged(Key(u"ctx"));
  tagged.metadataB = Meta(u"b");
  EXPECT_TRUE(catalog.AddContext(scope, Twm(u"text"), tagged));
  const GroupedTextCatalog::GroupRef group = catalog.FindGroupByText(scope, Twm(u"text"));
  ASSERT_FALSE(group.IsEmpty());
  EXPECT_EQ(group->Contexts().Count(), 2);
  EXPECT_EQ(catalog.FindGroupByContext(scope, context).Get(), group.Get());
  EXPECT_EQ(catalog.FindGroupByContext(scope, tagged).Get(), group.Get());
  EXPECT_EQ(group->FindContext(Key(u"ctx"), tagged.metadataB), &group->Contexts()[1]);
  EXPECT_EQ(group->FindContext(Key(u"ctx"), nullptr), &group->Contexts()[0]);
  EXPECT_EQ(group->FindContextByKey(Key(u"ctx")), &group->Contexts()[0]);
  EXPECT_EQ(group->FindContext(Key(u"none"), nullptr), nullptr);

  const WideString wanted(u"text");
  const WideString unwanted(u"nope");
  EXPECT_EQ(catalog.FindGroupByContextKey(scope, context, &wanted).Get(), group.Get());
  EXPECT_TRUE(catalog.FindGroupByContextKey(scope, context, &unwanted).IsEmpty());
  EXPECT_TRUE(catalog.FindGroupByContext(Key(u"Elsewhere"), context).IsEmpty());

  // A group of the same text whose metadata differs strictly takes no new context.
  TextGroupContext fresh(Key(u"new"));
  EXPECT_FALSE(catalog.AddContext(scope, Twm(u"text", Meta()), fresh));
  EXPECT_TRUE(catalog.FindGroupByContext(scope, fresh).IsEmpty());
}

// A copy holds groups of its own: a context added through one copy is indexed in that copy
// alone, and the other adds it once when it is added there too.
TEST(GroupedTextCatalogTest, CopiesDoNotShareGroups) {
  const HashedKeyString scope = Key(u"Scope");
  const TextGroupContext first(Key(u"first"));
  const TextGroupContext second(Key(u"second"));
  for (const bool assign : {false, true}) {
    SCOPED_TRACE(assign ? "assigned" : "constructed");
    GroupedTextCatalog original;
    ASSERT_TRUE(original.AddContext(scope, Twm(u"text"), first));
    ASSERT_TRUE(original.AddContext(scope, Twm(u"another"), TextGroupContext(Key(u"third"))));
    GroupedTextCatalog assigned;
    ASSERT_TRUE(assigned.AddContext(scope, Twm(u"dropped"), TextGroupContext(Key(u"old"))));
    if (assign) assigned = original;
    GroupedTextCatalog constructed(original);
    GroupedTextCatalog* copy = assign ? &assigned : &constructed;
    EXPECT_EQ(copy->Count(), 2);
    EXPECT_TRUE(copy->FindGroupByText(scope, Twm(u"dropped")).IsEmpty());

    EXPECT_TRUE(copy->AddContext(scope, Twm(u"text"), second));
    const GroupedTextCatalog::GroupRef mine = original.FindGroupByText(scope, Twm(u"text"));
    const GroupedTextCatalog::GroupRef theirs = copy->FindGroupByText(scope, Twm(u"text"));
    ASSERT_FALSE(mine.IsEmpty());
    ASSERT_FALSE(theirs.IsEmpty());
    EXPECT_NE(mine.Get(), theirs.Get());
    EXPECT_EQ(mine->Contexts().Count(), 1);
    EXPECT_EQ(theirs->Contexts().Count(), 2);
    EXPECT_TRUE(original.FindGroupByContext(scope, second).IsEmpty());
    EXPECT_EQ(copy->FindGroupByContext(scope, first).Get(), theirs.Get());

    EXPECT_TRUE(original.AddContext(scope, Twm(u"text"), second));
    EXPECT_EQ(mine->Contexts().Count(), 2);
    EXPECT_EQ(theirs->Contexts().Count(), 2);
    EXPECT_EQ(original.FindGroupByContext(scope, second).Get(), mine.Get());
  }
}

}  // namespace
}  // namespace keel
