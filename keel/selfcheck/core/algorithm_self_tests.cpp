// The algorithm self-test: copying and transforming arrays, binary and linear searches,
// sorting in four orders with the heap checks, and edit distances of texts and of arrays. The
// edit distances report their mismatches; every other failed check stops the program.
#include <cstring>
#include <new>

#include "keel/base/check.h"
#include "keel/base/random15.h"
#include "keel/containers/binary_search.h"
#include "keel/containers/edit_distance.h"
#include "keel/containers/growable_array.h"
#include "keel/containers/sorting.h"
#include "keel/selfcheck/core/core_self_test_case.h"
#include "keel/strings/compare_no_case.h"
#include "keel/strings/string_format.h"

namespace keel {
namespace {

// Scaling by a power of two adds no rounding of its own, so the transforms can be compared with ==
// and need no tolerance.
constexpr float kFactor = 0.5f;

// Every record below sets zero to 0 and no number is 0. A search for number 0 must therefore fail,
// which shows that the search reads the member it was given and not a neighbour.
struct NumberedText {
  WideString text;
  int32 number;
  int32 zero;
};

// number and flag select different elements in ArrayTransformIf, so a filter on one can't pass by
// matching the other.
struct FlaggedText {
  WideString text;
  int32 number;
  bool flag;
};

// The counts are compared first, so texts of different length never reach the character
// comparison.
bool SameTextNoCase(const WideString& a, const WideString& b) {
  return a.Count() == b.Count() && StringCompareNoCase(a.Chars(), b.Chars()) == 0;
}

// Holds the two input arrays that most helpers below read. Run is static and receives the base
// class, so it casts back to this type to reach them.
class AlgorithmsSelfTest final : public CoreSelfTest {
 public:
  AlgorithmsSelfTest()
      : CoreSelfTest(u"Algorithms", nullptr, "keel/selfcheck/core/algorithm_self_tests.cpp",
                     __LINE__, 0x100000f, &Run) {}

  // Holds 0 to 31 during a run. The helpers index it with the literal 32 and expect 64 elements
  // once both arrays are joined, so a change of size must be made there too.
  GrowableArray<int32> sequentialValues;
  GrowableArray<int32> randomValues;

