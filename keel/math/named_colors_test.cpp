/*
 * Tests the colour registry both through its shared instance and through an empty local one, whose
 * additions cannot reach the shared one. Names are looked up in the map and positions in the
 * ordered list. Both hold pointers to the colours, so results are compared by address.
 */
#include "keel/math/named_colors.h"

#include <gtest/gtest.h>

#include "keel/math/math_testing.h"
#include "keel/memory/memory_front_end.h"

namespace keel {
namespace {

TEST(NamedColorTest, BuiltOnceWithEveryColourInOrder) {
  const NamedColorRegistry& r = NamedColorRegistry::Get();
  EXPECT_EQ(&r, &NamedColorRegistry::Get());
  EXPECT_EQ(r.inOrder.Count(), 99);
  // No room beyond what the allocator rounds the table up to.
  EXPECT_EQ(r.inOrder.Capacity(), static_cast<int32>(MemoryRoundedBlockSize(99 * sizeof(r.inOrder[0])) / sizeof(r.inOrder[0])));
  EXPECT_EQ(r.byName.Count(), 99);
  // Compares all 4851 pairs, so no two names may share the same four bytes.
  for (int i = 0; i < 99; ++i) {
    for (int j = i + 1; j < 99; ++j) {
      const Bgra8& a = *r.inOrder[i];
      const Bgra8& b = *r.inOrder[j];
      ASSERT_FALSE(a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a) << i << " " << j;
    }
  }
  r.LogEntries();
}

TEST(NamedColorTest, LookupsIgnoreCaseAndFallBack) {
  const NamedColorRegistry& r = NamedColorRegistry::Get();
  const Bgra8* red = r.FindColor(u"Red");
  EXPECT_EQ(red->r, 255);
  EXPECT_EQ(red->g, 0);
  EXPECT_EQ(r.FindColor(u"rED"), red);
  EXPECT_EQ(r.FindColor(u"no such colour"), r.inOrder[96]);
  // A null name is accepted and treated like an unknown one.
  EXPECT_EQ(r.FindColor(nullptr), r.inOrder[96]);
  const LinearRgba blue = r.FindLinearColor(u"BLUE");
  // The tolerance is 0 because the channel ends must convert to exactly 0 and 1.
  EXPECT_TRUE(Near(Float4{blue.r, blue.g, blue.b, blue.a}, {0, 0, 1, 1}, 0));
  const LinearRgba fallback = r.FindLinearColor(u"");
  EXPECT_TRUE(Near(Float4{fallback.r, fallback.g, fallback.b, fallback.a},
                   {FallbackColorLinear.r, FallbackColorLinear.g, FallbackColorLinear.b,
                    FallbackColorLinear.a}, 0));
}

TEST(NamedColorTest, AddingANameTwiceKeepsOneEntryAndTwoListings) {
  NamedColorRegistry r;
  // Static, because the registry keeps the addresses it is given and not copies.
  static const Bgra8 first{1, 2, 3, 4}, second{5, 6, 7, 8};
  int32 counter = 0;
  EXPECT_EQ(r.Add(u"Twice", &first, &counter), &first);
  r.Add(u"TWICE", &second, &counter);
  EXPECT_EQ(counter, 2);
  EXPECT_EQ(r.byName.Count(), 1);
  EXPECT_EQ(r.inOrder.Count(), 2);
  // Find yields a pointer to the stored value, itself a pointer, hence the dereference.
  EXPECT_EQ(*r.byName.Find(WideString(u"twice")), &second);
}

}  // namespace
}  // namespace keel
