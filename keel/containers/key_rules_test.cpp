/*
 * Checks how keys of several kinds become hashes and when two keys match, both on the key rules
 * directly and through the hash map and set that use them. The mix is compared with fixed answers
 * first, and the address test reuses one of them. The container tests then show what the rules
 * lead to: one element per byte value, one name under two spellings, and references that stand for
 * their object.
 */
#include "keel/containers/key_rules.h"

#include <gtest/gtest.h>

#include "keel/base/name_value.h"
#include "keel/containers/counted_ref.h"
#include "keel/containers/hash_map.h"
#include "keel/containers/hash_set.h"
#include "keel/strings/wide_string.h"

namespace keel {
namespace {

// Expected values computed outside the library with a separate transcription of lookup2's mix.
TEST(KeyRulesTest, MixHashPairKnownAnswers) {
  struct Case {
    uint32 x, y, expected;
  };
  const Case cases[] = {
      {0, 0, 0xbd49d10du},          {1, 2, 0x763e8277u},          {2, 1, 0x5323368du},
      {0x1000, 0, 0x97d5b095u},     {0x12345678u, 0, 0x1e6d8a84u}, {0xffffffffu, 0, 0x6477d91bu},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MixHashPair(c.x, c.y), c.expected) << c.x << ", " << c.y;
  }
}

TEST(KeyRulesTest, AddressHashDropsTheLowFourBits) {
  // Both addresses shift down to 0x1000, so the expected hash is the fixed answer for (0x1000, 0)
  // above. They are made-up numbers and are never dereferenced.
  const auto* address = reinterpret_cast<const void*>(uintptr_t{0x10000});
  const auto* neighbour = reinterpret_cast<const void*>(uintptr_t{0x1000f});
  EXPECT_EQ(AddressHash(address), 0x97d5b095u);
  EXPECT_EQ(AddressHash(neighbour), AddressHash(address));
  EXPECT_FALSE(KeyRules<const void*>::Matches(address, neighbour));
  EXPECT_EQ(KeyRules<const int*>::Hash(reinterpret_cast<const int*>(address)), 0x97d5b095u);
}

TEST(KeyRulesTest, IntegerKeysHashAsTheirValueAndSixtyFourBitKeysFold) {
  EXPECT_EQ(KeyRules<int32>::Hash(-1), 0xffffffffu);
  EXPECT_EQ(KeyRules<uint32>::Hash(1234u), 1234u);
  EXPECT_EQ(KeyRules<uint8>::Hash(uint8{200}), 200u);
  EXPECT_EQ(KeyRules<uint64>::Hash(0x0000000200000003ull), 2u * 23u + 3u);
  // Both halves are all ones, so the sum is 24 times 0xffffffff, which wraps to 0xffffffe8.
  EXPECT_EQ(KeyRules<int64>::Hash(-1), 0xffffffffu * 23u + 0xffffffffu);
  EXPECT_FALSE(KeyRules<uint64>::Matches(0x100000000ull, 0));  // all 64 bits compared
}

// Byte entries are found or added under the caller's hash, which is the byte itself.
TEST(KeyRulesTest, ByteKeysFindOrAddOneElementPerValue) {
  HashMap<uint8, int32> map;
  for (int32 call = 0; call < 300; ++call) {
    // 7 is odd, so calls 0 to 255 reach each byte value once, and calls 256 to 299 come back to
    // the first 44 keys. Key 255 comes from call 73 alone, as 73 * 7 = 511.
    const uint8 key = static_cast<uint8>(call * 7);
    ++*map.FindOrInsertByHash(key, key);
  }
  EXPECT_EQ(map.Count(), 256);
  int32 total = 0;
  for (const auto& pair : map) total += pair.value;
  EXPECT_EQ(total, 300);
  EXPECT_EQ(*map.Find(uint8{0}), 2);  // calls 0 and 256
  EXPECT_EQ(*map.Find(uint8{255}), 1);
}

// A key that carries its hash and compares only its pointer, as pooled texts do.
struct CarriedHashKey {
  const char16* text;
  uint32 hash;
  uint32 Hash() const { return hash; }
  // Equal keys may carry different hashes, so the rules for such keys do not declare
  // kMatchingKeysHashAlike. A set that ruled keys out by hash alone could miss the lookup with 3 +
  // 16 below.
  friend bool operator==(const CarriedHashKey& a, const CarriedHashKey& b) { return a.text == b.text; }
};

TEST(KeyRulesTest, KeysCarryingTheirHashAreBucketedByItAndComparedWithoutIt) {
  static_assert(CarriesOwnHash<CarriedHashKey> && !CarriesOwnHash<int32>);
  const char16* pooled = u"Menu";
  EXPECT_EQ(KeyRules<CarriedHashKey>::Hash({pooled, 0x12345u}), 0x12345u);
  EXPECT_TRUE(KeyRules<CarriedHashKey>::Matches({pooled, 1}, {pooled, 2}));

  HashSet<CarriedHashKey> set;
  for (uint32 h = 0; h < 8; ++h) set.Add(CarriedHashKey{reinterpret_cast<const char16*>(uintptr_t{16} * (h + 1)), h});
  set.Add(CarriedHashKey{pooled, 3});
  // The lookups below rest on this size: with 16 buckets, hash 19 falls in the same bucket as 3,
  // and 4 does not.
  ASSERT_EQ(set.BucketCount(), 16);
  EXPECT_NE(set.LookupId({pooled, 3}), -1);
  EXPECT_NE(set.LookupId({pooled, 3 + 16}), -1);  // same bucket: equal without the hash
  EXPECT_EQ(set.LookupId({pooled, 4}), -1);       // another bucket: not found
  const char16 samePoolText[] = u"Menu";          // equal text, other pointer
  EXPECT_EQ(set.LookupId({samePoolText, 3}), -1);
}

TEST(KeyRulesTest, NameKeysHashTheirNameAndNumberAndIgnoreTheSpelling) {
  const NameValue lower = NameValue::FromText(u"door");
  const NameValue upper = NameValue::FromText(u"DOOR");
  const NameValue numbered = NameValue::FromText(u"door_2");
  ASSERT_NE(lower.entry, upper.entry);  // two spellings of one name
  EXPECT_EQ(KeyRules<NameValue>::Hash(lower), NameIdHash(lower.id));
  // The suffix 2 adds 3, not 2, to the hash of the bare name.
  EXPECT_EQ(KeyRules<NameValue>::Hash(numbered), NameIdHash(lower.id) + 3u);
  EXPECT_TRUE(KeyRules<NameValue>::Matches(lower, upper));
  EXPECT_FALSE(KeyRules<NameValue>::Matches(lower, numbered));

  // A name-to-string map replaces under either spelling; a multimap lists the newest first.
  HashMap<NameValue, WideString> names;
  names.Add(lower, WideString(u"first"));
  names.Add(upper, WideString(u"second"));
  names.Add(numbered, WideString(u"third"));
  EXPECT_EQ(names.Count(), 2);
  EXPECT_TRUE(WideString::Equals(*names.Find(lower), WideString(u"second"), false));
  HashMap<NameValue, int32> entries;
  // AddNew keeps the entries already there, so three stand side by side under one name, and Find
  // gives the value added last, 2.
  for (int32 i = 0; i < 3; ++i) entries.AddNew(i == 1 ? upper : lower, i);
  EXPECT_EQ(*entries.Find(lower), 2);
  EXPECT_EQ(entries.RemoveAll(upper), 3);
}

struct Shared {
  int32 value = 0;
};

TEST(KeyRulesTest, CountedRefKeysStandForTheirObjectsAddress) {
  auto object = MakeCounted<Shared>();
  const CountedRef<Shared> other = object;
  EXPECT_EQ(KeyRules<CountedRef<Shared>>::Hash(object), AddressHash(object.Get()));
  EXPECT_TRUE(KeyRules<CountedRef<Shared>>::Matches(object, other));
  EXPECT_TRUE(KeyRules<CountedRef<Shared>>::Matches(CountedRef<Shared>(), nullptr));

  HashMap<CountedRef<Shared>, int32> map;
  map.Add(object, 1);
  map.Add(MakeCounted<Shared>(), 2);
  bool present = false;
  map.Add(other, 3, &present);  // the same object: replaced, one reference released
  EXPECT_TRUE(present);
  EXPECT_EQ(map.Count(), 2);
  EXPECT_EQ(*map.Find(object), 3);
  // A map that had kept the second reference as well would show 4 here.
  EXPECT_EQ(object.GetController()->SharedCount(), 3);  // object, other and the map's key
  map.Remove(object);
  EXPECT_EQ(object.GetController()->SharedCount(), 2);
}

}  // namespace
}  // namespace keel
