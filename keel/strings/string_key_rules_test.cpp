#include "keel/strings/string_key_rules.h"

#include <gtest/gtest.h>

#include "keel/containers/counted_ref.h"
#include "keel/containers/hash_map.h"
#include "keel/containers/hash_set.h"
#include "keel/containers/internal/block_rounding.h"

namespace keel {
namespace {

// Expected hashes computed outside the library (a separate table-driven CRC over the UTF-16
// bytes, and Python's zlib.crc32 over each unit widened to four bytes).
TEST(StringKeyRulesTest, KnownHashes) {
  struct Case {
    const char16* text;
    uint32 noCase;
    uint32 exact;
  };
  const Case cases[] = {
      {u"Engine", 0xd579f3edu, 0xe318e644u},     {u"ENGINE", 0xd579f3edu, 0xafaedba2u},
      {u"engine.ini", 0xbea04c56u, 0x4db9f1adu}, {u"Paths", 0x040a709fu, 0x100a825fu},
      {u"\u00e9t\u00e9", 0xfa989a1au, 0x2d846eceu}, {u"", 0u, 0u},
  };
  for (const Case& c : cases) {
    const WideString key(c.text);
    EXPECT_EQ(WideStringNoCaseRules::Hash(key), c.noCase);
    EXPECT_EQ(WideStringExactRules::Hash(key), c.exact);
    EXPECT_EQ(KeyRules<WideString>::Hash(key), c.noCase);  // the default ignores case
  }
}

TEST(StringKeyRulesTest, EmptyWithoutABlockAndALoneTerminatorAreOneKey) {
  const WideString none;
  const WideString terminator(0, u'x');  // count 1: only the terminator
  ASSERT_EQ(none.Count(), 0);
  ASSERT_EQ(terminator.Count(), 1);
  EXPECT_EQ(WideStringNoCaseRules::Hash(none), WideStringNoCaseRules::Hash(terminator));
  EXPECT_EQ(WideStringExactRules::Hash(none), WideStringExactRules::Hash(terminator));

  HashMap<WideString, int32> map;
  map.Add(none, 1);
  bool present = false;
  map.Add(terminator, 2, &present);
  EXPECT_TRUE(present);
  EXPECT_EQ(map.Count(), 1);
  EXPECT_EQ(*map.Find(WideString()), 2);

  HashSet<WideString, WideStringExactRules> exact;
  exact.Add(terminator);
  EXPECT_NE(exact.LookupId(none), -1);
}

// A zero inside a text (a loaded string may hold one) is a unit like any other: keys that
// match hash alike, so a set never holds two elements that find each other.
TEST(StringKeyRulesTest, ZerosInsideATextAreComparedLikeOtherUnits) {
  const auto withZero = [](const char16* text, int32 at) {
    WideString s(text);
    s.CharArray()[at] = 0;
    return s;
  };
  const WideString a = withZero(u"A?b", 1);
  const WideString b = withZero(u"a?B", 1);
  const WideString c = withZero(u"a?c", 1);
  WideString zeros = withZero(u"??", 0);
  zeros.CharArray()[1] = 0;
  EXPECT_TRUE(WideStringNoCaseRules::Matches(a, b));
  EXPECT_EQ(WideStringNoCaseRules::Hash(a), WideStringNoCaseRules::Hash(b));
  EXPECT_FALSE(WideStringNoCaseRules::Matches(a, c));
  EXPECT_FALSE(WideStringNoCaseRules::Matches(zeros, WideString()));
  HashSet<WideString> set;
  for (const WideString* key : {&a, &b, &c, static_cast<const WideString*>(&zeros)}) set.Add(*key);
  set.Add(WideString());
  EXPECT_EQ(set.Count(), 4);
}

TEST(StringKeyRulesTest, CaseInsensitiveMapTakesTheNewSpellingAndValue) {
  HashMap<WideString, WideString> map;
  for (const char16* name : {u"Engine", u"Game", u"Input", u"Scalability", u"Editor"}) {
    map.Add(WideString(name), WideString(u"value"));
  }
  const int32 id = map.LookupId(WideString(u"INPUT"));
  ASSERT_NE(id, -1);
  bool present = false;
  EXPECT_EQ(map.Add(WideString(u"input"), WideString(u"new"), &present), id);
  EXPECT_TRUE(present);
  EXPECT_EQ(map.Count(), 5);
  EXPECT_TRUE(WideString::Equals(map[id].key, WideString(u"input"), false));
  EXPECT_TRUE(WideString::Equals(map[id].value, WideString(u"new"), false));
  // The slot taken for the new element went back to the free list: the next add reuses it.
  EXPECT_EQ(map.GetSlots().FreeSlotCount(), 1);
  const int32 freed = map.GetSlots().FreeListHead();
  EXPECT_EQ(freed, 5);
  EXPECT_EQ(map.Add(WideString(u"Paths"), WideString(u"p"), &present), freed);
  EXPECT_FALSE(present);

  HashSet<WideString, WideStringExactRules> exact;
  exact.Add(WideString(u"Input"));
  EXPECT_EQ(exact.LookupId(WideString(u"INPUT")), -1);
  EXPECT_NE(exact.LookupId(WideString(u"Input")), -1);
  EXPECT_EQ(exact.Add(WideString(u"INPUT")), 1);  // a second key
}

TEST(StringKeyRulesTest, StoredHashKeysCompareTheHashThenEveryUnit) {
  using Key = WideStringWithHash;
  const uint32 hash = StringCrc32(u"Entry", 0);
  EXPECT_EQ(KeyRules<Key>::Hash(Key{WideString(u"Entry"), 77}), 77u);  // stored, not recomputed
  EXPECT_TRUE(KeyRules<Key>::Matches(Key{WideString(u"Entry"), hash}, Key{WideString(u"Entry"), hash}));
  EXPECT_FALSE(KeyRules<Key>::Matches(Key{WideString(u"Entry"), hash}, Key{WideString(u"ENTRY"), hash}));
  EXPECT_FALSE(KeyRules<Key>::Matches(Key{WideString(u"Entry"), hash}, Key{WideString(u"Entry"), hash + 1}));
  EXPECT_TRUE(KeyRules<Key>::Matches(Key{WideString(), 5}, Key{WideString(0, u'x'), 5}));  // counts 0 and 1

  // A multimap of lookup keys: several entries under one key, found under its stored hash.
  HashMap<Key, int32> index;
  index.AddNew(Key{WideString(u"Entry"), hash}, 1);
  index.AddNew(Key{WideString(u"Entry"), hash}, 2);
  index.AddNew(Key{WideString(u"Other"), StringCrc32(u"Other", 0)}, 3);
  EXPECT_EQ(*index.Find(Key{WideString(u"Entry"), hash}), 2);  // the newest first
  EXPECT_EQ(index.RemoveAll(Key{WideString(u"Entry"), hash}), 2);
  EXPECT_EQ(index.Count(), 1);
}

// The dynamic value map's shape: a case-insensitive key and a single-threaded reference.
struct Value {
  int32 number;
};
using ValueRef = CountedRef<Value, RefMode::kSingleThreaded>;

TEST(StringKeyedInstancesTest, RemovingAKeyTwiceAnswersOneThenZeroAndTheSlotIsReused) {
  HashMap<WideString, ValueRef> map;
  EXPECT_EQ(map.Remove(WideString(u"x")), 0);  // empty map
  EXPECT_EQ(map.LookupId(WideString(u"x")), -1);
  const ValueRef width = MakeCounted<Value, RefMode::kSingleThreaded>(Value{1});
  map.Add(WideString(u"Width"), width);
  map.Add(WideString(u"Height"), MakeCounted<Value, RefMode::kSingleThreaded>(Value{2}));
  EXPECT_EQ(width.GetController()->SharedCount(), 2);
  EXPECT_EQ(map.LookupId(WideString(u"WIDTH")), 0);

  EXPECT_EQ(map.Remove(WideString(u"width")), 1);
  EXPECT_EQ(width.GetController()->SharedCount(), 1);  // the map's reference released
  EXPECT_EQ(map.Remove(WideString(u"width")), 0);
  EXPECT_EQ(*map.Add(WideString(u"Depth"), width), width);
  EXPECT_EQ(map.LookupId(WideString(u"depth")), 0);  // the freed slot
}

TEST(StringKeyedInstancesTest, SectionTablesFindOrAddUnderTheCallersExactHash) {
  // Section name to an inner map, exact case, hashed by the caller.
  using Sections = HashMap<WideString, HashMap<WideString, WideString>, WideStringExactRules>;
  Sections sections;
  const WideString name(u"Strings");
  const uint32 hash = StringCrc32(name.Chars(), 0);
  HashMap<WideString, WideString>* table = sections.FindOrInsertByHash(hash, name);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->Count(), 0);
  table->Add(WideString(u"Key"), WideString(u"Text"));
  EXPECT_EQ(sections.FindOrInsertByHash(hash, name), table);
  EXPECT_EQ(sections.Count(), 1);
  const WideString upper(u"STRINGS");
  EXPECT_EQ(sections.LookupIdByHash(StringCrc32(upper.Chars(), 0), upper), -1);
  EXPECT_NE(sections.FindOrInsertByHash(StringCrc32(upper.Chars(), 0), upper), table);
  EXPECT_EQ(sections.Count(), 2);
}

TEST(StringKeyedInstancesTest, CopyKeysToArrayIsInSlotOrderWithAnExactCapacity) {
  internal::ScopedBlockRounding exact(&internal::RoundNothing);
  HashSet<WideString> empty;
  GrowableArray<WideString> out;
  out.Add(WideString(u"stale"));
  empty.CopyKeysToArray(out);
  EXPECT_EQ(out.Count(), 0);
  EXPECT_EQ(out.Capacity(), 0);

  HashMap<WideString, int64> map;
  for (const char16* key : {u"a", u"b", u"c", u"d"}) map.Add(WideString(key), 0);
  map.Remove(WideString(u"b"));
  map.Add(WideString(u"e"), 0);  // takes slot 1
  map.CopyKeysToArray(out);
  ASSERT_EQ(out.Count(), 4);
  EXPECT_EQ(out.Capacity(), 4);
  const char16* expected[] = {u"a", u"e", u"c", u"d"};
  for (int32 i = 0; i < 4; ++i) EXPECT_TRUE(WideString::Equals(out[i], WideString(expected[i]), false)) << i;
}

}  // namespace
}  // namespace keel
