#include "keel/containers/hash_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "keel/base/check_testing.h"
#include "keel/containers/counted_ref.h"
#include "keel/containers/hash_map.h"
#include "keel/strings/string_key_rules.h"

namespace keel {
namespace {

// Checks the chain invariants from outside: every live element is on the chain of the bucket
// it records, exactly once, and the bucket count is a power of two when elements are live.
template <typename Set>
void ExpectConsistent(const Set& set) {
  const auto& slots = set.GetSlots();
  const int32 buckets = set.BucketCount();
  if (set.Count() == 0) return;
  ASSERT_GE(buckets, 1);
  ASSERT_EQ(buckets & (buckets - 1), 0);
  // Every chain holds live elements linked into that bucket, and every live element is on
  // exactly one chain: no element twice, none missing, no cycle.
  std::vector<int32> timesSeen(size_t(slots.SlotCount()), 0);
  int32 linked = 0;
  for (int32 bucket = 0; bucket < buckets; ++bucket) {
    for (int32 id = set.FirstInBucket(bucket); id != -1; id = slots[id].nextInBucket) {
      ASSERT_TRUE(set.IsValidId(id)) << "bucket " << bucket << " links " << id;
      ASSERT_EQ(slots[id].bucketIndex & (buckets - 1), bucket) << "element " << id;
      ASSERT_EQ(++timesSeen[size_t(id)], 1) << "element " << id << " is linked twice";
      ASSERT_LE(++linked, set.Count()) << "a chain runs on past the live elements";
    }
  }
  for (auto it = set.begin(); it != set.end(); ++it) {
    EXPECT_EQ(timesSeen[size_t(it.Id())], 1) << "element " << it.Id() << " is on no chain";
  }
  ASSERT_EQ(linked, set.Count());
}

// ---- bucket counts ----

TEST(HashSetBucketsTest, DesiredBucketsTable) {
  struct Case {
    int32 n, buckets;
  };
  const Case cases[] = {{0, 1},    {3, 1},    {4, 16},   {17, 16},  {18, 32},  {49, 32},
                        {50, 64},  {113, 64}, {114, 128}, {241, 128}, {242, 256}, {497, 256},
                        {498, 512}, {10000, 8192}, {16369, 8192}, {16370, 16384},
                        {(1 << 30) - 15, 1 << 29}, {(1 << 30) - 14, 1 << 30}, {0x7ffffff0, 1 << 30}};
  for (const Case& c : cases) EXPECT_EQ(DesiredBuckets(c.n), c.buckets) << c.n;
  EXPECT_EQ(DesiredBuckets(0x7fffffff), 1 << 30);  // never overflows
}

// The count after each add, for the default form and the two inline forms.
template <typename Storage>
std::vector<int32> BucketCountsWhileAdding(int32 adds) {
  HashSet<int32, KeyRules<int32>, Storage> set;
  std::vector<int32> counts;
  for (int32 i = 0; i < adds; ++i) {
    set.Add(i * 7919);
    counts.push_back(set.BucketCount());
  }
  return counts;
}

TEST(HashSetBucketsTest, AddsGrowTheBucketsByTheRule) {
  const std::vector<int32> counts = BucketCountsWhileAdding<DefaultHashStorage>(120);
  EXPECT_EQ(counts[0], 1);
  EXPECT_EQ(counts[2], 1);
  EXPECT_EQ(counts[3], 16);   // the 4th element
  EXPECT_EQ(counts[16], 16);
  EXPECT_EQ(counts[17], 32);  // the 18th
  EXPECT_EQ(counts[48], 32);
  EXPECT_EQ(counts[49], 64);  // the 50th
  EXPECT_EQ(counts[113], 128);

  const std::vector<int32> inline32 = BucketCountsWhileAdding<SelfTestHashStorage>(140);
  EXPECT_EQ(inline32[0], 32);
  EXPECT_EQ(inline32[64], 32);   // the 65th
  EXPECT_EQ(inline32[65], 64);   // the 66th
  EXPECT_EQ(inline32[128], 64);
  EXPECT_EQ(inline32[129], 128);

  const std::vector<int32> registry = BucketCountsWhileAdding<ThreadRegistryHashStorage>(300);
  EXPECT_EQ(registry[0], 128);
  EXPECT_EQ(registry[256], 128);  // 257 elements
  EXPECT_EQ(registry[257], 256);
}

TEST(HashSetBucketsTest, RemovalNeverShrinksTheBuckets) {
  HashSet<int32> set;
  for (int32 i = 0; i < 100; ++i) set.Add(i);
  ASSERT_EQ(set.BucketCount(), 64);
  for (int32 i = 0; i < 100; ++i) EXPECT_EQ(set.Remove(i), 1);
  EXPECT_EQ(set.Count(), 0);
  EXPECT_EQ(set.BucketCount(), 64);
  EXPECT_EQ(set.LookupId(5), -1);
  // The next adds reuse the freed slots, the most recently freed first.
  EXPECT_EQ(set.Add(1000), 99);
  EXPECT_EQ(set.Add(1001), 98);
}

TEST(HashSetBucketsTest, ClearWithAnExpectedCountSetsTheBucketsExactly) {
  HashSet<int32> set;
  for (int32 i = 0; i < 300; ++i) set.Add(i);
  ASSERT_EQ(set.BucketCount(), 256);

  set.Clear(0);
  EXPECT_EQ(set.Count(), 0);
  EXPECT_EQ(set.BucketCount(), 256);  // kept
  EXPECT_EQ(set.GetSlots().Capacity(), 0);

  for (int32 i = 0; i < 300; ++i) set.Add(i);
  set.Reset();
  EXPECT_EQ(set.BucketCount(), 256);
  EXPECT_GE(set.GetSlots().Capacity(), 300);  // storage kept for refilling
  EXPECT_EQ(set.GetSlots().SlotCount(), 0);

  set.Clear(200);
  EXPECT_EQ(set.BucketCount(), 128);  // shrinks to DesiredBuckets(200)
  EXPECT_GE(set.GetSlots().Capacity(), 200);
  EXPECT_EQ(set.GetSlots().LiveSlotBits().BitsAllocated(), 224);
  set.Clear(1);
  EXPECT_EQ(set.BucketCount(), 1);
  for (int32 i = 0; i < 20; ++i) set.Add(i);
  for (int32 i = 0; i < 20; ++i) EXPECT_NE(set.LookupId(i), -1);
}

TEST(HashSetBucketsTest, ClearBucketsEmptiesEveryChainBothWays) {
  // 300 live of 256 buckets takes the one fill; 3 live of 256 only touches their buckets.
  for (const int32 keep : {300, 3}) {
    HashSet<int32> set;
    for (int32 i = 0; i < 300; ++i) set.Add(i);
    for (int32 i = keep; i < 300; ++i) set.Remove(i);
    ASSERT_EQ(set.BucketCount(), 256);
    set.ClearBuckets();
    EXPECT_EQ(set.BucketCount(), 256);
    for (int32 bucket = 0; bucket < 256; ++bucket) EXPECT_EQ(set.FirstInBucket(bucket), -1);
    set.Clear(0);
    for (int32 i = 0; i < 10; ++i) set.Add(i);
    ExpectConsistent(set);
  }
}

TEST(HashSetBucketsTest, ClearWithAHintKeepsABucketCountThatFitsIt) {
  struct Case {
    int32 hint, buckets;
  };
  const Case cases[] = {{10, 16}, {100, 64}, {0, 16}, {-3, 16}, {3, 1}};
  for (const Case& c : cases) {
    HashSet<int32> set;
    for (int32 i = 0; i < 10; ++i) set.Add(i);
    ASSERT_EQ(set.BucketCount(), 16);
    set.Clear(c.hint);
    EXPECT_EQ(set.Count(), 0);
    EXPECT_EQ(set.BucketCount(), c.buckets) << c.hint;
    EXPECT_EQ(set.LookupId(3), -1);
    for (int32 i = 0; i < 10; ++i) set.Add(i + 100);
    for (int32 i = 0; i < 10; ++i) EXPECT_NE(set.LookupId(i + 100), -1) << c.hint;
    ExpectConsistent(set);
  }

  HashSet<int32> set;
  for (int32 i = 0; i < 40; ++i) set.Add(i);
  ASSERT_EQ(set.BucketCount(), 32);
  EXPECT_FALSE(set.ReserveBuckets(5, false));  // 32 is more than 16, but no shrinking
  EXPECT_EQ(set.BucketCount(), 32);
  EXPECT_TRUE(set.ReserveBuckets(5, true));
  EXPECT_EQ(set.BucketCount(), 16);
  for (int32 i = 0; i < 40; ++i) EXPECT_EQ(set.LookupId(i), i);
  ExpectConsistent(set);
}

TEST(HashSetBucketsTest, ReserveShrinkAndReserveBuckets) {
  HashSet<int32> set;
  set.Reserve(5);
  EXPECT_EQ(set.BucketCount(), 16);
  EXPECT_EQ(set.GetSlots().SlotCount(), 5);
  EXPECT_EQ(set.Add(10), 0);  // the lowest reserved slot first
  EXPECT_EQ(set.Add(11), 1);

  EXPECT_FALSE(set.ReserveBuckets(0, true));
  EXPECT_FALSE(set.ReserveBuckets(10, false));  // 16 already enough
  EXPECT_TRUE(set.ReserveBuckets(100, false));
  EXPECT_EQ(set.BucketCount(), 64);
  EXPECT_FALSE(set.ReserveBuckets(2, false));
  EXPECT_TRUE(set.ReserveBuckets(2, true));
  EXPECT_EQ(set.BucketCount(), 1);
  EXPECT_EQ(set.LookupId(11), 1);

  for (int32 i = 0; i < 40; ++i) set.Add(100 + i);
  for (int32 i = 0; i < 40; ++i) set.Remove(100 + i);
  set.Shrink();
  EXPECT_EQ(set.GetSlots().SlotCount(), 2);
  EXPECT_EQ(set.BucketCount(), 1);  // fitted to the two live elements
  EXPECT_EQ(set.LookupId(10), 0);
  EXPECT_EQ(set.LookupId(11), 1);
}

// ---- multimaps ----

TEST(HashMapTest, MultimapRemoveTakesTheNewestAndRemoveAllCounts) {
  HashMap<int32, int32> map;
  map.AddNew(7, 1);
  map.AddNew(7, 2);
  map.Add(8, 0);
  map.AddNew(7, 3);
  EXPECT_EQ(map.Count(), 4);
  EXPECT_EQ(*map.Find(7), 3);  // the most recently linked is first in its chain

  std::vector<int32> seen;
  for (HashMap<int32, int32>::KeyCursor cursor(map, 7); cursor.IsValid(); cursor.Advance()) {
    seen.push_back(cursor.Value());
  }
  EXPECT_EQ(seen, (std::vector<int32>{3, 2, 1}));

  EXPECT_EQ(map.Remove(7), 1);
  EXPECT_EQ(*map.Find(7), 2);
  map.AddNew(7, 4);
  EXPECT_EQ(map.RemoveAll(7), 3);
  EXPECT_EQ(map.RemoveAll(7), 0);
  EXPECT_EQ(map.Count(), 1);
  EXPECT_EQ(*map.Find(8), 0);
}

TEST(HashMapTest, RemoveAllPairsTakesOnlyThePairsOfThatValue) {
  HashMap<int32, const void*> map;
  const int a = 0, b = 0;
  const int32 key = 7;
  map.AddNew(key, &a);
  map.AddNew(key, &b);
  map.AddNew(key, &a);
  map.AddNew(8, &a);
  EXPECT_EQ(map.RemoveAllPairs(key, &a), 2);
  EXPECT_EQ(map.Count(), 2);
  ASSERT_NE(map.Find(key), nullptr);
  EXPECT_EQ(*map.Find(key), &b);
  EXPECT_EQ(map.RemoveAllPairs(key, &a), 0);
  EXPECT_EQ(map.RemoveAllPairs(9, &a), 0);
  ExpectConsistent(map);
}

// The key handed to RemoveAll may be a key of the map itself, from any of the matching pairs:
// every match goes, and the others stay.
template <typename K>
void ExpectRemoveAllWithTheMapsOwnKey(const K& key, const K& other) {
  for (int32 position = 0; position < 3; ++position) {
    HashMap<K, int32> map;
    map.AddNew(key, 1);
    map.Add(other, 9);
    map.AddNew(key, 2);
    map.AddNew(key, 3);
    typename HashMap<K, int32>::KeyCursor cursor(map, key);
    for (int32 i = 0; i < position; ++i) cursor.Advance();
    ASSERT_TRUE(cursor.IsValid());
    EXPECT_EQ(map.RemoveAll(cursor.Key()), 3) << "key of match " << position;
    EXPECT_EQ(map.Count(), 1);
    EXPECT_EQ(map.Find(key), nullptr);
    ASSERT_NE(map.Find(other), nullptr);
    EXPECT_EQ(*map.Find(other), 9);
    ExpectConsistent(map);
  }
}

TEST(HashMapTest, RemoveAllTakesAKeyThatLivesInTheMap) {
  ExpectRemoveAllWithTheMapsOwnKey<int32>(7, 8);
  ExpectRemoveAllWithTheMapsOwnKey<WideString>(WideString(u"a key long enough for a block"),
                                               WideString(u"another"));
}

// A value that reads as -1 once destroyed, so that a comparison with a destroyed value shows.
struct Poisoned {
  explicit Poisoned(int32 v) : value(v) {}
  Poisoned(const Poisoned&) = default;
  ~Poisoned() { value = -1; }
  bool operator==(const Poisoned& other) const { return value == other.value; }
  int32 value;
};

// The value handed to RemoveAllPairs may be the map's own, from any of the matching pairs:
// every pair of that value goes, though removing the first destroys the value passed.
TEST(HashMapTest, RemoveAllPairsTakesAValueThatLivesInTheMap) {
  for (int32 position = 0; position < 3; ++position) {
    HashMap<int32, Poisoned> map;
    map.AddNew(7, Poisoned(5));
    map.AddNew(7, Poisoned(6));
    map.AddNew(7, Poisoned(5));
    map.AddNew(7, Poisoned(5));
    map.AddNew(8, Poisoned(5));
    // The cursor at the position-th pair of value 5 along the chain.
    HashMap<int32, Poisoned>::KeyCursor cursor(map, 7);
    for (int32 seen = 0; cursor.IsValid(); cursor.Advance()) {
      if (cursor.Value().value == 5 && seen++ == position) break;
    }
    ASSERT_TRUE(cursor.IsValid());
    EXPECT_EQ(map.RemoveAllPairs(cursor.Key(), cursor.Value()), 3);
    EXPECT_EQ(map.Count(), 2);
    ASSERT_NE(map.Find(7), nullptr);
    EXPECT_EQ(map.Find(7)->value, 6);
    EXPECT_EQ(map.Find(8)->value, 5);
    ExpectConsistent(map);
  }
}

// A key or value the map holds may be handed to an add; it is read before a slot is taken,
// and a key of the map itself names the pair whose value the add replaces.
TEST(HashMapTest, AddsTakeKeysAndValuesThatLiveInTheMap) {
  using Map = HashMap<WideString, WideString>;
  using Add = void (*)(Map& map, int32 held);
  struct AddCase {
    const char* what;
    Add add;
    int32 count;      // pairs after the add
    const char16* k1;  // the value under "key 1" after it, or null for two pairs
  };
  const AddCase cases[] = {
      {"Add under a held key", [](Map& m, int32 id) { m.Add(m[id].key, WideString(u"new")); }, 4, u"new"},
      {"Add with alreadyPresent",
       [](Map& m, int32 id) {
         bool present = false;
         EXPECT_EQ(m.Add(m[id].key, WideString(u"new"), &present), id);
         EXPECT_TRUE(present);
       },
       4, u"new"},
      {"AddByHash under a held key",
       [](Map& m, int32 id) { m.AddByHash(KeyRules<WideString>::Hash(m[id].key), m[id].key, WideString(u"new")); },
       4, u"new"},
      {"Add of a default value under a held key", [](Map& m, int32 id) { m.Add(m[id].key); }, 4, u""},
      {"Add of a held key with another pair's held value",
       [](Map& m, int32 id) { m.Add(m[id].key, m[m.LookupId(WideString(u"key 2"))].value); }, 4, u"value 2"},
      {"Add of a held value under a new key", [](Map& m, int32 id) { m.Add(WideString(u"key 9"), m[id].value); },
       5, u"value 1"},
      {"FindOrInsert of a held value under a new key",
       [](Map& m, int32 id) { m.FindOrInsert(WideString(u"key 9"), m[id].value); }, 5, u"value 1"},
      {"AddNew under a held key", [](Map& m, int32 id) { m.AddNew(m[id].key, m[id].value); }, 5, nullptr},
  };
  ScopedCheckThrows checks;
  for (const AddCase& c : cases) {
    SCOPED_TRACE(c.what);
    Map map;
    const char16* const keys[] = {u"key 0", u"key 1", u"key 2", u"key 3"};
    const char16* const values[] = {u"value 0", u"value 1", u"value 2", u"value 3"};
    for (int32 i = 0; i < 4; ++i) map.Add(WideString(keys[i]), WideString(values[i]));
    map.Shrink();  // no spare slot: a new one moves the storage
    const int32 held = map.LookupId(WideString(u"key 1"));
    EXPECT_NO_THROW(c.add(map, held));
    EXPECT_EQ(map.Count(), c.count);
    if (c.k1 != nullptr) {
      EXPECT_EQ(map.LookupId(WideString(u"key 1")), held);
      ASSERT_NE(map.Find(WideString(u"key 1")), nullptr);
      EXPECT_TRUE(WideString::Equals(*map.Find(WideString(u"key 1")), WideString(c.k1), false));
    } else {
      GrowableArray<WideString> values;
      EXPECT_EQ(map.FindAllValues(WideString(u"key 1"), values, true), 2);
    }
    if (map.Count() == 5 && c.k1 != nullptr) {
      EXPECT_TRUE(WideString::Equals(*map.Find(WideString(u"key 9")), WideString(u"value 1"), false));
    }
    EXPECT_TRUE(WideString::Equals(*map.Find(WideString(u"key 3")), WideString(u"value 3"), false));
    ExpectConsistent(map);
  }
}

// The same with a move-only value: a held key is copied out, a held value handed over as an
// rvalue is moved out of its pair, before the add takes a slot.
TEST(HashMapTest, AddsOfAMoveOnlyValueTakeKeysAndValuesThatLiveInTheMap) {
  using Map = HashMap<WideString, std::unique_ptr<int32>>;
  using Add = void (*)(Map& map, int32 held);
  struct AddCase {
    const char* what;
    Add add;
    int32 count;  // pairs after the add
    int32 k1;     // the value under "key 1" after it (-1: null, 0: two pairs)
    int32 k9;     // the value under "key 9" after it (0: absent)
  };
  const AddCase cases[] = {
      {"Add under a held key", [](Map& m, int32 id) { m.Add(m[id].key, std::make_unique<int32>(50)); }, 4, 50, 0},
      {"Add with alreadyPresent",
       [](Map& m, int32 id) {
         bool present = false;
         EXPECT_EQ(m.Add(m[id].key, std::make_unique<int32>(50), &present), id);
         EXPECT_TRUE(present);
       },
       4, 50, 0},
      {"AddByHash under a held key",
       [](Map& m, int32 id) {
         m.AddByHash(KeyRules<WideString>::Hash(m[id].key), m[id].key, std::make_unique<int32>(50));
       },
       4, 50, 0},
      {"Add of a default value under a held key", [](Map& m, int32 id) { m.Add(m[id].key); }, 4, -1, 0},
      {"Add of a held key with its own value moved", [](Map& m, int32 id) { m.Add(m[id].key, std::move(m[id].value)); },
       4, 1, 0},
      {"Add of a held value moved under a new key",
       [](Map& m, int32 id) { m.Add(WideString(u"key 9"), std::move(m[id].value)); }, 5, -1, 1},
      {"FindOrInsert of a held value moved under a new key",
       [](Map& m, int32 id) { m.FindOrInsert(WideString(u"key 9"), std::move(m[id].value)); }, 5, -1, 1},
      {"FindOrInsert under a held key keeps the value",
       [](Map& m, int32 id) { m.FindOrInsert(m[id].key, std::make_unique<int32>(50)); }, 4, 1, 0},
      {"AddNew under a held key", [](Map& m, int32 id) { m.AddNew(m[id].key, std::make_unique<int32>(50)); }, 5, 0, 0},
  };
  ScopedCheckThrows checks;
  for (const AddCase& c : cases) {
    SCOPED_TRACE(c.what);
    Map map;
    const char16* const keys[] = {u"key 0", u"key 1", u"key 2", u"key 3"};
    for (int32 i = 0; i < 4; ++i) map.Add(WideString(keys[i]), std::make_unique<int32>(i));
    map.Shrink();  // no spare slot: a new one moves the storage
    const int32 held = map.LookupId(WideString(u"key 1"));
    EXPECT_NO_THROW(c.add(map, held));
    EXPECT_EQ(map.Count(), c.count);
    if (c.k1 != 0) {
      EXPECT_EQ(map.LookupId(WideString(u"key 1")), held);
      ASSERT_NE(map.Find(WideString(u"key 1")), nullptr);
      const std::unique_ptr<int32>& value = *map.Find(WideString(u"key 1"));
      if (c.k1 == -1) {
        EXPECT_EQ(value, nullptr);
      } else {
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(*value, c.k1);
      }
    } else {
      int32 pairs = 0;
      for (Map::KeyCursor cursor(map, WideString(u"key 1")); cursor.IsValid(); cursor.Advance()) ++pairs;
      EXPECT_EQ(pairs, 2);
    }
    if (c.k9 != 0) {
      ASSERT_NE(map.Find(WideString(u"key 9")), nullptr);
      ASSERT_NE(*map.Find(WideString(u"key 9")), nullptr);
      EXPECT_EQ(**map.Find(WideString(u"key 9")), c.k9);
    }
    ASSERT_NE(map.Find(WideString(u"key 3")), nullptr);
    EXPECT_EQ(**map.Find(WideString(u"key 3")), 3);
    ExpectConsistent(map);
  }
}

TEST(HashMapTest, AfterARehashTheMultimapRemovesTheHighestIdFirst) {
  HashMap<int32, int32> map;
  map.AddNew(1, 10);  // id 0
  map.AddNew(1, 11);  // id 1
  map.AddNew(2, 0);   // id 2
  map.AddNew(1, 12);  // id 3: the 4th element rehashes into 16 buckets
  ASSERT_EQ(map.BucketCount(), 16);
  map.Remove(2);
  map.AddNew(1, 13);  // reuses id 2, newest in the chain
  map.Rehash();       // chains now list descending ids: 3, 2, 1, 0
  EXPECT_EQ(map.Remove(1), 1);
  EXPECT_FALSE(map.IsValidId(3));
  EXPECT_EQ(*map.Find(1), 13);
}

// ---- copying and moving ----

TEST(HashMapCopyTest, ACopyKeepsIdsHolesFreeListAndBuckets) {
  HashMap<int32, int32> source;
  for (int32 i = 0; i < 40; ++i) source.Add(i, i * 10);
  for (int32 i : {3, 17, 25, 9}) source.Remove(i);

  HashMap<int32, int32> copy(source);
  EXPECT_EQ(copy.Count(), source.Count());
  EXPECT_EQ(copy.BucketCount(), source.BucketCount());
  EXPECT_EQ(copy.GetSlots().FreeListHead(), source.GetSlots().FreeListHead());
  EXPECT_EQ(copy.GetSlots().FreeSlotCount(), source.GetSlots().FreeSlotCount());
  EXPECT_EQ(copy.GetSlots().SlotCount(), source.GetSlots().SlotCount());
  std::vector<int32> sourceIds;
  std::vector<int32> copyIds;
  for (auto it = source.begin(); it != source.end(); ++it) sourceIds.push_back(it.Id());
  for (auto it = copy.begin(); it != copy.end(); ++it) copyIds.push_back(it.Id());
  EXPECT_EQ(copyIds, sourceIds);
  for (int32 id : sourceIds) EXPECT_EQ(copy[id].key, source[id].key);

  // An add to both lands in the same slot.
  int32 sourceId = source.Add(100, 1, nullptr);
  int32 copyId = copy.Add(100, 1, nullptr);
  EXPECT_EQ(copyId, sourceId);
  EXPECT_EQ(copy.LookupId(17), -1);
  EXPECT_EQ(copy.LookupId(18), source.LookupId(18));
  ExpectConsistent(copy);
}

TEST(HashMapCopyTest, CopyingAnEmptyMapFreesTheOldStorage) {
  HashMap<int32, int32> big;
  for (int32 i = 0; i < 1000; ++i) big.Add(i, i);
  const HashMap<int32, int32> empty{};
  big = empty;
  EXPECT_EQ(big.Count(), 0);
  EXPECT_EQ(big.GetSlots().SlotCount(), 0);
  EXPECT_EQ(big.GetSlots().Capacity(), 0);
  EXPECT_EQ(big.BucketCount(), 0);
  EXPECT_EQ(big.GetSlots().LiveSlotBits().BitsAllocated(), 128);
  big.Add(5, 5);
  EXPECT_EQ(*big.Find(5), 5);

  HashMap<int32, int32> small;
  small.Add(1, 2);
  HashMap<int32, int32> target;
  for (int32 i = 0; i < 100; ++i) target.Add(i, i);
  target = small;  // one bucket: the inline one
  EXPECT_EQ(target.BucketCount(), 1);
  EXPECT_EQ(*target.Find(1), 2);
  EXPECT_EQ(target.Find(50), nullptr);

  HashMap<int32, int32>& alias = target;
  target = alias;
  EXPECT_EQ(target.Count(), 1);
}

template <typename Map>
void ExpectMovedFromIsEmptyAndReusable(int32 n) {
  Map source;
  for (int32 i = 0; i < n; ++i) source.Add(i, i + 1);
  const int32 buckets = source.BucketCount();
  Map target;
  target.Add(-1, -1);
  target = std::move(source);
  EXPECT_EQ(target.Count(), n);
  EXPECT_EQ(target.BucketCount(), buckets);
  for (int32 i = 0; i < n; ++i) ASSERT_EQ(*target.Find(i), i + 1);
  EXPECT_EQ(target.Find(-1), nullptr);

  EXPECT_EQ(source.Count(), 0);  // NOLINT: a moved-from set is empty and valid
  EXPECT_EQ(source.GetSlots().SlotCount(), 0);
  EXPECT_EQ(source.GetSlots().LiveSlotBits().BitsInUse(), 0);
  EXPECT_EQ(source.GetSlots().LiveSlotBits().BitsAllocated(), 0);
  EXPECT_EQ(source.BucketCount(), 0);
  EXPECT_EQ(source.LookupId(1), -1);
  for (int32 i = 0; i < n; ++i) source.Add(i * 3, i);
  for (int32 i = 0; i < n; ++i) ASSERT_EQ(*source.Find(i * 3), i);
  ExpectConsistent(source);

  Map copy(target);  // copies of the inline forms too keep every id
  for (int32 i = 0; i < n; ++i) ASSERT_EQ(copy.LookupId(i), target.LookupId(i));
  EXPECT_EQ(copy.BucketCount(), buckets);

  Map constructed(std::move(target));
  EXPECT_EQ(constructed.Count(), n);
  EXPECT_EQ(target.Count(), 0);  // NOLINT
  Map& alias = constructed;
  constructed = std::move(alias);
  EXPECT_EQ(constructed.Count(), n);
}

TEST(HashMapCopyTest, MovedFromMapsAreEmptyAndReusable) {
  ExpectMovedFromIsEmptyAndReusable<HashMap<int32, int32>>(3);    // inline bits and bucket
  ExpectMovedFromIsEmptyAndReusable<HashMap<int32, int32>>(500);  // heap storage
  ExpectMovedFromIsEmptyAndReusable<HashMap<int32, int32, KeyRules<int32>, SelfTestHashStorage>>(40);
  ExpectMovedFromIsEmptyAndReusable<HashMap<int32, int32, KeyRules<int32>, SelfTestHashStorage>>(300);
}

// ---- owning values ----

// A value that owns a heap block and counts its live instances.
struct Owned {
  static inline int live = 0;
  explicit Owned(int32 v = 0) : block(new int32(v)) { ++live; }
  Owned(const Owned& other) : block(new int32(*other.block)) { ++live; }
  Owned(Owned&& other) noexcept : block(other.block) {
    other.block = nullptr;
    ++live;
  }
  Owned& operator=(const Owned& other) {
    *block = *other.block;
    return *this;
  }
  ~Owned() {
    delete block;
    --live;
  }
  bool operator==(const Owned& other) const { return *block == *other.block; }
  int32* block;
};

TEST(HashMapOwningTest, EveryPathDestroysExactlyWhatItShould) {
  Owned::live = 0;
  {
    HashMap<int32, Owned> map;
    for (int32 i = 0; i < 200; ++i) map.Add(i, Owned(i));
    EXPECT_EQ(Owned::live, 200);
    map.Add(5, Owned(55));  // replace destroys the old value
    EXPECT_EQ(Owned::live, 200);
    EXPECT_EQ(*map.Find(5)->block, 55);
    for (int32 i = 0; i < 50; ++i) map.Remove(i * 2);
    EXPECT_EQ(Owned::live, 150);

    HashMap<int32, Owned> copy(map);
    EXPECT_EQ(Owned::live, 300);
    EXPECT_TRUE(copy.Equals(map));
    *copy.Find(7)->block = 70;
    EXPECT_FALSE(copy.Equals(map));
    EXPECT_EQ(*map.Find(7)->block, 7);  // a deep copy

    copy.CompactOrdered();
    EXPECT_EQ(Owned::live, 300);
    EXPECT_EQ(*copy.Find(7)->block, 70);
    copy.Compact();
    map = std::move(copy);
    EXPECT_EQ(Owned::live, 150);

    Owned out;
    EXPECT_TRUE(map.RemoveAndCopyOut(7, out));
    EXPECT_EQ(*out.block, 70);
    EXPECT_FALSE(map.RemoveAndCopyOut(7, out));
    Owned taken = map.TakeValueOrFail(9);
    EXPECT_EQ(*taken.block, 9);
    EXPECT_EQ(Owned::live, 150);  // 148 in the map, out and taken

    map.Clear(10);
    EXPECT_EQ(Owned::live, 2);
    map.Add(1, Owned(1));
    map.Reset();
    EXPECT_EQ(Owned::live, 2);
    map.Add(1, Owned(1));
  }
  EXPECT_EQ(Owned::live, 0);
}

TEST(HashMapTest, PairListConstructionKeepsTheLastValueOfARepeatedKey) {
  HashMap<int32, int32> map{{1, 1}, {2, 2}, {1, 3}};
  EXPECT_EQ(map.Count(), 2);
  EXPECT_EQ(*map.Find(1), 3);
  EXPECT_EQ(map.LookupId(1), 0);
  EXPECT_EQ(map.LookupId(2), 1);
  map = {{4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}};
  EXPECT_EQ(map.Count(), 5);
  EXPECT_EQ(map.BucketCount(), 16);
  EXPECT_EQ(map.Find(1), nullptr);
  EXPECT_EQ(map.LookupId(4), 0);
}

TEST(HashMapTest, FindOrInsertKeepsAPresentValueAndAddReplacesIt) {
  HashMap<int32, int32> map;
  EXPECT_EQ(*map.FindOrInsert(1, 10), 10);
  EXPECT_EQ(*map.FindOrInsert(1, 20), 10);
  EXPECT_EQ(*map.FindOrInsert(2), 0);
  EXPECT_EQ(*map.Add(1, 30), 30);
  EXPECT_EQ(*map.Find(1), 30);
  EXPECT_EQ(*map.Add(3), 0);
  EXPECT_EQ(map.FindValueOrDefault(4), 0);
  EXPECT_EQ(map.FindValueOrDefault(1), 30);
  EXPECT_EQ(*map.FindKeyOfValue(30), 1);
  EXPECT_EQ(map.FindKeyOfValue(99), nullptr);
  EXPECT_EQ(*map.FindOrInsertByHash(KeyRules<int32>::Hash(9), 9, 90), 90);
  EXPECT_EQ(*map.FindByHash(KeyRules<int32>::Hash(9), 9), 90);
  EXPECT_EQ(*map.AddByHash(KeyRules<int32>::Hash(9), 9, 91), 91);
  EXPECT_EQ(map.Count(), 4);

  ScopedCheckThrows checks;
  EXPECT_THROW(map.FindValueOrFail(5), CheckFailedError);
  EXPECT_THROW(map.TakeValueOrFail(5), CheckFailedError);
  EXPECT_THROW(map.RemoveById(77), CheckFailedError);
  EXPECT_EQ(map.FindValueOrFail(1), 30);
}

TEST(HashMapTest, EqualsIgnoresTheOrderOfElements) {
  HashMap<int32, int32> a{{1, 1}, {2, 2}, {3, 3}};
  HashMap<int32, int32> b{{3, 3}, {1, 1}, {2, 2}};
  EXPECT_TRUE(a.Equals(b));
  b.Add(3, 4);
  EXPECT_FALSE(a.Equals(b));
  b.Add(3, 3);
  b.Add(4, 4);
  EXPECT_FALSE(a.Equals(b));
}

TEST(HashSetTest, LookupOnAnEmptySetAndAddingAnElementOfTheSet) {
  HashSet<int32> set;
  EXPECT_EQ(set.BucketCount(), 0);
  EXPECT_EQ(set.LookupId(3), -1);
  EXPECT_EQ(set.Remove(3), 0);
  EXPECT_EQ(set.RemoveAll(3), 0);
  set.Add(3);
  set.Remove(3);
  EXPECT_EQ(set.LookupId(3), -1);

  set.Add(1);
  ScopedCheckThrows checks;
  EXPECT_THROW(set.Add(set[0]), CheckFailedError);
}

TEST(HashSetTest, PointerKeysFindTheirObjects) {
  std::vector<int64> objects(300);
  HashSet<const int64*> set;
  for (const int64& object : objects) set.Add(&object);
  EXPECT_EQ(set.Count(), 300);
  for (const int64& object : objects) EXPECT_NE(set.LookupId(&object), -1);
  const int64 outside = 0;
  EXPECT_EQ(set.LookupId(&outside), -1);
}

TEST(HashMapTest, CountedRefValuesAreCopiedOutAndReleased) {
  struct Payload {
    int32 value;
  };
  using Ref = CountedRef<Payload, RefMode::kSingleThreaded>;
  HashMap<int32, Ref> map;
  for (int32 i = 0; i < 5; ++i) map.Add(i, MakeCounted<Payload, RefMode::kSingleThreaded>(Payload{i}));
  GrowableArray<Ref> out;
  out.Add(MakeCounted<Payload, RefMode::kSingleThreaded>(Payload{99}));
  map.CopyCountedRefsToArray(out);
  ASSERT_EQ(out.Count(), 5);
  EXPECT_EQ(out.Capacity(), 5);
  for (int32 i = 0; i < 5; ++i) {
    EXPECT_EQ(out[i]->value, i);
    EXPECT_EQ(out[i].GetController()->SharedCount(), 2);
  }
  map.Clear(0);
  EXPECT_EQ(out[0].GetController()->SharedCount(), 1);
}

// ---- the bucket filter of large sets ----

// One family of keys per rule kind: Make(i) gives distinct keys for distinct i, Other(i) the
// same key as Make(i) in another form where the rules allow one.
// Sets that keep their filter from 1024 buckets on, so that a few thousand keys reach it.
using EarlyFilterStorage = HashStorage<0, 4, 1, 1024>;

struct IntegerKeys {
  using Key = int32;
  using Rules = KeyRules<int32>;
  static constexpr bool kFiltered = true;
  static Key Make(int32 i) { return i * 7919 - 40000; }
  static Key Other(int32 i) { return Make(i); }
};
struct PointerKeys {
  using Key = const int64*;
  using Rules = KeyRules<const int64*>;
  static constexpr bool kFiltered = true;
  static Key Make(int32 i) { return reinterpret_cast<Key>(uintptr_t{0x100000} + uintptr_t(i) * 16); }
  static Key Other(int32 i) { return Make(i); }
};
template <typename StringRules, bool kIgnoreCase>
struct StringKeys {
  using Key = WideString;
  using Rules = StringRules;
  static constexpr bool kFiltered = true;
  static Key Spell(int32 i, bool upper) {
    std::u16string text = upper ? u"ENTRY_" : u"entry_";
    for (int32 v = i; v > 0 || text.size() == 6; v /= 10) text += char16_t(u'0' + v % 10);
    return WideString(text.c_str());
  }
  static Key Make(int32 i) { return Spell(i, false); }
  static Key Other(int32 i) { return Spell(i, kIgnoreCase); }
};
// A key that carries its hash and matches by its pointer alone, as pooled texts do: matching
// keys may hash differently, so its sets must keep plain chains.
struct CarriedHash {
  const void* text;
  uint32 hash;
  uint32 Hash() const { return hash; }
  friend bool operator==(const CarriedHash& a, const CarriedHash& b) { return a.text == b.text; }
};
struct CarriedHashKeys {
  using Key = CarriedHash;
  using Rules = KeyRules<CarriedHash>;
  static constexpr bool kFiltered = false;
  static Key Make(int32 i) {
    return {reinterpret_cast<const void*>(uintptr_t(i + 1) * 16), MixHashPair(uint32(i), 7)};
  }
  static Key Other(int32 i) { return {Make(i).text, Make(i).hash + (1u << 20)}; }
};

template <typename Keys>
class HashSetFilterTest : public ::testing::Test {
 protected:
  using Key = typename Keys::Key;
  using Set = HashSet<Key, typename Keys::Rules, EarlyFilterStorage>;
  static uint32 HashOf(const Key& key) { return Keys::Rules::Hash(key); }

