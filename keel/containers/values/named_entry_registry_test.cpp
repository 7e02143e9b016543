/*
 * Exercises an entry registry that indexes shared entries by exact name and by hashed key, a
 * smaller registry that translates between names and positions, and a few container calls. Two
 * entry types, one with a single key and one with a list, give the two forms of the entry
 * registry, and small builders make their inputs. The tests read the indexes back through lookups
 * and pair counts, and use reference counts to show that an index has let go of an entry. Steps
 * within a test build on each other, so their order matters.
 */
#include "keel/containers/values/named_entry_registry.h"
#include "keel/containers/values/named_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keel/strings/string_hash.h"
#include "keel/strings/text_testing.h"

namespace keel {
namespace {

WideStringWithHash Key(const char16* text) {
  WideString s(text);
  // Taken before the return moves s away, since the hash needs its characters.
  const uint32 hash = StringCrc32(s.Chars(), 0);
  return {std::move(s), hash};
}

struct SingleKeyEntry {
  SingleKeyEntry(WideString n, WideStringWithHash k, int v) : name(std::move(n)), key(std::move(k)), version(v) {}
  WideString name;
  WideStringWithHash key;
  int version = 0;
  const WideString& Name() const { return name; }
  const WideStringWithHash& LookupKey() const { return key; }
};

// Offers LookupKeys where SingleKeyEntry offers LookupKey; the static_assert below confirms that
// the registry tells the two apart.
struct KeyListEntry {
  WideString name;
  GrowableArray<WideStringWithHash> keys;
  const WideString& Name() const { return name; }
  const GrowableArray<WideStringWithHash>& LookupKeys() const { return keys; }
};

using SingleRegistry = NamedEntryRegistry<SingleKeyEntry>;
using ListRegistry = NamedEntryRegistry<KeyListEntry>;
static_assert(!SingleRegistry::kHasKeyList && ListRegistry::kHasKeyList);

SingleRegistry::EntryRef Single(const char16* name, const char16* key, int version = 0) {
  return MakeCounted<SingleKeyEntry, RefMode::kSingleThreaded>(WideString(name), Key(key), version);
}

ListRegistry::EntryRef List(const char16* name, std::initializer_list<const char16*> keys) {
  auto entry = MakeCounted<KeyListEntry, RefMode::kSingleThreaded>();
  entry->name = WideString(name);
  for (const char16* key : keys) entry->keys.Add(Key(key));
  return entry;
}

// Turns the entries under a key into standard strings, so that a whole result compares with one
// vector; an empty vector means the key finds nothing.
std::vector<std::u16string> NamesUnder(const ListRegistry& registry, const char16* key) {
  GrowableArray<ListRegistry::EntryRef> found;
  registry.FindAllByKey(Key(key), found, true);
  std::vector<std::u16string> names;
  for (const auto& entry : found) names.push_back(Text(entry->name));
  return names;
}

TEST(NamedEntryRegistryTest, RemovePairTakesOnlyThatEntryOfASharedKey) {
  SingleRegistry registry;
  const auto first = Single(u"first", u"shared");
  const auto second = Single(u"second", u"shared");
  registry.Add(first);
  registry.Add(second);
  // The stranger has the same key and key text but is another object, so nothing goes: a pair
  // matches on its entry as well as its key. Lookups() is const, hence the cast to reach the index
  // directly.
  EXPECT_EQ(SingleRegistry::RemovePair(const_cast<SingleRegistry::LookupIndex&>(registry.Lookups()), Key(u"shared"),
                                       Single(u"stranger", u"shared")),
            0);
  auto& lookups = const_cast<SingleRegistry::LookupIndex&>(registry.Lookups());
  // Only the lookup index is touched here; the name index still holds second, which the last count
  // of this test relies on.
  EXPECT_EQ(SingleRegistry::RemovePair(lookups, Key(u"shared"), second), 1);
  GrowableArray<SingleRegistry::EntryRef> left;
  registry.FindAllByKey(Key(u"shared"), left);
  ASSERT_EQ(left.Count(), 1);
  EXPECT_EQ(left[0].Get(), first.Get());
  EXPECT_EQ(SingleRegistry::RemovePair(lookups, Key(u"shared"), second), 0);
  // Drops the reference to first held by this array, which would otherwise raise the count below
  // to 4.
  left.Clear();
  // Each index holds its own reference: the test's, the name index's and (for first) the lookup's.
  EXPECT_EQ(first.GetController()->SharedCount(), 3);
  // The test and the name index remain; the lookup's reference went with RemovePair.
  EXPECT_EQ(second.GetController()->SharedCount(), 2);
}

TEST(NamedEntryRegistryTest, NamesAreExactAndKeysCarryTheirHash) {
  SingleRegistry registry;
  registry.Add(Single(u"Name", u"key"));
  EXPECT_FALSE(registry.FindByName(WideString(u"Name")).IsEmpty());
  EXPECT_TRUE(registry.FindByName(WideString(u"name")).IsEmpty());
  WideStringWithHash wrongHash = Key(u"key");
  // The text still matches, but the lookup goes by the hash it is handed, so a caller must compute
  // it the same way as the entry's owner did.
  wrongHash.hash += 1;
  auto any = [](const SingleKeyEntry&) { return true; };
  EXPECT_TRUE(registry.FindByKey(wrongHash, any).IsEmpty());
  EXPECT_FALSE(registry.FindByKey(Key(u"key"), any).IsEmpty());
}

TEST(NamedEntryRegistryTest, UpdateEntryChangesInPlaceOrReplacesInBothIndexes) {
  SingleRegistry registry;
  const auto original = Single(u"a", u"k", 1);
  registry.Add(original);
  auto any = [](const SingleKeyEntry&) { return true; };
  auto sameName = [](const WideString& name) {
    // Captures the name by value because the inner lambda outlives the parameter it came from.
    return [name](const SingleKeyEntry& e) { return WideString::Equals(e.name, name, false); };
  };
  auto setVersion = [](int v) { return [v](SingleKeyEntry& e) { e.version = v; }; };
  auto renamed = [](const char16* name) {
    return [name](const SingleKeyEntry& old) { return Single(name, u"k", old.version + 10); };
  };

  // With no entry under the key neither callback may take effect, so the version stays 1.
  EXPECT_FALSE(registry.UpdateEntry(Key(u"absent"), any, sameName(WideString(u"a")), setVersion(2), renamed(u"b")));
  EXPECT_EQ(original->version, 1);

  // The entry's name satisfies the second predicate, so it is edited in place and remains the same
  // object.
  EXPECT_TRUE(registry.UpdateEntry(Key(u"k"), any, sameName(WideString(u"a")), setVersion(2), renamed(u"b")));
  EXPECT_EQ(original->version, 2);
  EXPECT_EQ(registry.FindByName(WideString(u"a")).Get(), original.Get());

  // Now the second predicate fails, so the entry is replaced instead: setVersion(3) is not
  // applied, and the successor gets the old version 2 plus 10, which is 12.
  EXPECT_TRUE(registry.UpdateEntry(Key(u"k"), any, sameName(WideString(u"other")), setVersion(3), renamed(u"b")));
  EXPECT_EQ(original->version, 2);
  EXPECT_TRUE(registry.FindByName(WideString(u"a")).IsEmpty());
  const auto successor = registry.FindByName(WideString(u"b"));
  ASSERT_FALSE(successor.IsEmpty());
  EXPECT_EQ(successor->version, 12);
  EXPECT_EQ(registry.FindByKey(Key(u"k"), any).Get(), successor.Get());
  // The successor's pair takes the place of the original's; a count of 2 would mean the old pair
  // had been left behind.
  EXPECT_EQ(registry.Lookups().Count(), 1);
  EXPECT_EQ(original.GetController()->SharedCount(), 1);  // only the test holds it now
}

TEST(NamedEntryRegistryTest, ReplacingAKeyListEntryLeavesExactlyTheReplacementsKeys) {
  ListRegistry registry;
  const auto neighbour = List(u"neighbour", {u"x"});
  const auto old = List(u"e", {u"x", u"y", u"z"});
  registry.Add(neighbour);
  registry.Add(old);
  const auto replacement = List(u"e2", {u"y", u"w"});
  // The key x is shared with the neighbour, y is in both lists, z is only in the old one and w
  // only in the new one, so each way a key can fare is covered.
  registry.ReplaceEntry(old, replacement);

  EXPECT_EQ(NamesUnder(registry, u"x"), std::vector<std::u16string>{u"neighbour"});
  EXPECT_EQ(NamesUnder(registry, u"y"), std::vector<std::u16string>{u"e2"});
  EXPECT_EQ(NamesUnder(registry, u"z"), std::vector<std::u16string>{});
  EXPECT_EQ(NamesUnder(registry, u"w"), std::vector<std::u16string>{u"e2"});
  // The pairs left are x for neighbour, and y and w for e2.
  EXPECT_EQ(registry.Lookups().Count(), 3);
  EXPECT_TRUE(registry.FindByName(WideString(u"e")).IsEmpty());
  EXPECT_EQ(registry.Count(), 2);

  EXPECT_TRUE(registry.Remove(replacement));
  // The first call took the entry out of both indexes, so a repeat finds nothing and reports
  // false.
  EXPECT_FALSE(registry.Remove(replacement));
  EXPECT_EQ(registry.Lookups().Count(), 1);
  EXPECT_EQ(replacement.GetController()->SharedCount(), 1);
}

std::vector<int32> Values(const GrowableArray<int32>& array) {
  return std::vector<int32>(array.Data(), array.Data() + array.Count());
}

// The generic multimap members the registries and catalogues are built on.
TEST(ContainerOperationsTest, FindAllValuesComesNewestFirstOrInOrder) {
  HashMap<int32, int32> multi;
  for (int32 v : {10, 20, 30}) multi.AddNew(7, v);
  multi.AddNew(8, 99);
  GrowableArray<int32> out;
  // A value already present shows that FindAllValues appends to its output, and that its result
  // counts only what it added.
  out.Add(-1);
  EXPECT_EQ(multi.FindAllValues(7, out, false), 3);
  EXPECT_EQ(Values(out), (std::vector<int32>{-1, 30, 20, 10}));
  out.Clear();
  EXPECT_EQ(multi.FindAllValues(7, out, true), 3);
  EXPECT_EQ(Values(out), (std::vector<int32>{10, 20, 30}));
  EXPECT_EQ(multi.FindAllValues(9, out, true), 0);
  const HashMap<int32, int32> empty{};
  EXPECT_EQ(empty.FindAllValues(7, out, true), 0);
}

TEST(ContainerOperationsTest, UniqueKeysKeepTheirFirstSpellingAndAddUniqueFindsTheFirst) {
  HashMap<WideString, int32> map;
  // WideString keys match without case, so these four pairs have two distinct keys, each reported
  // in the spelling added first.
  for (const char16* key : {u"A", u"b", u"a", u"B"}) map.AddNew(WideString(key), 0);
  GrowableArray<WideString> keys;
  // Unlike FindAllValues, GetUniqueKeys must discard what the output held before.
  keys.Add(WideString(u"stale"));
  EXPECT_EQ(map.GetUniqueKeys(keys), 2);
  ASSERT_EQ(keys.Count(), 2);
  EXPECT_EQ(Text(keys[0]), u"A");
  EXPECT_EQ(Text(keys[1]), u"b");

  GrowableArray<int32> numbers;
  for (int32 v : {5, 6, 5}) numbers.Add(v);
  // Finds the 5 at position 0, not the one at 2, and adds nothing; the 7 below is new and lands at
  // position 3.
  EXPECT_EQ(numbers.AddUnique(5), 0);
  EXPECT_EQ(numbers.AddUnique(7), 3);
  EXPECT_EQ(numbers.Count(), 4);
}

TEST(NamedRegistryTest, NamesAndPositionsTranslateAndPositionsSurviveRemoval) {
  int a = 0;
  int b = 0;
  NamedRegistry<int> registry;
  EXPECT_TRUE(registry.Register(WideString(u"Alpha"), &a));
  EXPECT_TRUE(registry.Register(WideString(u"Beta"), &b));
  EXPECT_FALSE(registry.Register(WideString(u"ALPHA"), &b));
  EXPECT_EQ(registry.IndexOfName(u"beta"), 1);
  EXPECT_EQ(registry.IndexOfName(u"gamma"), -1);
  EXPECT_EQ(Text(*registry.NameAt(0)), u"Alpha");
  // Compares addresses, since positions outside the registry share the one static default name.
  EXPECT_EQ(registry.NameAt(2), &NamedRegistry<int>::DefaultName());
  EXPECT_EQ(registry.NameAt(-1), &NamedRegistry<int>::DefaultName());
  EXPECT_EQ(NamedRegistry<int>::DefaultName().Len(), 8);
  EXPECT_TRUE(registry.Remove(WideString(u"alpha")));
  EXPECT_FALSE(registry.Remove(WideString(u"alpha")));
  // Position 0 still exists but its object has no name any more, which gives null and not the
  // default name; Beta keeps position 1.
  EXPECT_EQ(registry.NameAt(0), nullptr);
  EXPECT_EQ(registry.IndexOfName(u"Beta"), 1);
}

}  // namespace
}  // namespace keel
