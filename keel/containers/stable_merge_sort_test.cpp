/*
 * Tests RotateRange and StableMergeSort on small cases worked by hand and on many sizes compared
 * with std::rotate and std::stable_sort, then SortByPriorityDescending on counted references.
 * Stability is made visible by tagging the input: Keyed carries its starting index, while records
 * and providers carry letters in input order, so a sorted result reads as a short string. The
 * record and provider tests also check that sorting moves elements without disturbing what they
 * own.
 */
#include "keel/containers/stable_merge_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "keel/base/check_testing.h"
#include "keel/containers/sort_by_priority.h"
#include "keel/strings/wide_string.h"

namespace keel {
namespace {

// A key to sort by and the position the element had before the sort.
struct Keyed {
  int32 key;
  // KeyBefore ignores this field, so elements with equal keys stay ties for the sort and the field
  // shows afterwards whether their order was kept.
  int32 origin;
};

bool KeyBefore(const Keyed& a, const Keyed& b) { return a.key < b.key; }

TEST(RotateRangeTest, MovesTheTailToTheFrontByCycles) {
  std::vector<int32> six = {0, 1, 2, 3, 4, 5};
  // The cycle from slot 0 gives slot 0 the 4, slot 4 the 2 and slot 2 the carried 0; the cycle
  // from slot 1 does the same for the odd slots.
  RotateRange(six.data(), six.data() + 6, 2);  // two cycles of three
  EXPECT_EQ(six, (std::vector<int32>{4, 5, 0, 1, 2, 3}));
  RotateRange(six.data(), six.data() + 6, 0);
  EXPECT_EQ(six, (std::vector<int32>{4, 5, 0, 1, 2, 3}));
  RotateRange(six.data(), six.data() + 6, 6);
  EXPECT_EQ(six, (std::vector<int32>{4, 5, 0, 1, 2, 3}));

  for (int32 length = 1; length <= 12; ++length) {
    for (int32 k = 0; k <= length; ++k) {
      std::vector<int32> values(length);
      for (int32 i = 0; i < length; ++i) values[i] = i;
      std::vector<int32> expected = values;
      // std::rotate turns left until its middle argument comes first, so a middle of end - k
      // equals a right rotation by k.
      std::rotate(expected.begin(), expected.end() - k, expected.end());
      RotateRange(values.data(), values.data() + length, k);
      EXPECT_EQ(values, expected) << length << " by " << k;
    }
  }
  ScopedCheckThrows checks;
  // 7 exceeds the length of 6, so the range check fails before any element is moved.
  EXPECT_THROW(RotateRange(six.data(), six.data() + 6, 7), CheckFailedError);
}

TEST(StableMergeSortTest, RecordsOfEqualRankKeepTheirOrder) {
  // Records by the length of their string, longest first: lengths 1, 3, 2, 3 (A, B, C, D).
  struct Record {
    WideString text;
    char16 name;
  };
  Record records[] = {{WideString(u"a"), u'A'}, {WideString(u"bbb"), u'B'},
                      {WideString(u"cc"), u'C'}, {WideString(u"ddd"), u'D'}};
  // Taken before the sort, so that the same address afterwards proves the string kept its
  // character block.
  const char16* blockOfB = records[1].text.Chars();
  // The pair pass gives B A and D C. In the merge D passes B, its equal, and stops before A; D and
  // C both precede A, so rotating A D C by 2 yields B D C A.
  StableMergeSort(records, 4, [](const Record& a, const Record& b) { return a.text.Len() > b.text.Len(); });
  std::u16string order;
  for (const Record& r : records) order += r.name;
  EXPECT_EQ(order, u"BDCA");
  EXPECT_EQ(records[0].text.Chars(), blockOfB);  // moved, not copied
}

TEST(StableMergeSortTest, MatchesStdStableSortOnEveryShape) {
  // The fixed seed repeats the same keys on each run, so a failure can be reproduced.
  std::mt19937 random(2024);
  // Sizes beside powers of two leave a short last run or one without a partner; 0 and 1 do no
  // comparisons.
  for (int32 n : {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 64, 100, 257, 1000}) {
    for (int32 shape = 0; shape < 5; ++shape) {
      std::vector<Keyed> values(n);
      for (int32 i = 0; i < n; ++i) {
        int32 key = 0;
        switch (shape) {
          case 0: key = static_cast<int32>(random() % 7); break;  // many equal keys
          case 1: key = static_cast<int32>(random()); break;
          case 2: key = i; break;                                 // sorted
          case 3: key = n - i; break;                             // reversed
          // For n = 8 the keys are 0 1 2 3 4 3 2 1, so equal keys meet only in the last merge,
          // from opposite halves.
          default: key = i < n / 2 ? i : n - i; break;            // organ pipe
        }
        values[i] = {key, i};
      }
      std::vector<Keyed> expected = values;
      std::stable_sort(expected.begin(), expected.end(), KeyBefore);
      StableMergeSort(values.data(), n, KeyBefore);
      for (int32 i = 0; i < n; ++i) {
        ASSERT_EQ(values[i].key, expected[i].key) << "n " << n << " shape " << shape << " at " << i;
        // Equal keys in the wrong order would pass the key comparison above; only this one catches
        // them.
        ASSERT_EQ(values[i].origin, expected[i].origin) << "n " << n << " shape " << shape << " at " << i;
      }
    }
  }
}

class Provider {
 public:
  Provider(int32 priority, char16 name) : priority_(priority), name_(name) {}
  virtual ~Provider() = default;
  virtual int32 GetPriority() const { return priority_; }
  char16 Name() const { return name_; }

