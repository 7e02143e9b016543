#include "keel/containers/string_key_rules.h"

#include <gtest/gtest.h>

#include "keel/containers/hash_map.h"
#include "keel/containers/hash_set.h"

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

}  // namespace
}  // namespace keel
