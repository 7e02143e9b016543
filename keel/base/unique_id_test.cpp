/*
 * Checks how ids are made, written as text and parsed back. Sequential ids are taken apart into
 * their sequence and time words, while random ids are judged by the version and variant digits of
 * their text. The sequence and the run id are shared by the whole process, so the tests compare
 * ids with each other and expect no fixed values.
 */
#include "keel/base/unique_id.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "keel/base/local_time.h"

namespace keel {
namespace {

std::u16string Text(const UniqueId& id) {
  UniqueIdText text;
  UniqueIdToText(id, &text);
  return text.units;
}

TEST(UniqueIdTest, IdsInARowDifferInTheirSequence) {
  UniqueId first;
  UniqueId second;
  NewUniqueId(&first);
  NewUniqueId(&second);
  EXPECT_TRUE(first.IsValid());
  // The sequence is the upper half of word a; the mask lets 0xFFFF be followed by 0.
  EXPECT_EQ(second.a >> 16, ((first.a >> 16) + 1) & 0xFFFFu);
  EXPECT_NE(first, second);
  // Words b and c hold a local date-time estimate.
  const int64 estimate = static_cast<int64>((uint64{second.b} << 32) | second.c);
  EXPECT_LT(std::llabs(estimate - LocalDateTimeTicks()), 60 * kTicksPerSecond);
}

TEST(UniqueIdTest, IdsFromTwoThreadsNeverRepeat) {
  // Two threads make 40,000 ids, fewer than the 65,536 sequence values, so uniqueness here does
  // not depend on the clock.
  constexpr int kPerThread = 20000;
  std::vector<UniqueId> ids[2];
  auto make = [](std::vector<UniqueId>* out) {
    out->resize(kPerThread);
    for (UniqueId& id : *out) NewUniqueId(&id);
  };
  std::thread one(make, &ids[0]);
  std::thread two(make, &ids[1]);
  one.join();
  two.join();
  // Tuples supply the ordering a set needs; UniqueId defines only equality.
  std::set<std::tuple<uint32, uint32, uint32, uint32>> seen;
  for (const auto& list : ids) {
    for (const UniqueId& id : list) seen.emplace(id.a, id.b, id.c, id.d);
  }
  EXPECT_EQ(seen.size(), 2u * kPerThread);
}

TEST(UniqueIdTest, TextForm) {
  const UniqueId id{0x0123ABCDu, 0x89ABCDEFu, 0u, 0xFFFFFFFFu};
  EXPECT_EQ(Text(id), u"0123ABCD89ABCDEF00000000FFFFFFFF");
  EXPECT_EQ(Text(UniqueId{}), u"00000000000000000000000000000000");

  UniqueId parsed;
  ASSERT_TRUE(ParseUniqueIdText(u"0123abcd89ABCDEF00000000ffffffff", &parsed));
  EXPECT_EQ(parsed, id);
  const UniqueId untouched{1, 2, 3, 4};
  // The short texts fail at their terminator, the 33-digit one at the check after the last digit.
  for (const char16* bad : {u"0123ABCD89ABCDEF00000000FFFFFFF",  // 31 digits
                            u"0123ABCD89ABCDEF00000000FFFFFFFF0",
                            u"0123ABCD-89ABCDEF00000000FFFFFFFF",
                            u"0123ABCD89ABCDEF00000000FFFFFFFG",
                            u"", static_cast<const char16*>(nullptr)}) {
    parsed = untouched;
    EXPECT_FALSE(ParseUniqueIdText(bad, &parsed));
    EXPECT_EQ(parsed, untouched);
  }
}

TEST(UniqueIdTest, RandomIdsAreVersionFourUuids) {
  UniqueId first;
  UniqueId second;
  CreateRandomUniqueId(&first);
  CreateRandomUniqueId(&second);
  EXPECT_NE(first, second);
  const std::u16string text = Text(first);
  // Index 12 is the fifth digit of word b, bits 12 to 15. Ids from the NewUniqueId fallback do not
  // have it set to 4.
  EXPECT_EQ(text[12], u'4');
  // The top digit of word c is binary 10xx, hence 8 to B.
  EXPECT_NE(std::u16string(u"89AB").find(text[16]), std::u16string::npos) << int{text[16]};
}

TEST(UniqueIdTest, RunIdIsMadeOnce) {
  UniqueIdText first;
  UniqueIdText second;
  RunIdText(&first);
  RunIdText(&second);
  EXPECT_EQ(std::u16string(first.units), std::u16string(second.units));
  UniqueId id;
  ASSERT_TRUE(ParseUniqueIdText(first.units, &id));
  EXPECT_TRUE(id.IsValid());
}

}  // namespace
}  // namespace keel