  // Keys 0 to n - 1, in that order: ids 0 to n - 1.
  static void Fill(Set& set, int32 n) {
    for (int32 i = 0; i < n; ++i) ASSERT_EQ(set.Add(Keys::Make(i)), i);
  }
  // Every key below n found at its id (also in its other form), none of the next 500.
  static void ExpectFinds(const Set& set, int32 n, int32 missingFrom = -1, int32 missingTo = -1) {
    for (int32 i = 0; i < n; ++i) {
      const bool gone = i >= missingFrom && i < missingTo;
      ASSERT_EQ(set.LookupId(Keys::Make(i)) != -1, !gone) << i;
      ASSERT_EQ(set.LookupId(Keys::Other(i)) != -1, !gone) << i;
    }
    for (int32 i = n; i < n + 500; ++i) ASSERT_EQ(set.LookupId(Keys::Make(i)), -1) << i;
    ExpectConsistent(set);
  }
  // Numbers of keys from first on (not in the set) whose hashes share a bucket of buckets and
  // a filter bit: at least count of them.
  static std::vector<int32> SharingABucketAndABit(int32 first, int32 buckets, size_t count) {
    std::unordered_map<uint32, std::vector<int32>> groups;
    for (int32 i = first;; ++i) {
      const uint32 hash = HashOf(Keys::Make(i));
      auto& group = groups[(hash & uint32(buckets - 1)) << 5 | Set::FilterBitOf(hash)];
      group.push_back(i);
      if (group.size() == count) return group;
    }
  }
  // Numbers of keys from first on (not in the set) whose hashes fall in one bucket of buckets
  // with count different filter bits.
  static std::vector<int32> InOneBucketWithOtherBits(int32 first, int32 buckets, size_t count) {
    std::unordered_map<uint32, std::vector<int32>> groups;
    for (int32 i = first;; ++i) {
      const uint32 hash = HashOf(Keys::Make(i));
      auto& group = groups[hash & uint32(buckets - 1)];
      const bool bitTaken = std::any_of(group.begin(), group.end(), [&](int32 j) {
        return Set::FilterBitOf(HashOf(Keys::Make(j))) == Set::FilterBitOf(hash);
      });
      if (!bitTaken) group.push_back(i);
      if (group.size() == count) return group;
    }
  }
};

using FilterKeyKinds =
    ::testing::Types<IntegerKeys, PointerKeys, StringKeys<WideStringNoCaseRules, true>,
                     StringKeys<WideStringExactRules, false>, CarriedHashKeys>;
TYPED_TEST_SUITE(HashSetFilterTest, FilterKeyKinds);

TYPED_TEST(HashSetFilterTest, LargeSetsKeepAFilterOnlyUnderRulesWhoseMatchingKeysHashAlike) {
  typename TestFixture::Set set;
  int32 lastBuckets = 0;
  for (int32 i = 0; i < 5000; ++i) {
    set.Add(TypeParam::Make(i));
    if (set.BucketCount() == lastBuckets) continue;
    lastBuckets = set.BucketCount();
    const bool filtered = TypeParam::kFiltered && lastBuckets >= 1024;
    EXPECT_EQ(set.HasBucketFilter(), filtered) << lastBuckets;
    EXPECT_EQ(set.BucketBytes(), int64{lastBuckets} * (filtered ? 8 : 4)) << lastBuckets;
    // Right after each growth: every key so far is found, the rest are not.
    TestFixture::ExpectFinds(set, i + 1);
  }
  EXPECT_EQ(lastBuckets, 4096);
  TestFixture::ExpectFinds(set, 5000);
}

TYPED_TEST(HashSetFilterTest, AddsOfPresentKeysReplaceThemAndMultisetsKeepEveryCopy) {
  typename TestFixture::Set set;
  TestFixture::Fill(set, 3000);
  for (int32 i = 0; i < 3000; i += 7) {
    bool present = false;
    EXPECT_EQ(set.Add(TypeParam::Other(i), &present), i);
    EXPECT_TRUE(present);
  }
  EXPECT_EQ(set.Count(), 3000);
  EXPECT_EQ(set.AddNew(TypeParam::Make(5)), 3000);
  EXPECT_EQ(set.AddNew(TypeParam::Make(3001)), 3001);
  EXPECT_EQ(set.RemoveAll(TypeParam::Make(5)), 2);
  EXPECT_EQ(set.RemoveAll(TypeParam::Make(3002)), 0);
  EXPECT_EQ(set.Remove(TypeParam::Make(3001)), 1);
  TestFixture::ExpectFinds(set, 3000, 5, 6);
}

// Keys that share a bucket and a filter bit: the filter lets each through to the walk, which
// tells them apart; removing one leaves its bit set for the other.
TYPED_TEST(HashSetFilterTest, KeysSharingABucketAndAFilterBitAreToldApartByTheWalk) {
  typename TestFixture::Set set;
  TestFixture::Fill(set, 3000);
  ASSERT_EQ(set.BucketCount(), 2048);
  const std::vector<int32> group = TestFixture::SharingABucketAndABit(100000, 2048, 3);
  const auto a = TypeParam::Make(group[0]), b = TypeParam::Make(group[1]), c = TypeParam::Make(group[2]);
  const int32 idA = set.Add(a), idB = set.Add(b);
  EXPECT_EQ(set.LookupId(a), idA);
  EXPECT_EQ(set.LookupId(b), idB);
  EXPECT_EQ(set.LookupId(c), -1);
  EXPECT_EQ(set.Remove(c), 0);
  EXPECT_EQ(set.Remove(a), 1);
  EXPECT_EQ(set.LookupId(a), -1);
  EXPECT_EQ(set.LookupId(b), idB);
  EXPECT_EQ(set.Add(c), idA);  // the freed slot
  EXPECT_EQ(set.LookupId(c), idA);
  EXPECT_EQ(set.LookupId(a), -1);
  TestFixture::ExpectFinds(set, 3000);
}

// A removal that leaves other keys in the bucket leaves the removed key's bit set: a later find
// of that key walks the chain and finds nothing, and the key added again is found.
TYPED_TEST(HashSetFilterTest, BitsLeftByRemovalsNeverHideOrInventKeys) {
  typename TestFixture::Set set;
  TestFixture::Fill(set, 3000);
  for (int32 i = 0; i < 3000; i += 3) ASSERT_EQ(set.Remove(TypeParam::Make(i)), 1);
  for (int32 i = 0; i < 3000; ++i) ASSERT_EQ(set.LookupId(TypeParam::Make(i)) != -1, i % 3 != 0) << i;
  for (int32 i = 0; i < 3000; i += 3) set.Add(TypeParam::Make(i));
  TestFixture::ExpectFinds(set, 3000);

  // Every key removed (the bucket count stays), then half of them back.
  for (int32 i = 0; i < 3000; ++i) ASSERT_EQ(set.Remove(TypeParam::Make(i)), 1);
  ASSERT_EQ(set.BucketCount(), 2048);
  for (int32 i = 0; i < 3000; ++i) ASSERT_EQ(set.LookupId(TypeParam::Make(i)), -1) << i;
  for (int32 i = 0; i < 1500; ++i) set.Add(TypeParam::Make(i));
  TestFixture::ExpectFinds(set, 1500);
  while (set.Count() > 0) set.RemoveById(set.begin().Id());
  for (int32 i = 0; i < 1500; ++i) ASSERT_EQ(set.LookupId(TypeParam::Make(i)), -1) << i;
}

// A removal that takes a chain's head leaves the bucket's bits to the keys behind it, through
// every kind of removal; compaction renumbers, rebuilds, and finds every key at its new id.
TYPED_TEST(HashSetFilterTest, RemovingAChainsHeadKeepsTheFilterOfTheKeysBehindIt) {
  typename TestFixture::Set set;
  TestFixture::Fill(set, 1500);
  ASSERT_EQ(set.BucketCount(), 1024);
  ASSERT_EQ(set.HasBucketFilter(), TypeParam::kFiltered);
  const std::vector<int32> group = TestFixture::InOneBucketWithOtherBits(100000, 1024, 4);
  std::vector<typename TestFixture::Key> keys;
  std::vector<int32> ids;
  for (int32 i : group) {
    keys.push_back(TypeParam::Make(i));
    ids.push_back(set.Add(keys.back()));  // each new one heads the chain
  }
  auto expectOnly = [&](std::vector<bool> present) {
    for (size_t k = 0; k < keys.size(); ++k) {
      ASSERT_EQ(set.LookupId(keys[k]), present[k] ? ids[k] : -1) << k;
    }
  };
  EXPECT_EQ(set.Remove(keys[3]), 1);  // by key
  expectOnly({true, true, true, false});
  set.RemoveById(ids[2]);  // by id
  expectOnly({true, true, false, false});
  ids[2] = set.AddNew(keys[1]);  // a second copy of keys[1], now the head
  keys[2] = keys[1];
  EXPECT_EQ(set.RemoveAll(keys[1]), 2);  // the head and the one behind it
  EXPECT_EQ(set.LookupId(keys[0]), ids[0]);
  EXPECT_EQ(set.LookupId(keys[1]), -1);
  TestFixture::ExpectFinds(set, 1500);

  for (int32 i = 0; i < 1500; i += 2) ASSERT_EQ(set.Remove(TypeParam::Make(i)), 1);
  EXPECT_TRUE(set.CompactOrdered());
  EXPECT_EQ(set.HasBucketFilter(), TypeParam::kFiltered);
  for (int32 i = 1; i < 1500; i += 2) ASSERT_EQ(set.LookupId(TypeParam::Make(i)), i / 2) << i;
  EXPECT_EQ(set.LookupId(keys[0]), 750);
  for (int32 i = 0; i < 1500; i += 2) ASSERT_EQ(set.LookupId(TypeParam::Make(i)), -1) << i;
  ExpectConsistent(set);
}

// A key removed from a chain that keeps others leaves its bit behind: finds of it walk the chain
// and find nothing until the chain empties, which clears the bits; adding it again finds it.
TYPED_TEST(HashSetFilterTest, AStaleBitAfterARemovalHidesNoKeyAndInventsNone) {
  typename TestFixture::Set set;
  TestFixture::Fill(set, 1500);
  const std::vector<int32> group = TestFixture::InOneBucketWithOtherBits(100000, 1024, 3);
  const auto a = TypeParam::Make(group[0]), b = TypeParam::Make(group[1]), c = TypeParam::Make(group[2]);
  const int32 idA = set.Add(a);
  const int32 idB = set.Add(b);
  EXPECT_EQ(set.Remove(a), 1);  // behind b: the bucket keeps a's bit
  EXPECT_EQ(set.LookupId(a), -1);
  EXPECT_EQ(set.Remove(a), 0);
  EXPECT_EQ(set.LookupId(b), idB);
  EXPECT_EQ(set.LookupId(c), -1);
  EXPECT_EQ(set.Add(a), idA);  // the freed slot, now at the head
  EXPECT_EQ(set.LookupId(a), idA);
  EXPECT_EQ(set.Remove(b), 1);
  EXPECT_EQ(set.Remove(a), 1);
  EXPECT_EQ(set.LookupId(a), -1);
  EXPECT_EQ(set.LookupId(b), -1);
  EXPECT_EQ(set.Add(c), idA);
  EXPECT_EQ(set.LookupId(c), idA);
  EXPECT_EQ(set.LookupId(a), -1);
  EXPECT_EQ(set.LookupId(b), -1);
  TestFixture::ExpectFinds(set, 1500);
}

TYPED_TEST(HashSetFilterTest, CopiesMovesAndRebuildsFindWhatTheSetHolds) {
  typename TestFixture::Set set;
  TestFixture::Fill(set, 3000);
  for (int32 i = 1000; i < 1100; ++i) set.Remove(TypeParam::Make(i));

  typename TestFixture::Set copy(set);
  TestFixture::ExpectFinds(copy, 3000, 1000, 1100);
  for (int32 i = 1050; i < 1100; ++i) ASSERT_EQ(copy.Add(TypeParam::Make(i)), set.Add(TypeParam::Make(i)));
  typename TestFixture::Set moved(std::move(copy));
  TestFixture::ExpectFinds(moved, 3000, 1000, 1050);
  EXPECT_EQ(copy.LookupId(TypeParam::Make(1)), -1);

  set.Compact();
  TestFixture::ExpectFinds(set, 3000, 1000, 1050);
  // Shrinking below the filter's size and growing back over it.
  for (int32 i = 100; i < 3000; ++i) set.Remove(TypeParam::Make(i));
  set.Shrink();
  EXPECT_EQ(set.BucketCount(), 64);
  EXPECT_FALSE(set.HasBucketFilter());
  TestFixture::ExpectFinds(set, 100);
  set.Reserve(3000);
  EXPECT_EQ(set.HasBucketFilter(), TypeParam::kFiltered);
  TestFixture::ExpectFinds(set, 100);

  // Emptying with the storage kept: few live elements clear only their own buckets.
  set.Reset();
  for (int32 i = 0; i < 3000; ++i) ASSERT_EQ(set.LookupId(TypeParam::Make(i)), -1) << i;
  TestFixture::Fill(set, 3000);
  for (int32 i = 200; i < 3000; ++i) set.Remove(TypeParam::Make(i));
  set.Clear(0);
  EXPECT_EQ(set.BucketCount(), 2048);
  for (int32 i = 0; i < 3000; ++i) ASSERT_EQ(set.LookupId(TypeParam::Make(i)), -1) << i;
  for (int32 i = 2000; i < 2400; ++i) set.Add(TypeParam::Make(i));
  for (int32 i = 0; i < 2000; ++i) ASSERT_EQ(set.LookupId(TypeParam::Make(i)), -1) << i;
  for (int32 i = 2000; i < 2400; ++i) ASSERT_NE(set.LookupId(TypeParam::Make(i)), -1) << i;
  ExpectConsistent(set);
}

// The library's own sets take the filter up at 64Ki buckets and keep 4 bytes a bucket below.
TEST(HashSetFilterRulesTest, DefaultSetsKeepTheFilterFrom64KiBuckets) {
  HashSet<int32> set;
  int32 lastBuckets = 0;
  for (int32 i = 0; i < 200000; ++i) {
    set.Add(i * 7);
    if (set.BucketCount() == lastBuckets) continue;
    lastBuckets = set.BucketCount();
    const bool filtered = lastBuckets >= 65536;
    ASSERT_EQ(set.HasBucketFilter(), filtered) << lastBuckets;
    ASSERT_EQ(set.BucketBytes(), int64{lastBuckets} * (filtered ? 8 : 4)) << lastBuckets;
  }
  EXPECT_GE(lastBuckets, 131072);
  for (int32 i = 0; i < 200000; ++i) {
    ASSERT_EQ(set.LookupId(i * 7), i) << i;
    ASSERT_EQ(set.LookupId(i * 7 + 3), -1) << i;
  }
}

// A carried hash buckets its key but does not decide the match: in a large set a key found
// under another hash of the same bucket is still found.
TEST(HashSetFilterRulesTest, KeysCarryingTheirHashMatchUnderAnyHashOfTheirBucket) {
  HashSet<CarriedHash, KeyRules<CarriedHash>, EarlyFilterStorage> set;
  for (int32 i = 0; i < 3000; ++i) set.Add(CarriedHashKeys::Make(i));
  ASSERT_EQ(set.BucketCount(), 2048);
  for (int32 i = 0; i < 3000; ++i) {
    const CarriedHash key = CarriedHashKeys::Make(i);
    ASSERT_EQ(set.LookupId({key.text, key.hash + 2048u * 37u}), i);
    ASSERT_EQ(set.LookupId({key.text, key.hash + 1u}), -1);  // another bucket
  }
}

// The map's own walks (find-or-insert, key cursors, every value of a key) start where a find
// does, the filter included.
TEST(HashMapFilterTest, MultimapWalksFindEveryValueOfALargeMap) {
  using Map = HashMap<int32, int32, KeyRules<int32>, EarlyFilterStorage>;
  Map map;
  for (int32 i = 0; i < 3000; ++i) map.AddNew(i % 1000, i);
  ASSERT_TRUE(map.HasBucketFilter());
  for (int32 k = 0; k < 1000; k += 37) {
    std::vector<int32> seen;
    for (Map::KeyCursor cursor(map, k); cursor.IsValid(); cursor.Advance()) seen.push_back(cursor.Value());
    EXPECT_EQ(seen, (std::vector<int32>{k + 2000, k + 1000, k}));
    GrowableArray<int32> values;
    EXPECT_EQ(map.FindAllValues(k, values, true), 3);
    EXPECT_EQ(values[0], k);
    EXPECT_EQ(*map.FindValueWhere(k, [](int32 v) { return v < 1000; }), k);
    EXPECT_EQ(map.RemoveAllPairs(k, k + 1000), 1);
  }
  EXPECT_EQ(map.FindValueWhere(1000, [](int32) { return true; }), nullptr);
  EXPECT_EQ(*map.FindOrInsert(5000, 1), 1);
  EXPECT_EQ(*map.FindOrInsert(5000, 2), 1);
  EXPECT_EQ(map.RemoveAll(5000), 1);
  EXPECT_EQ(map.Find(5000), nullptr);
}

// ---- differential test against std::unordered_map ----

// Random adds, finds, removals, copies, moves and rebuilds of keys drawn from keyRange values,
// checked against the standard map; counts (reserves, shrinking bucket hints, clear hints) are
// drawn below countRange. Counts in filterChanges how often the map took up or dropped a
// bucket filter.
void RunDifferential(int32 keyRange, int32 countRange, int32 steps, int32& filterChanges) {
  std::mt19937 random(12345);
  using Map = HashMap<int32, int32, KeyRules<int32>, EarlyFilterStorage>;
  Map map;
  std::unordered_map<int32, int32> model;
  auto key = [&] { return static_cast<int32>(random() % uint32(keyRange)) - 100; };
  const uint32 counts = uint32(countRange);
  bool filtered = false;
  for (int32 step = 0; step < steps; ++step) {
    if (map.HasBucketFilter() != filtered) {
      filtered = !filtered;
      ++filterChanges;
    }
    const uint32 op = random() % 100;
    const int32 k = key();
    if (op < 40) {
      const int32 v = static_cast<int32>(random());
      bool present = false;
      map.Add(k, v, &present);
      EXPECT_EQ(present, model.count(k) == 1);
      model[k] = v;
    } else if (op < 50) {
      const int32 v = static_cast<int32>(random());
      const int32 stored = *map.FindOrInsert(k, v);
      auto [it, inserted] = model.try_emplace(k, v);
      ASSERT_EQ(stored, it->second);
    } else if (op < 75) {
      ASSERT_EQ(map.Remove(k), static_cast<int32>(model.erase(k)));
    } else if (op < 77) {
      if (map.Count() > 0) {
        const int32 id = map.begin().Id();
        model.erase(map[id].key);
        map.RemoveById(id);
      }
    } else if (op < 95) {
      const int32* found = map.Find(k);
      auto it = model.find(k);
      ASSERT_EQ(found != nullptr, it != model.end());
      if (found != nullptr) {
        ASSERT_EQ(*found, it->second);
      }
    } else {
      switch (random() % 8) {
        case 0: map = Map(map); break;
        case 1: { Map moved(std::move(map)); map = std::move(moved); break; }
        case 2: map.Compact(); break;
        case 3: map.CompactOrdered(); break;
        case 4: map.Shrink(); break;
        case 5: map.Reserve(static_cast<int32>(random() % counts)); break;
        case 6: map.ReserveBuckets(static_cast<int32>(random() % counts), true); break;
        case 7:
          if (random() % 20 == 0) {
            map.Clear(static_cast<int32>(random() % (counts / 16)));
            model.clear();
          }
          break;
      }
    }
    ASSERT_EQ(map.Count(), static_cast<int32>(model.size()));
    if (step % 5000 == 0) {
      ExpectConsistent(map);
      for (const auto& [mk, mv] : model) ASSERT_EQ(map.FindValueOrDefault(mk), mv);
      for (const auto& pair : map) ASSERT_EQ(model.at(pair.key), pair.value);
    }
  }
}

TEST(HashMapDifferentialTest, RandomOperationsMatchUnorderedMap) {
  int32 filterChanges = 0;
  RunDifferential(600, 800, 60000, filterChanges);
}

// Thousands of live keys: the bucket count moves across the size from which integer keys keep
// a bucket filter, in both directions (growth, reserves, shrinking hints, clears).
TEST(HashMapDifferentialTest, RandomOperationsOnLargeMapsMatchUnorderedMap) {
  int32 filterChanges = 0;
  RunDifferential(8000, 12000, 120000, filterChanges);
  EXPECT_GE(filterChanges, 4);
}

}  // namespace
}  // namespace keel
