/*
 * Exercises interned names from text to comparison. A text enters through FromText, FromNarrowText
 * or TryFromUnits, a trailing number is split off by rule, and what is left is looked up or added,
 * giving a value with an identifier, an entry and a number. The tests settle which of these three
 * take part in equality, in the hash and in the order. FromText is static and added names stay
 * findable, so the tests share that state: a text such as NeverAddedName must not be added
 * anywhere else in the process.
 */
#include "keel/base/name_value.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "keel/base/check_testing.h"
#include "keel/strings/wide_string.h"

namespace keel {
namespace {

// The length is passed along so that a comparison covers all Len() units instead of ending at the
// first zero unit.
std::u16string Text(const WideString& s) { return std::u16string(s.Chars(), s.Len()); }

TEST(NameValueTest, EachSpellingIsInternedOnceAndNamesCompareWithoutCase) {
  const NameValue a = NameValue::FromText(u"InternedOnceDoor");
  const NameValue b = NameValue::FromText(u"InternedOnceDoor");
  EXPECT_EQ(a.entry, b.entry);
  EXPECT_EQ(a, b);
  EXPECT_NE(a.id, 0u);

  // Equality and the hash ignore case while the entry does not, so comparing entries is stricter
  // than comparing names.
  const NameValue upper = NameValue::FromText(u"INTERNEDONCEDOOR");
  EXPECT_EQ(upper, a);
  EXPECT_EQ(upper.Hash(), a.Hash());
  EXPECT_NE(upper.entry, a.entry);  // each spelling keeps its own text
  EXPECT_EQ(std::u16string(upper.BaseText()), u"INTERNEDONCEDOOR");
  EXPECT_EQ(std::u16string(a.BaseText()), u"InternedOnceDoor");

  EXPECT_NE(NameValue::FromText(u"InternedOnceDoors"), a);
  EXPECT_NE(NameValue::FromText(u"Intérnedoncedoor"), a);  // only ASCII folds
}

TEST(NameValueTest, TrailingNumbersAreSplitOffByTheirRule) {
  struct Case {
    const char16* text;
    const char16* base;
    int32 number;
  };
  // The number field holds the suffix plus one, which leaves 0 to mean that there is no suffix:
  // Door_0 gives 1 and Door gives 0. The largest suffix that splits is therefore 2147483646,
  // stored as 2147483647; one more would not fit an int32, so that text stays whole.
  const Case cases[] = {
      {u"Door_3", u"Door", 4},
      {u"Door_0", u"Door", 1},
      {u"Door", u"Door", 0},
      {u"Door_03", u"Door_03", 0},  // a leading zero is part of the text
      {u"Door_", u"Door_", 0},
      {u"_5", u"_5", 0},            // nothing would be left of the name
      {u"Door5", u"Door5", 0},
      {u"Door_2147483646", u"Door", 2147483647},
      {u"Door_2147483647", u"Door_2147483647", 0},
      {u"Door_12345678901", u"Door_12345678901", 0},
      {u"A_B_7", u"A_B", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16>::length(c.text)));
    const NameValue name = NameValue::FromText(c.text);
    EXPECT_EQ(std::u16string(name.BaseText()), c.base);
    EXPECT_EQ(name.number, c.number);
    EXPECT_EQ(Text(name.ToString()), c.text);  // the text comes back as it was given
  }
  // Door and Door_0 differ only in their number, 0 against 1, so equality has to look at the
  // number as well as the identifier.
  EXPECT_NE(NameValue::FromText(u"Door"), NameValue::FromText(u"Door_0"));
  EXPECT_EQ(NameValue::FromText(u"door_3"), NameValue::FromText(u"Door_3"));
  EXPECT_EQ(NameValue::FromText(u"Door_3").id, NameValue::FromText(u"Door").id);
}

TEST(NameValueTest, EmptyTextsNoneAndTheZeroValueAreTheEmptyName) {
  EXPECT_TRUE(NameValue().IsNone());
  EXPECT_TRUE(NameValue::FromText(nullptr).IsNone());
  EXPECT_TRUE(NameValue::FromText(u"").IsNone());
  EXPECT_TRUE(NameValue::FromText(u"None").IsNone());
  EXPECT_TRUE(NameValue::FromText(u"nOnE").IsNone());
  EXPECT_TRUE(NameValue::FromNarrowText("").IsNone());
  EXPECT_EQ(Text(NameValue().ToString()), u"None");
  // None_2 splits into the base None, which has identifier 0, and the number 3. Identifier 0 alone
  // does not make a name empty; the number must be 0 too.
  EXPECT_FALSE(NameValue::FromText(u"None_2").IsNone());
  EXPECT_EQ(NameValue::FromText(u"None_2").id, 0u);
}

TEST(NameValueTest, PredefinedNamesHaveFixedIndicesAndIncreasingIdentifiers) {
  EXPECT_TRUE(NameValue::FromPredefined(0).IsNone());
  const uint32 two = NameValue::FromPredefined(2).id;
  const uint32 four = NameValue::FromPredefined(4).id;
  const uint32 six = NameValue::FromPredefined(6).id;
  EXPECT_LT(0u, two);
  EXPECT_LT(two, four);
  EXPECT_LT(four, six);
  // The first argument is an identifier and the second an index. They are different scales, which
  // is why the identifiers are taken from FromPredefined above.
  EXPECT_TRUE(NameValue::IsPredefined(0, 0));
  EXPECT_TRUE(NameValue::IsPredefined(four, 4));
  EXPECT_FALSE(NameValue::IsPredefined(four, 6));

  EXPECT_EQ(NameValue::FromText(u"zlib"), NameValue::FromPredefined(257));
  EXPECT_EQ(NameValue::FromNarrowText("Gzip"), NameValue::FromPredefined(258));
  EXPECT_EQ(NameValue::FromText(u"LZ4"), NameValue::FromPredefined(259));
  EXPECT_EQ(NameValue::FromPredefined(259).number, 0);

  ScopedCheckThrows throws;
  // Index 1 fails although 0 and 2 are valid, so the indices have gaps and a range check alone
  // would not do.
  EXPECT_THROW(NameValue::FromPredefined(1), CheckFailedError);
  EXPECT_THROW(NameValue::FromPredefined(-1), CheckFailedError);
  EXPECT_THROW(NameValue::FromPredefined(100000), CheckFailedError);
}

TEST(NameValueTest, NarrowTextFindModeAndTheLengthLimit) {
  EXPECT_EQ(NameValue::FromNarrowText("NarrowName_9"), NameValue::FromText(u"NarrowName_9"));
  // The two bytes after "caf" are one accented letter in UTF-8, but each byte outside ASCII turns
  // into its own question mark.
  EXPECT_EQ(std::u16string(NameValue::FromNarrowText("caf\xc3\xa9").BaseText()), u"caf??");

  // Find mode adds nothing, so an unknown text yields the empty name.
  EXPECT_TRUE(NameValue::FromText(u"NeverAddedName", NameMode::kFind).IsNone());
  const NameValue added = NameValue::FromText(u"FoundLater");
  // Only the base text has to be known: FOUNDLATER_2 was never added, yet it finds FoundLater
  // without regard to case and carries the number 2 + 1 = 3.
  EXPECT_EQ(NameValue::FromText(u"FOUNDLATER_2", NameMode::kFind).id, added.id);
  EXPECT_EQ(NameValue::FromText(u"FOUNDLATER_2", NameMode::kFind).number, 3);

  const std::u16string longest(NameValue::kMaxTextUnits - 1, u'x');
  EXPECT_EQ(std::u16string(NameValue::FromText(longest.c_str()).BaseText()), longest);
  // The limit applies to the base text after the split, so a base of the greatest length may still
  // have eleven more units of suffix.
  const std::u16string withNumber = longest + u"_1234567890";
  EXPECT_EQ(NameValue::FromText(withNumber.c_str()).number, 1234567891);

  const std::u16string tooLong(NameValue::kMaxTextUnits, u'x');
  // Starts as a known name, so that a failed TryFromUnits that wrote to its output would show.
  NameValue kept = added;
  EXPECT_FALSE(NameValue::TryFromUnits(tooLong.c_str(), NameValue::kMaxTextUnits,
                                       NameMode::kAdd, &kept));
  EXPECT_EQ(kept, added);
  ScopedCheckThrows throws;
  EXPECT_THROW(NameValue::FromText(tooLong.c_str()), CheckFailedError);
  const std::string narrowTooLong(5000, 'y');
  EXPECT_THROW(NameValue::FromNarrowText(narrowTooLong.c_str()), CheckFailedError);
}

TEST(NameValueTest, CompareOrderIsATotalOrderThatAgreesWithEquality) {
  const NameValue names[] = {NameValue(), NameValue::FromText(u"OrderA"),
                             NameValue::FromText(u"OrderA_1"), NameValue::FromText(u"ORDERA"),
                             NameValue::FromText(u"OrderB"), NameValue::FromText(u"OrderB_0")};
  // Each pair is taken in both orders and each name with itself. OrderA and ORDERA must compare as
  // 0, while OrderA and OrderA_1 must not.
  for (const NameValue& a : names) {
    for (const NameValue& b : names) {
      const int32 ab = NameValue::CompareOrder(&a, &b);
      EXPECT_EQ(ab == 0, a == b);
      EXPECT_EQ(ab < 0, NameValue::CompareOrder(&b, &a) > 0);
    }
  }
  const NameValue none, door = NameValue::FromText(u"OrderA");
  EXPECT_LT(NameValue::CompareOrder(&none, &door), 0);  // identifier 0 orders first
}

TEST(NameValueTest, ThreadsMakingTheSameNamesAgree) {
  constexpr int kThreads = 8;
  constexpr int kNames = 2000;
  // All slots exist before the first thread starts and each thread writes only to its own row, so
  // the test needs no lock of its own.
  std::vector<std::vector<NameValue>> made(kThreads, std::vector<NameValue>(kNames));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &made] {
      for (int i = 0; i < kNames; ++i) {
        // 7 and 2000 share no factor, so every k comes up exactly once and each slot is filled.
        // Thread 0 starts 0, 7, 14 and thread 1 starts 13, 20, 27.
        const int k = (i * 7 + t * 13) % kNames;  // each thread in its own order
        const std::string digits = std::to_string(k);
        const std::u16string text =
            u"Threaded" + std::u16string(digits.begin(), digits.end()) + u"Name";
        made[t][k] = NameValue::FromText(text.c_str());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 1; t < kThreads; ++t) {
    for (int k = 0; k < kNames; ++k) {
      ASSERT_EQ(made[t][k], made[0][k]);
      // Every thread used the same spelling, so even the entries must be the same, not just the
      // names.
      ASSERT_EQ(made[t][k].entry, made[0][k].entry);
    }
  }
}

}  // namespace
}  // namespace keel
