#include "keel/containers/sorting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "keel/containers/counted_element_testing.h"
#include "keel/containers/stable_merge_sort.h"

namespace keel {
namespace {

struct Ascending {
  bool operator()(int32 a, int32 b) const { return a < b; }
};
struct Descending {
  bool operator()(int32 a, int32 b) const { return a > b; }
};
// Truncating remainder: a negative number keeps its sign, so -5 ranks before 3.
struct DescendingByMod1000 {
  bool operator()(int32 a, int32 b) const { return a % 1000 > b % 1000; }
};
struct AscendingByMod1000 {
  bool operator()(int32 a, int32 b) const { return a % 1000 < b % 1000; }
};

TEST(IntroSortTest, DepthBudgets) {
  const struct {
    int32 count;
    int32 budget;
  } cases[] = {{2, 1}, {9, 4}, {100, 9}, {1000, 13}, {1000000, 27}};
  for (const auto& c : cases) EXPECT_EQ(IntroSortDepthBudget(c.count), c.budget) << c.count;
}

enum class Shape { kRandom, kSorted, kReversed, kAllEqual, kOrganPipe };

std::vector<int32> MakeInput(Shape shape, int32 n, uint32 seed) {
  std::vector<int32> values(static_cast<size_t>(n));
  std::mt19937 random(seed);
  for (int32 i = 0; i < n; ++i) {
    switch (shape) {
      case Shape::kRandom:
        // Negative values too, and repeats, so that the remainder keys tie and change sign.
        values[i] = static_cast<int32>(random() % 200001) - 100000;
        break;
      case Shape::kSorted:
        values[i] = i * 7 - n;
        break;
      case Shape::kReversed:
        values[i] = (n - i) * 7;
        break;
      case Shape::kAllEqual:
        values[i] = 42;
        break;
      case Shape::kOrganPipe:
        values[i] = i < n / 2 ? i : n - i;
        break;
    }
  }
  return values;
}

template <typename Before>
void ExpectSortsLikeStandard(const char* name, Before before) {
  using Sort = std::function<void(int32*, int32, Before)>;
  const std::pair<const char*, Sort> sorts[] = {
      {"IntroSort", [](int32* p, int32 n, Before b) { IntroSort(p, n, b); }},
      {"HeapSort", [](int32* p, int32 n, Before b) { HeapSort(p, n, b); }},
  };
  const Shape shapes[] = {Shape::kRandom, Shape::kSorted, Shape::kReversed, Shape::kAllEqual,
                          Shape::kOrganPipe};
  const int32 counts[] = {0, 1, 2, 3, 8, 9, 10, 17, 100, 1000, 20000};
  for (const auto& [sortName, sort] : sorts) {
    for (Shape shape : shapes) {
      for (int32 n : counts) {
        const std::string where = std::string(sortName) + " " + name + " shape " +
                                  std::to_string(int(shape)) + " count " + std::to_string(n);
        std::vector<int32> values = MakeInput(shape, n, 1234u + uint32(n));
        std::vector<int32> expected = values;
        std::stable_sort(expected.begin(), expected.end(), before);
        sort(values.data(), n, before);
        ASSERT_TRUE(IsSorted(values.data(), n, before)) << where;
        // Equal keys may come in any order: the keys must agree, and the values must be the
        // same multiset.
        for (int32 i = 0; i < n; ++i) {
          ASSERT_FALSE(before(values[i], expected[i]) || before(expected[i], values[i]))
              << where << " at " << i;
        }
        std::sort(values.begin(), values.end());
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(values, expected) << where;
      }
    }
  }
}

TEST(IntroSortTest, MatchesStandardSortForEachOrder) {
  ExpectSortsLikeStandard("ascending", Ascending());
  ExpectSortsLikeStandard("descending", Descending());
  ExpectSortsLikeStandard("descending by mod 1000", DescendingByMod1000());
  ExpectSortsLikeStandard("ascending by mod 1000", AscendingByMod1000());
}

TEST(IntroSortTest, RemainderKeyKeepsTheSign) {
  int32 values[] = {1234, 5, 999};
  IntroSort(values, 3, DescendingByMod1000());
  EXPECT_EQ(std::vector<int32>(values, values + 3), (std::vector<int32>{999, 1234, 5}));
}

// Comparisons stay near n log n on inputs that defeat a middle-element pivot: the depth budget
// hands such ranges to the heap sort.
TEST(IntroSortTest, DepthBudgetBoundsTheWorkOnAdversarialInput) {
  const int32 n = 100000;
  for (Shape shape : {Shape::kOrganPipe, Shape::kAllEqual, Shape::kSorted}) {
    std::vector<int32> values = MakeInput(shape, n, 7);
    int64 comparisons = 0;
    IntroSort(values.data(), n, [&comparisons](int32 a, int32 b) {
      ++comparisons;
      return a < b;
    });
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_LT(comparisons, int64(60) * n) << int(shape);  // quadratic would be ~5e9
  }
}

// A predicate that is no strict weak order cannot sort, but the sort must stay inside the range
// and keep every element.
TEST(IntroSortTest, BadPredicateKeepsTheElements) {
  for (Shape shape : {Shape::kRandom, Shape::kAllEqual, Shape::kOrganPipe}) {
    std::vector<int32> values = MakeInput(shape, 5000, 21);
    std::vector<int32> original = values;
    IntroSort(values.data(), 5000, [](int32 a, int32 b) { return a <= b; });
    std::sort(values.begin(), values.end());
    std::sort(original.begin(), original.end());
    EXPECT_EQ(values, original) << int(shape);
  }
  std::vector<float> floats(3000);
  std::mt19937 random(8);
  for (float& f : floats) f = random() % 5 == 0 ? std::nanf("") : float(random() % 100);
  auto nans = [&floats] {
    return std::count_if(floats.begin(), floats.end(), [](float f) { return f != f; });
  };
  const auto nanCount = nans();
  double sum = 0;
  for (float f : floats) sum += f == f ? f : 0;
  IntroSort(floats.data(), 3000, [](float a, float b) { return a < b; });
  EXPECT_EQ(nans(), nanCount);
  double after = 0;
  for (float f : floats) after += f == f ? f : 0;
  EXPECT_EQ(after, sum);
}

int64 CeilLog2(int32 n) { return int64(std::ceil(std::log2(double(n)))); }

// A predicate that answers at random, or by keys that change while the sort runs (paths sorted
// by modification times while their files are written, providers whose priority changes): no
// sort can order the range, but each reads and writes nothing outside it, ends within its
// bound of comparisons, and keeps every element. Records wider than a pivot copy are compared
// in place, so every argument the predicate sees must lie in the range; guards beside the range
// catch a write past either end. The int32 range has no room beside it, where the address
// sanitizer would catch any access.
TEST(SortingTest, AnInconsistentPredicateStaysInsideTheRange) {
  struct Wide {
    int64 key;
    int64 id;
    int64 spare;
  };
  static_assert(!internal::kPivotCopied<Wide>);
  using WideBefore = std::function<bool(const Wide&, const Wide&)>;
  using IntBefore = std::function<bool(int32, int32)>;
  struct Sort {
    const char* name;
    void (*wide)(Wide* first, int32 n, const WideBefore& before);
    void (*ints)(int32* first, int32 n, const IntBefore& before);
    int64 (*bound)(int32 n);  // comparisons
  };
  const Sort sorts[] = {
      {"IntroSort", [](Wide* f, int32 n, const WideBefore& b) { IntroSort(f, n, b); },
       [](int32* f, int32 n, const IntBefore& b) { IntroSort(f, n, b); }, [](int32 n) { return int64(100) * n + 100; }},
      {"HeapSort", [](Wide* f, int32 n, const WideBefore& b) { HeapSort(f, n, b); },
       [](int32* f, int32 n, const IntBefore& b) { HeapSort(f, n, b); },
       [](int32 n) { return 2 * n * CeilLog2(n) + 2 * int64(n) + 100; }},
      {"Heapify", [](Wide* f, int32 n, const WideBefore& b) { Heapify(f, n, b); },
       [](int32* f, int32 n, const IntBefore& b) { Heapify(f, n, b); }, [](int32 n) { return 4 * int64(n) + 100; }},
      {"StableMergeSort", [](Wide* f, int32 n, const WideBefore& b) { StableMergeSort(f, n, b); },
       [](int32* f, int32 n, const IntBefore& b) { StableMergeSort(f, n, b); },
       [](int32 n) { return 2 * n * CeilLog2(n) * CeilLog2(n) + 100; }},
  };
  constexpr int32 kGuards = 4;
  std::mt19937 random(17);
  enum Answer { kRandom, kChangingKeys, kAlwaysTrue, kAlwaysFalse };
  for (const Sort& sort : sorts) {
    for (const Answer answer : {kRandom, kChangingKeys, kAlwaysTrue, kAlwaysFalse}) {
      for (const int32 n : {2, 3, 8, 9, 10, 16, 17, 33, 100, 1000, 20000}) {
        SCOPED_TRACE(testing::Message() << sort.name << ", answer " << int(answer) << ", " << n << " elements");
        std::vector<Wide> buffer(n + 2 * kGuards, Wide{-1, -1, -1});
        Wide* first = buffer.data() + kGuards;
        for (int32 k = 0; k < n; ++k) first[k] = {int64(random() % 64), k, 0};
        bool outside = false;
        int64 calls = 0;
        const auto before = [&](const Wide& a, const Wide& b) {
          outside |= &a < first || &a >= first + n || &b < first || &b >= first + n;
          ++calls;
          switch (answer) {
            case kRandom: return (random() & 1) != 0;
            case kChangingKeys:
              first[random() % n].key = int64(random() % 64);  // another file was written
              return a.key > b.key;
            case kAlwaysTrue: return true;
            default: return false;
          }
        };
        sort.wide(first, n, before);
        EXPECT_FALSE(outside);
        EXPECT_LT(calls, sort.bound(n));
        for (int32 k = 0; k < kGuards; ++k) {
          EXPECT_EQ(buffer[k].id, -1);
          EXPECT_EQ(buffer[kGuards + n + k].id, -1);
        }
        std::vector<int64> ids;
        for (int32 k = 0; k < n; ++k) ids.push_back(first[k].id);
        std::sort(ids.begin(), ids.end());
        for (int32 k = 0; k < n; ++k) ASSERT_EQ(ids[k], k);

        std::vector<int32> values(n);
        for (int32 k = 0; k < n; ++k) values[k] = k;
        sort.ints(values.data(), n, [&](int32 a, int32 b) {
          if (answer == kAlwaysTrue || answer == kAlwaysFalse) return answer == kAlwaysTrue;
          return a == b ? false : (random() & 1) != 0;
        });
        std::sort(values.begin(), values.end());
        for (int32 k = 0; k < n; ++k) ASSERT_EQ(values[k], k);
      }
    }
  }
}

struct Record {
  int32 key;
  char tag;
};

TEST(IntroSortTest, ShortRangeMovesTheFirstOfEqualMaximaToTheEnd) {
  Record records[] = {{1, 'A'}, {1, 'B'}};
  IntroSort(records, 2, [](const Record& a, const Record& b) { return a.key < b.key; });
  EXPECT_EQ(records[0].tag, 'B');
  EXPECT_EQ(records[1].tag, 'A');

  Record eight[] = {{5, 'a'}, {3, 'A'}, {9, 'b'}, {3, 'B'}, {1, 'c'}, {7, 'd'}, {0, 'e'}, {2, 'f'}};
  IntroSort(eight, 8, [](const Record& a, const Record& b) { return a.key < b.key; });
  std::string order;
  for (const Record& r : eight) order += r.tag;
  EXPECT_EQ(order, "ecfBAadb");  // A came before B
}

// The sort written out step by step, with both scans bounded and the short ranges sorted by the
// plain selection loop: the sort must leave equal keys exactly where this puts them.
template <typename T, typename Before>
void StepByStepIntroSort(T* first, int32 count, Before before) {
  if (count < 2) return;
  struct Range {
    T* lo;
    T* hi;
    int32 depth;
  };
  std::vector<Range> pending{{first, first + count - 1, IntroSortDepthBudget(count)}};
  while (!pending.empty()) {
    Range range = pending.back();
    pending.pop_back();
    for (;;) {
      T* lo = range.lo;
      T* hi = range.hi;
      const int32 n = int32(hi - lo + 1);
      if (range.depth == 0) {
        HeapSort(lo, n, before);
        break;
      }
      if (n <= 8) {
        for (; hi > lo; --hi) {
          T* last = lo;
          for (T* p = lo + 1; p <= hi; ++p) {
            if (before(*last, *p)) last = p;
          }
          std::swap(*last, *hi);
        }
        break;
      }
      std::swap(lo[n / 2], *lo);
      T* i = lo;
      T* j = hi + 1;
      for (;;) {
        do {
          ++i;
        } while (i <= hi && !before(*lo, *i));
        do {
          --j;
        } while (j > lo && !before(*j, *lo));
        if (i > j) break;
        std::swap(*i, *j);
      }
      std::swap(*lo, *j);
      const int32 depth = range.depth - 1;
      const Range left{lo, j - 1, depth};
      const Range right{i, hi, depth};
      const bool rightLarger = right.hi - right.lo > left.hi - left.lo;
      const Range& larger = rightLarger ? right : left;
      const Range& smaller = rightLarger ? left : right;
      if (larger.hi > larger.lo) pending.push_back(larger);
      if (smaller.hi <= smaller.lo) break;
      range = smaller;
    }
  }
}

// A small element, compared against copies, and a wide one, compared in place; their tags tell
// equal keys apart.
struct TaggedKey {
  int32 key;
  int32 tag;
};
struct WideTaggedKey {
  int32 key;
  int32 tag;
  int64 filler[2];
};

template <typename T>
void ExpectEqualKeysPlacedStepByStep(const char* name) {
  auto before = [](const T& a, const T& b) { return a.key < b.key; };
  const Shape shapes[] = {Shape::kRandom, Shape::kSorted, Shape::kReversed, Shape::kAllEqual,
                          Shape::kOrganPipe};
  std::vector<int32> counts;
  for (int32 n = 0; n <= 40; ++n) counts.push_back(n);
  for (int32 n : {100, 1000, 5000}) counts.push_back(n);
  for (Shape shape : shapes) {
    for (int32 n : counts) {
      const std::vector<int32> keys = MakeInput(shape, n, 77u + uint32(n));
      for (int32 spread : {3, 1 << 30}) {
        // A spread of 3 leaves three keys, so that nearly every element ties with others.
        std::vector<T> values(size_t(n), T{});
        for (int32 i = 0; i < n; ++i) {
          values[i].key = spread == 3 ? (keys[i] % 3 + 3) % 3 : keys[i];
          values[i].tag = i;
        }
        std::vector<T> expected = values;
        StepByStepIntroSort(expected.data(), n, before);
        IntroSort(values.data(), n, before);
        for (int32 i = 0; i < n; ++i) {
          ASSERT_EQ(values[i].tag, expected[i].tag)
              << name << " shape " << int(shape) << " count " << n << " spread " << spread
              << " at " << i;
        }
      }
    }
  }
}

TEST(IntroSortTest, EqualKeysEndWhereTheStepByStepSortPutsThem) {
  ExpectEqualKeysPlacedStepByStep<TaggedKey>("8-byte");
  ExpectEqualKeysPlacedStepByStep<WideTaggedKey>("24-byte");
}

// Call-stack style records: a leading signed 64-bit count and 408 bytes of payload, sorted by
// count, largest first, exchanged whole.
struct LargeRecord {
  int64 count;
  uint8 payload[408];
};
static_assert(sizeof(LargeRecord) == 416);

TEST(IntroSortTest, LargeRecordsByLeadingCount) {
  std::mt19937 random(99);
  std::vector<LargeRecord> records(3000);
  for (size_t i = 0; i < records.size(); ++i) {
    records[i].count = int64(random() % 500) - 100;
    std::memset(records[i].payload, int(records[i].count & 0xff), sizeof(records[i].payload));
    std::memcpy(records[i].payload, &i, sizeof(i));
  }
  auto before = [](const LargeRecord& a, const LargeRecord& b) { return a.count > b.count; };
  std::vector<LargeRecord> expected = records;
  std::stable_sort(expected.begin(), expected.end(), before);
  IntroSort(records.data(), int32(records.size()), before);
  std::vector<bool> seen(records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    ASSERT_EQ(records[i].count, expected[i].count) << i;
    // Each record arrives whole: its payload still matches its count and its origin is unique.
    size_t origin;
    std::memcpy(&origin, records[i].payload, sizeof(origin));
    ASSERT_LT(origin, records.size());
    ASSERT_FALSE(seen[origin]);
    seen[origin] = true;
    ASSERT_EQ(records[i].payload[407], uint8(records[i].count & 0xff));
  }
}

// Elements that own memory are exchanged by their bytes: nothing is copied or destroyed.
TEST(IntroSortTest, OwningElementsAreNeitherCopiedNorLost) {
  using internal::CountedElement;
  std::vector<CountedElement> elements;
  elements.reserve(500);
  std::mt19937 random(5);
  for (int i = 0; i < 500; ++i) elements.emplace_back(int32(random() % 100));
  const int live = CountedElement::live;
  auto before = [](const CountedElement& a, const CountedElement& b) {
    return *a.value < *b.value;
  };
  IntroSort(elements.data(), 500, before);
  EXPECT_EQ(CountedElement::live, live);
  EXPECT_TRUE(IsSorted(elements.data(), 500, before));
  HeapSort(elements.data(), 500,
           [](const CountedElement& a, const CountedElement& b) { return *a.value > *b.value; });
  EXPECT_EQ(CountedElement::live, live);
  EXPECT_TRUE(std::is_sorted(elements.begin(), elements.end(),
                             [](auto& a, auto& b) { return *a.value > *b.value; }));
}

TEST(HeapSortTest, AscendingResultIsAlsoAHeap) {
  std::vector<int32> values = MakeInput(Shape::kRandom, 32, 3);
  HeapSort(values.data(), 32, Ascending());
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  EXPECT_TRUE(IsHeap(values.data(), 32, Ascending()));
}

TEST(HeapifyTest, SmallestFirstForEachShape) {
  for (Shape shape :
       {Shape::kRandom, Shape::kSorted, Shape::kReversed, Shape::kAllEqual, Shape::kOrganPipe}) {
    for (int32 n : {0, 1, 2, 3, 6, 7, 100, 1001}) {
      std::vector<int32> values = MakeInput(shape, n, 11u + uint32(n));
      std::vector<int32> original = values;
      Heapify(values.data(), n, Ascending());
      EXPECT_TRUE(IsHeap(values.data(), n, Ascending())) << int(shape) << " " << n;
      // The standard library's heap is the other way round: a max-heap for a < b.
      EXPECT_TRUE(std::is_heap(values.begin(), values.end(), Descending()));
      if (n > 0) {
        EXPECT_EQ(values[0], *std::min_element(original.begin(), original.end()));
      }
      std::sort(values.begin(), values.end());
      std::sort(original.begin(), original.end());
      EXPECT_EQ(values, original);
    }
  }
}

TEST(SortChecksTest, IsSortedAndIsHeap) {
  const int32 sorted[] = {1, 2, 2, 5};
  const int32 unsorted[] = {1, 3, 2};
  const int32 heap[] = {1, 4, 2, 5, 4};
  const int32 notHeap[] = {3, 4, 2};
  EXPECT_TRUE(IsSorted(sorted, 0, Ascending()));
  EXPECT_TRUE(IsSorted(sorted, 1, Ascending()));
  EXPECT_TRUE(IsSorted(sorted, 4, Ascending()));
  EXPECT_FALSE(IsSorted(sorted, 4, Descending()));
  EXPECT_FALSE(IsSorted(unsorted, 3, Ascending()));
  EXPECT_TRUE(IsHeap(heap, 5, Ascending()));
  EXPECT_FALSE(IsHeap(heap, 5, Descending()));
  EXPECT_FALSE(IsHeap(notHeap, 3, Ascending()));
}

}  // namespace
}  // namespace keel