 private:
  int32 priority_;
  char16 name_;
};

using ProviderRef = CountedRef<Provider>;

// Names follow the index, A for the first, so they record registration order. The returned vector
// holds the sole reference to each provider, which the later count check relies on.
std::vector<ProviderRef> MakeProviders(const std::vector<int32>& priorities) {
  std::vector<ProviderRef> providers;
  for (size_t i = 0; i < priorities.size(); ++i) {
    providers.push_back(MakeCounted<Provider>(priorities[i], static_cast<char16>(u'A' + i)));
  }
  return providers;
}

std::u16string Names(const std::vector<ProviderRef>& providers) {
  std::u16string names;
  for (const ProviderRef& p : providers) names += p->Name();
  return names;
}

TEST(SortByPriorityDescendingTest, HighestFirstAndRegistrationOrderWithinAPriority) {
  struct Case {
    std::vector<int32> priorities;
    std::u16string expected;
  };
  const Case cases[] = {
      {{1, 3, 2}, u"BCA"},
      {{5, 5, 5}, u"ABC"},
      {{2, 5, 5, 1}, u"BCAD"},
      {{0, 1000}, u"BA"},  // the pair pass alone
      {{7}, u"A"},
      {{}, u""},
      {{0, 1000, 0, 1000, 0, 1000, 0}, u"BDFACEG"},
  };
  for (const Case& c : cases) {
    std::vector<ProviderRef> providers = MakeProviders(c.priorities);
    SortByPriorityDescending(providers.data(), static_cast<int32>(providers.size()));
    EXPECT_EQ(Names(providers), c.expected);
    // A count other than 1 would mean that reordering had duplicated or dropped a reference.
    for (const ProviderRef& p : providers) EXPECT_EQ(p.GetController()->SharedCount(), 1);
  }
}

TEST(SortByPriorityDescendingTest, AnEmptyReferenceIsACheckedError) {
  ScopedCheckThrows checks;
  std::vector<ProviderRef> providers = MakeProviders({1, 2});
  providers.emplace_back();
  EXPECT_THROW(SortByPriorityDescending(providers.data(), 3), CheckFailedError);
  std::vector<ProviderRef> alone(1);
  SortByPriorityDescending(alone.data(), 1);  // nothing compared
}

}  // namespace
}  // namespace keel
