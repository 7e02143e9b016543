#include "keel/containers/key_rules.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(KeyRules<int64>::Hash(-1), 0xffffffffu * 23u + 0xffffffffu);
  EXPECT_FALSE(KeyRules<uint64>::Matches(0x100000000ull, 0));  // all 64 bits compared
}

}  // namespace
}  // namespace keel