 private:
  static bool Run(CoreSelfTest& base);
};

// Copies the first array, compares it as a block, then appends the second and checks both halves,
// the second at offset 32.
void ArrayCopy(AlgorithmsSelfTest& test) {
  GrowableArray<int32> v;
  for (int32 a : test.sequentialValues) v.Add(a);
  KEEL_CHECK(v.Count() == test.sequentialValues.Count());
  // This must follow the count check: the byte length comes from v, and a longer v would make
  // memcmp read past the source.
  KEEL_CHECK(std::memcmp(v.Data(), test.sequentialValues.Data(), sizeof(int32) * v.Count()) == 0);
  for (int32 b : test.randomValues) v.Add(b);
  KEEL_CHECK(v.Count() == 64);
  for (int32 i = 0; i < 32; ++i) {
    KEEL_CHECK(v[i] == test.sequentialValues[i]);
    KEEL_CHECK(v[32 + i] == test.randomValues[i]);
  }
}

void ArrayCopyIf(AlgorithmsSelfTest& test) {
  GrowableArray<int32> v;
  for (int32 a : test.sequentialValues) {
    if (a % 2 == 0) v.Add(a);
  }
  for (int32 b : test.randomValues) {
    if (b % 2 == 0) v.Add(b);
  }
  // checked walks v while the same filter runs over the sources again in the same order, so both
  // the choice and the order of elements are tested. The final count check then catches surplus
  // elements at the end of v.
  int32 checked = 0;
  for (const GrowableArray<int32>* source : {&test.sequentialValues, &test.randomValues}) {
    for (int32 x : *source) {
      if (x % 2 == 0) KEEL_CHECK(v[checked++] == x);
    }
  }
  KEEL_CHECK(v.Count() == checked);
}

void ArrayTransform(AlgorithmsSelfTest& test) {
  GrowableArray<float> f;
  for (int32 a : test.sequentialValues) f.Add(kFactor * static_cast<float>(a));
  KEEL_CHECK(f.Count() == 32);
  for (int32 i = 0; i < 32; ++i) KEEL_CHECK(f[i] == kFactor * static_cast<float>(test.sequentialValues[i]));
  for (int32 b : test.randomValues) f.Add(kFactor * static_cast<float>(b));
  KEEL_CHECK(f.Count() == 64);
  for (int32 i = 0; i < 32; ++i) {
    KEEL_CHECK(f[i] == kFactor * static_cast<float>(test.sequentialValues[i]));
    KEEL_CHECK(f[32 + i] == kFactor * static_cast<float>(test.randomValues[i]));
  }

  const WideString texts[] = {WideString(u"fives"), WideString(u"four"), WideString(u"tw"),
                              WideString(u"1"),     WideString(u"ten chars!"), WideString(u"four")};
  GrowableArray<int32> lengths;
  for (const WideString& text : texts) lengths.Add(text.Len());
  const int32 expectedLengths[] = {5, 4, 2, 1, 10, 4};
  // The count test comes first and short-circuits, so memcmp reads lengths only when it holds all
  // six values.
  KEEL_CHECK(lengths.Count() == 6 && std::memcmp(lengths.Data(), expectedLengths, sizeof(expectedLengths)) == 0);

  const NumberedText records[] = {{WideString(u"Alpha"), 31, 0}, {WideString(u"Bet"), 25, 0},
                                  {WideString(u"Charlie"), 19, 0}, {WideString(u"Delta"), 13, 0}};
  // The constructor takes a first pointer and a pointer one past the last element, so records + 4
  // matches the four records.
  const GrowableArray<NumberedText> r4(records, records + 4);
  GrowableArray<int32> numbers;
  for (const NumberedText& record : r4) numbers.Add(record.number);
  const int32 expectedNumbers[] = {31, 25, 19, 13};
  KEEL_CHECK(numbers.Count() == 4 && std::memcmp(numbers.Data(), expectedNumbers, sizeof(expectedNumbers)) == 0);

  FlaggedText* o5[] = {new FlaggedText{WideString(u"Oboe"), 61, false},
                       new FlaggedText{WideString(u"Oven"), 11, false},
                       new FlaggedText{WideString(u"Obsidian"), 34, false},
                       new FlaggedText{WideString(u"Orbit"), 54, false},
                       new FlaggedText{WideString(u"Octopus"), 87, false}};
  GrowableArray<WideString> copies;
  for (const FlaggedText* object : o5) copies.Add(object->text);
  KEEL_CHECK(copies.Count() == 5);
  for (int32 i = 0; i < 5; ++i) KEEL_CHECK(SameTextNoCase(copies[i], o5[i]->text));
  // The objects must outlive the loop above, which still reads each text through its pointer.
  for (FlaggedText* object : o5) delete object;
}

// Filters and transforms in one step. Each result is checked as soon as it is added, so checked is
// always the index of the newest element.
void ArrayTransformIf(AlgorithmsSelfTest& test) {
  GrowableArray<float> f;
  int32 checked = 0;
  for (const GrowableArray<int32>* source : {&test.sequentialValues, &test.randomValues}) {
    for (int32 x : *source) {
      // Comparing with 0 rather than 1 also skips negative odd values, since -3 % 2 is -1 in C++.
      if (x % 2 != 0) continue;
      f.Add(kFactor * static_cast<float>(x));
      KEEL_CHECK(f[checked++] == kFactor * static_cast<float>(x));
    }
  }
  FlaggedText* p5[] = {new FlaggedText{WideString(u"Pear"), 15, false},
                       new FlaggedText{WideString(u"Pumpkin"), 77, true},
                       new FlaggedText{WideString(u"Plums"), 29, false},
                       new FlaggedText{WideString(u"Parsnips"), 13, false},
                       new FlaggedText{WideString(u"Peas"), 65, true}};
  GrowableArray<WideString> flagged;
  GrowableArray<WideString> inRange;
  for (const FlaggedText* object : p5) {
    if (object->flag) flagged.Add(object->text);
    // Both ends are inclusive. 13 lies exactly on the lower end, so Pear (15) and Parsnips (13)
    // are chosen, while the flag chooses Pumpkin and Peas.
    if (object->number >= 13 && object->number <= 19) inRange.Add(object->text);
  }
  KEEL_CHECK(flagged.Count() == 2 && SameTextNoCase(flagged[0], p5[1]->text) &&
             SameTextNoCase(flagged[1], p5[4]->text));
  KEEL_CHECK(inRange.Count() == 2 && SameTextNoCase(inRange[0], p5[0]->text) &&
             SameTextNoCase(inRange[1], p5[3]->text));
  for (FlaggedText* object : p5) delete object;
}

// Has no ordering of its own, so the searches by key must read value through the function they are
// given.
struct Boxed {
  int32 value;
};

// Fixes the conventions of the searches on sorted input with duplicates. BinarySearch gives the
// first equal element or -1, the lower bound is the first element not less than the value, and the
// upper bound is the first one greater.
void BinarySearches() {
  const int32 t6[6] = {2, 4, 6, 6, 6, 8};
  // The count is 64 bits wide here and 32 bits wide in the second half, so the searches are called
  // with both.
  const int64 n6 = 6;
  KEEL_CHECK(BinarySearch(t6, n6, 6) == 2 && BinarySearch(t6, n6, 5) == -1 && BinarySearch(t6, n6, 4) == 1);
  // The value 5 is absent, yet its lower bound is 2, the place where it could be inserted with the
  // order kept.
  KEEL_CHECK(LowerBound(t6, n6, 6) == 2 && LowerBound(t6, n6, 5) == 2);
  // The sixes occupy 2 to 4, so their upper bound is 5. Nothing exceeds 8, so its upper bound is
  // the count, 6, which is not a valid index.
  KEEL_CHECK(UpperBound(t6, n6, 6) == 5 && UpperBound(t6, n6, 6) == 5 && UpperBound(t6, n6, 8) == 6);
  const Boxed b6[6] = {{2}, {4}, {6}, {6}, {6}, {8}};
  auto value = [](const Boxed& b) { return b.value; };
  auto before = [](int32 a, int32 b) { return a < b; };
  KEEL_CHECK(LowerBoundByKey(b6, n6, 6, value) == 2 && UpperBoundByKey(b6, n6, 6, value) == 5);
  KEEL_CHECK(LowerBoundBy(t6, n6, 6, before) == 2 && UpperBoundBy(t6, n6, 6, before) == 5);

  const int32 nine[9] = {2, 2, 4, 4, 6, 6, 6, 7, 8};
  const GrowableArray<int32> i9(nine, nine + 9);
  const int32* d = i9.Data();
  const int32 n = i9.Count();
  KEEL_CHECK(BinarySearch(d, n, 6) == 4 && BinarySearch(d, n, 5) == -1 && BinarySearch(d, n, 4) == 2);
  // Position 0 shows that the search can reach the very first element. 3 is absent and lands on
  // the first 4, at position 2.
  KEEL_CHECK(LowerBound(d, n, 2) == 0 && LowerBound(d, n, 3) == 2 && LowerBound(d, n, 6) == 4);
  KEEL_CHECK(UpperBound(d, n, 6) == 7);
  KEEL_CHECK(LowerBound(d, n, 5) == 4 && LowerBound(d, n, 6) == 4);
  KEEL_CHECK(UpperBound(d, n, 6) == 7 && UpperBound(d, n, 8) == 9);
  GrowableArray<Boxed> boxed;
  for (int32 x : i9) boxed.Add(Boxed{x});
  KEEL_CHECK(LowerBoundByKey(boxed.Data(), n, 6, value) == 4 && UpperBoundByKey(boxed.Data(), n, 6, value) == 7);
  KEEL_CHECK(LowerBoundBy(d, n, 6, before) == 4 && UpperBoundBy(d, n, 6, before) == 7);
}

// The first position holding value, or Index(-1); positions of the index type's width.
template <typename T, typename Index>
Index FindPosition(const T* elements, Index count, T value) {
  // count itself fits in Index, so i can reach it and end the loop without wrapping, even for a
  // uint8 count of 255.
  for (Index i = 0; i < count; ++i) {
    if (elements[i] == value) return i;
  }
  return static_cast<Index>(-1);
}

// Runs the linear searches over a plain array, over records by member and by condition, and over
// an array as long as an 8-bit index allows.
void ArrayFind() {
  const int32 t6[6] = {2, 4, 6, 6, 6, 8};
  KEEL_CHECK(FindPosition(t6, 6, 2) == 0 && FindPosition(t6, 6, 6) == 2 && FindPosition(t6, 6, 8) == 5);
  KEEL_CHECK(FindPosition(t6, 6, 0) == -1);

  const NumberedText records[] = {{WideString(u"Alpha"), 31, 0}, {WideString(u"Bet"), 25, 0},
                                  {WideString(u"Charlie"), 19, 0}, {WideString(u"Delta"), 13, 0}};
  const GrowableArray<NumberedText> r4(records, records + 4);
  KEEL_CHECK(r4.FindIndexByMember(31, &NumberedText::number) == 0);
  KEEL_CHECK(r4.FindIndexByMember(32, &NumberedText::number) == -1);
  const WideString fourth(u"DELTA");
  KEEL_CHECK(r4.FindIndexWhere([&](const NumberedText& r) { return SameTextNoCase(r.text, fourth); }) == 3);
  KEEL_CHECK(r4.FindIndexByMember(19, &NumberedText::number) == 2);
  KEEL_CHECK(r4.FindIndexWhere([](const NumberedText& r) { return r.number == 19; }) == 2);
  KEEL_CHECK(r4.FindIndexByMember(0, &NumberedText::number) == -1);
  KEEL_CHECK(r4.FindIndexWhere([](const NumberedText& r) { return r.number == 0; }) == -1);
  // The numbers fall from 31 to 13, so the first one below 25 is 19 at position 2. The conditions
  // after it give position 0, and none at all because 31 is not greater than itself.
  KEEL_CHECK(r4.FindIndexWhere([](const NumberedText& r) { return r.number < 25; }) == 2);
  KEEL_CHECK(r4.FindIndexWhere([](const NumberedText& r) { return r.number > 19; }) == 0);
  KEEL_CHECK(r4.FindIndexWhere([](const NumberedText& r) { return r.number > 31; }) == -1);

  // 255 elements, so that the 8-bit position of "absent" (255) is not a position.
  int8 bytes[255];
  // Values from 128 on become k - 256, so position 254 holds -2. The value -1 would need k = 255
  // and is therefore absent.
  for (int32 k = 0; k < 255; ++k) bytes[k] = static_cast<int8>(k);
  // The type of count sets the index type, so the positions below are computed and returned in 8
  // bits.
  const uint8 count = 255;
  KEEL_CHECK(FindPosition(bytes, count, int8{25}) == 25);
  KEEL_CHECK(FindPosition(bytes, count, int8{-2}) == 254);
  KEEL_CHECK(FindPosition(bytes, count, int8{-1}) == static_cast<uint8>(-1));
}

template <typename Before>
void SortAndCheck(const GrowableArray<int32>& source, Before before) {
  GrowableArray<int32> sorted = source;
  IntroSort(sorted.Data(), sorted.Count(), before);
  // Only a strictly wrong pair fails, so equal neighbours are accepted.
  for (int32 i = 1; i < sorted.Count(); ++i) KEEL_CHECK(!before(sorted[i], sorted[i - 1]));
  GrowableArray<int32> heap = source;
  Heapify(heap.Data(), heap.Count(), before);
  KEEL_CHECK(IsHeap(heap.Data(), heap.Count(), before));
  HeapSort(heap.Data(), heap.Count(), before);
  // The two results may differ when distinct values compare equal: 5 and 1005 tie in the orders by
  // x % 1000 and may come out either way round. A byte difference is therefore accepted if the
  // heap result is sorted.
  KEEL_CHECK(std::memcmp(heap.Data(), sorted.Data(), sizeof(int32) * sorted.Count()) == 0 ||
             IsSorted(heap.Data(), heap.Count(), before));
}

void SortAndHeap(AlgorithmsSelfTest& test) {
  const GrowableArray<int32>& b = test.randomValues;
  SortAndCheck(b, [](int32 x, int32 y) { return x < y; });
  SortAndCheck(b, [](int32 x, int32 y) { return x > y; });
  // The remainder lies between -999 and 999, so the cast to int16 loses nothing.
  SortAndCheck(b, [](int32 x, int32 y) { return static_cast<int16>(x % 1000) < static_cast<int16>(y % 1000); });
  SortAndCheck(b, [](int32 x, int32 y) { return static_cast<int16>(x % 1000) > static_cast<int16>(y % 1000); });
}

// Runs each row in the table, most pairs once with exact case and once ignoring it. "Abcd" and
// "axyd" differ in three places exactly, but in two once A and a count as equal.
void EditDistance(AlgorithmsSelfTest& test) {
  struct Row {
    const char16* a;
    const char16* b;
    int32 ignoreCase;
    int32 expected;
  };
  const char16* w0 = u"sunshine";
  const Row rows[] = {
      {u"", w0, 0, 8}, {u"", w0, 1, 8}, {w0, u"", 0, 8}, {w0, u"", 1, 8},
      {u"a", u"a", 0, 0}, {u"a", u"b", 0, 1},
      {w0, w0, 0, 0}, {w0, w0, 1, 0},
      {w0, u"Sunshine", 0, 1}, {w0, u"Sunshine", 1, 0},
      {u"Sunshine", w0, 0, 1}, {u"Sunshine", w0, 1, 0},
      {u"sUnshine", u"Sunshine", 0, 2}, {u"sUnshine", u"Sunshine", 1, 0},
      {u"SUnshine", w0, 0, 2}, {u"SUnshine", w0, 1, 0},
      {u"sUNSHINE", u"Sunshine", 0, 8}, {u"sUNSHINE", u"Sunshine", 1, 0},
      {w0, u"sunshines", 0, 1}, {w0, u"sunshines", 1, 1},
      {w0, u"sunshne", 0, 1}, {w0, u"sunshne", 1, 1},
      {u"sunshinx", w0, 0, 1}, {u"sunshinx", w0, 1, 1},
      {u"abcde", u"vwxyz", 0, 5}, {u"abcde", u"vwxyz", 1, 5},
      {u"12345", u"67890", 0, 5}, {u"12345", u"67890", 1, 5},
      {u"Abcd", u"axyd", 0, 3}, {u"Abcd", u"axyd", 1, 2},
      {u"Word", u"word", 0, 1}, {u"Word", u"word", 1, 0},
      {w0, u"sunshine123", 0, 3}, {w0, u"sunshine123", 1, 3},
      {w0, u"Sunshine123", 0, 4}, {w0, u"Sunshine123", 1, 3},
      {w0, u"SUnshine123", 0, 5}, {w0, u"SUnshine123", 1, 3},
  };
  for (const Row& row : rows) {
    WideString a(row.a);
    WideString b(row.b);
    // Case is ignored by lowering both copies before measuring. The row keeps its own spelling,
    // which the failure message prints.
    if (row.ignoreCase == 1) {
      a.ToLowerInPlace();
      b.ToLowerInPlace();
    }
    const int32 distance = WideString::LevenshteinDistance(a, b);
    if (distance != row.expected) {
      test.ReportFailure(StringFormat(u"Edit distance of \"%s\" and \"%s\" %s: %d, expected %d", row.a, row.b,
                                      row.ignoreCase == 1 ? u"ignoring case   " : u"with exact case ",
                                      distance, row.expected),
                         0);
    }
  }
}

// Measures the distance between integer arrays, always from 1, 2, 3, 4. One changed element costs
// 1, two appended elements cost 2, and an empty array costs 4, one for each element removed.
void ArrayEditDistance(AlgorithmsSelfTest& test) {
  const int32 c[] = {1, 2, 3, 4};
  const int32 changed[] = {1, 2, 9, 4};
  const int32 shorter[] = {1, 2, 3};
  const int32 longer[] = {1, 2, 3, 4, 5};
  const int32 longest[] = {1, 2, 3, 4, 5, 6};
  const GrowableArray<int32> cArray(c, c + 4);
  struct Row {
    // The two names serve only the failure message; the left side of the comparison is cArray in
    // every row.
    const char16* nameA;
    const char16* nameB;
    GrowableArray<int32> b;
    int32 expected;
  };
  const Row rows[] = {
      {u"C", u"C", GrowableArray<int32>(c, c + 4), 0},
      {u"C", u"C with one change", GrowableArray<int32>(changed, changed + 4), 1},
      {u"C", u"1, 2, 3", GrowableArray<int32>(shorter, shorter + 3), 1},
      {u"C", u"C, 5", GrowableArray<int32>(longer, longer + 5), 1},
      {u"C", u"C, 5, 6", GrowableArray<int32>(longest, longest + 6), 2},
      {u"C", u"nothing", GrowableArray<int32>(), 4},
  };
  for (const Row& row : rows) {
    const int32 distance = LevenshteinDistance(cArray, row.b);
    if (distance != row.expected) {
      test.ReportFailure(StringFormat(u"Edit distance of %s and %s: %d, expected %d", row.nameA, row.nameB,
                                      distance, row.expected),
                         0);
    }
  }
}

bool AlgorithmsSelfTest::Run(CoreSelfTest& base) {
  auto& test = static_cast<AlgorithmsSelfTest&>(base);
  // The arrays belong to a global object and keep their contents between runs. Without clearing, a
  // second run would add to the first and break the fixed counts of 32 and 64.
  test.sequentialValues.Clear();
  test.randomValues.Clear();
  for (int32 i = 0; i < 32; ++i) test.sequentialValues.Add(i);
  for (int32 i = 0; i < 32; ++i) test.randomValues.Add(Random15());
  ArrayCopy(test);
  ArrayCopyIf(test);
  ArrayTransform(test);
  ArrayTransformIf(test);
  BinarySearches();
  ArrayFind();
  SortAndHeap(test);
  EditDistance(test);
  ArrayEditDistance(test);
  // The result stays true even after a wrong edit distance, which is made known only through
  // ReportFailure.
  return true;
}

AlgorithmsSelfTest g_algorithms;

}  // namespace
}  // namespace keel
