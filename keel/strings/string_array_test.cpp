/*
 * Exercises the string array helpers on small arrays whose results can be worked out by hand, and
 * sorting also on a few hundred generated strings against std::sort. Make builds an array from
 * literals and Texts copies one out, so that whole contents and order can be compared at once.
 * Empty strings appear in two forms, one with no units stored and one with only a terminator, and
 * the helpers must treat both alike. Checked errors are turned into exceptions by a
 * ScopedCheckThrows, which has to be alive before the failing call.
 */
#include "keel/strings/string_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "keel/base/check_testing.h"
#include "keel/strings/string_key_rules.h"

namespace keel {
namespace {

std::vector<std::u16string> Texts(const StringArray& array) {
  std::vector<std::u16string> out;
  // Built from pointer and length, so a zero unit inside a string would show up in the comparison
  // and not cut it short.
  for (const WideString& s : array) out.emplace_back(s.Chars(), size_t(s.Len()));
  return out;
}

StringArray Make(std::initializer_list<const char16*> texts) {
  StringArray array;
  for (const char16* t : texts) array.Add(WideString(t));
  return array;
}

TEST(StringArrayTest, LookupsIgnoreCaseAndTreatBothEmptyFormsAsEqual) {
  StringArray array = Make({u"one", u"abc", u"Two"});
  EXPECT_EQ(StringArrayIndexOfNoCase(array, WideString(u"ABC")), 1);
  EXPECT_EQ(StringArrayIndexOfNoCase(array, WideString(u"two")), 2);
  // A prefix of "Two" is no match: the whole string has to be equal.
  EXPECT_EQ(StringArrayIndexOfNoCase(array, WideString(u"tw")), -1);
  EXPECT_TRUE(StringArrayContainsNoCase(array, WideString(u"ABC")));
  EXPECT_FALSE(StringArrayContainsNoCase(array, WideString(u"abcd")));
  array.Add(WideString());
  // The array holds the form without units and the question uses the form with a terminator.
  EXPECT_TRUE(StringArrayContainsNoCase(array, WideString(0, u' ')));
  EXPECT_EQ(StringArrayIndexOfNoCase(StringArray(), WideString(u"x")), -1);
}

TEST(StringArrayTest, RemoveEmptyDropsBothEmptyFormsAndKeepsTheOrder) {
  StringArray array;
  array.Add(WideString());
  array.Add(WideString(u"a"));
  array.Add(WideString(0, u'x'));  // count 1: only the terminator
  array.Add(WideString(u" "));
  array.Add(WideString());
  array.Add(WideString(u"b"));
  // The result is the number left, not the number removed; with six strings and three empty ones
  // both happen to be 3. The single space counts as text and stays.
  EXPECT_EQ(StringArrayRemoveEmpty(&array), 3);
  ASSERT_EQ(array.Count(), 3);
  EXPECT_EQ(std::u16string(array[0].Chars()), u"a");
  EXPECT_EQ(std::u16string(array[1].Chars()), u" ");
  EXPECT_EQ(std::u16string(array[2].Chars()), u"b");
  ScopedCheckThrows throws;
  EXPECT_THROW(StringArrayRemoveEmpty(nullptr), CheckFailedError);
}

TEST(StringArrayTest, FindUnitsComparesALengthOfUnitsExactly) {
  StringArray array = Make({u"count", u"Name", u"name", u"names"});
  array.Add(WideString());  // count 0
  array.Add(WideString(u""));
  // The units asked for are not followed by a zero: length 4 means "name" although the text runs
  // on, and length 3 means "nam", which no element equals.
  const char16* text = u"names and more";
  EXPECT_EQ(StringArrayFindUnits(array, text, 4), &array[2]);  // "name", not "Name"
  EXPECT_EQ(StringArrayFindUnits(array, text, 5), &array[3]);
  EXPECT_EQ(StringArrayFindUnits(array, text, 3), nullptr);
  EXPECT_EQ(StringArrayFindUnits(array, u"Name", 4), &array[1]);
  EXPECT_EQ(StringArrayFindUnits(array, u"NAME", 4), nullptr);
  // Elements 4 and 5 are both empty, and the earlier one is the answer.
  EXPECT_EQ(StringArrayFindUnits(array, u"", 0), &array[4]);  // the first empty element
  EXPECT_EQ(StringArrayFindUnits(StringArray(), u"x", 1), nullptr);
}

TEST(StringArrayTest, IntroSortStringsOrdersWithoutCase) {
  StringArray letters = Make({u"b", u"A", u"a"});
  IntroSortStrings(letters.Data(), letters.Count());
  // "A" and "a" compare as equal and may come in either order, so the first two are checked
  // ignoring case; only the place of "b" is fixed.
  EXPECT_TRUE(WideString::Equals(letters[0], WideString(u"a"), true));
  EXPECT_TRUE(WideString::Equals(letters[1], WideString(u"a"), true));
  EXPECT_EQ(Texts(letters)[2], u"b");

  // Many strings, the empty forms among them, against the same order in std::sort.
  StringArray many;
  many.Add(WideString());
  std::vector<std::u16string> expected = {u""};
  for (int32 i = 0; i < 300; ++i) {
    std::u16string text;
    // Writes v in base 5, lowest digit first, as letters from a to e, upper case when v is even at
    // that step. For i = 1, v is 919 and the text "edBcb"; for i = 0, v is 0 and the text is
    // empty.
    for (int32 v = (i * 7919) % 1000; v > 0; v /= 5) text += static_cast<char16_t>((v % 2 ? u'a' : u'A') + v % 5);
    many.Add(WideString(text.c_str()));
    expected.push_back(text);
  }
  const char16* firstBlock = many[1].Chars();
  IntroSortStrings(many.Data(), many.Count());
  // Folds ASCII letters only, which is enough for the letters generated above.
  auto upper = [](std::u16string t) {
    for (char16_t& c : t) c = (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    return t;
  };
  std::sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) { return upper(a) < upper(b); });
  const std::vector<std::u16string> sorted = Texts(many);
  ASSERT_EQ(sorted.size(), expected.size());
  // Compared after folding, because the order among strings equal without case is not promised.
  for (size_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(upper(sorted[i]), upper(expected[i])) << i;
  bool blockKept = false;
  for (const WideString& s : many) blockKept = blockKept || s.Chars() == firstBlock;
  EXPECT_TRUE(blockKept);  // moved, not copied
  // A count of 0 is allowed and sorts nothing.
  IntroSortStrings(many.Data(), 0);
}

TEST(StringArrayTest, AddUniqueReturnsTheExistingIndexOrAppends) {
  StringArray array = Make({u"alpha", u"beta"});
  EXPECT_EQ(StringArrayAddUniqueNoCase(array, WideString(u"BETA")), 1);
  EXPECT_EQ(StringArrayAddUniqueNoCase(array, WideString(u"gamma")), 2);
  EXPECT_EQ(Texts(array), (std::vector<std::u16string>{u"alpha", u"beta", u"gamma"}));
  ScopedCheckThrows checks;
  // The text is already in the array, yet the call must fail: the check is on where the argument
  // lives.
  EXPECT_THROW(StringArrayAddUniqueNoCase(array, array[0]), CheckFailedError);
}

TEST(StringArrayTest, RemoveKeepsTheOrderOfTheRestAndTheBlock) {
  // The matches stand at 0, 2, 3, 6 and 8: at the front, side by side, alone and at the end. The
  // runs kept between them are one, two and one elements long.
  StringArray array = Make({u"x", u"a", u"X", u"X", u"b", u"c", u"x", u"d", u"x"});
  const WideString* block = array.Data();
  const WideString match(u"x");
  EXPECT_EQ(StringArrayRemoveNoCase(array, &match), 5);
  EXPECT_EQ(Texts(array), (std::vector<std::u16string>{u"a", u"b", u"c", u"d"}));
  EXPECT_EQ(array.Data(), block);
  EXPECT_EQ(StringArrayRemoveNoCase(array, &match), 0);
  EXPECT_EQ(Texts(array), (std::vector<std::u16string>{u"a", u"b", u"c", u"d"}));
  ScopedCheckThrows checks;
  // Passing an element must fail before anything is removed.
  EXPECT_THROW(StringArrayRemoveNoCase(array, &array[1]), CheckFailedError);
}

TEST(StringArrayTest, CopyAndMoveAssignmentOwnEveryElement) {
  StringArray source = Make({u"first", u"second"});
  // The target starts with an element of its own, so the assignment has to replace contents and
  // not just fill an empty array.
  StringArray copy = Make({u"old"});
  copy = source;
  // Changing the source after the copy would show in the copy if the two shared a string's block.
  source[0].AppendUnits(u"!", 1);
  EXPECT_EQ(Texts(copy), (std::vector<std::u16string>{u"first", u"second"}));
  StringArray moved;
  moved = std::move(copy);
  EXPECT_EQ(copy.Count(), 0);
  EXPECT_EQ(Texts(moved), (std::vector<std::u16string>{u"first", u"second"}));
}

TEST(StringArrayTest, OptionalSetsAreEqualWhenAbsenceAndEmptinessOrTheirStringsAgree) {
  using Set = HashSet<WideString, WideStringNoCaseRules>;
  Set empty;
  Set emptied;
  emptied.Add(WideString(u"gone"));
  emptied.Remove(WideString(u"gone"));  // a free slot, no live element
  Set ab;
  ab.Add(WideString(u"Alpha"));
  ab.Add(WideString(u"beta"));
  // The same strings as in ab, added in the other order and in other case, which the key rules
  // treat as equal.
  Set ba;
  ba.Add(WideString(u"BETA"));
  ba.Add(WideString(u"alpha"));
  Set ac;
  ac.Add(WideString(u"alpha"));
  ac.Add(WideString(u"gamma"));
  Set a;
  a.Add(WideString(u"alpha"));
  struct Case {
    const Set* left;
    const Set* right;
    bool equal;
  };
  // ab and ac have the same count and differ in one string, so only the look-up of each string
  // tells them apart; ab and a already differ in count.
  for (const Case& c : {Case{nullptr, nullptr, true}, Case{nullptr, &empty, true},
                        Case{&emptied, nullptr, true}, Case{nullptr, &a, false},
                        Case{&a, nullptr, false}, Case{&ab, &ba, true}, Case{&ab, &ac, false},
                        Case{&ab, &a, false}, Case{&empty, &emptied, true}}) {
    EXPECT_EQ(OptionalSetEquals(c.left, c.right), c.equal);
    // Asked the other way round as well, since the look-up walks the left set only.
    EXPECT_EQ(OptionalSetEquals(c.right, c.left), c.equal);
  }
}

}  // namespace
}  // namespace keel
