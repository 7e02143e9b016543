/*
 * Drives the assertion operations on a live self-test and checks both their answers and the events
 * they leave behind. Failures provoked here are recorded in the subject's own results, so they do
 * not fail the surrounding gtest case. Since nothing clears those results within a test body,
 * counts add up and LastFailure must be read straight after the assertion it concerns.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "keel/selfcheck/self_test_testing.h"

namespace keel {
namespace {

class SelfTestAssertionsTest : public ::testing::Test {
 protected:
  // Declared before the subject, so it is built first and destroyed last. The subject registers
  // itself on construction and unregisters on destruction, and both happen within the guard's
  // lifetime.
  SelfTestRegistryFixtureGuard guard;
  ScriptedSelfTest test{u"AssertionsSubject"};

  // The message of the one failure the last assertion reported.
  WideString LastFailure() {
    // Without events the answer is an empty text, so a missing failure shows up as a text mismatch
    // and not as an index of -1.
    const int32 n = test.results.events.Count();
    return n > 0 ? test.results.events[n - 1].message : WideString();
  }
};

// Covers the split between the overloads: a WideString value on either side ignores case, while
// two plain texts need equal units and equal length.
TEST_F(SelfTestAssertionsTest, TextsCompareExactlyOnlyAsPlainTexts) {
  EXPECT_TRUE(test.ExpectEqual(u"strings", WideString(u"Hello"), WideString(u"hELLO")));
  EXPECT_TRUE(test.ExpectEqual(u"mixed", WideString(u"Hello"), u"HELLO"));
  EXPECT_TRUE(test.ExpectEqual(WideString(u"mixed"), u"hello", WideString(u"HELLO")));
  EXPECT_EQ(test.results.errorCount, 0);
  EXPECT_FALSE(test.ExpectEqual(u"plain", u"Hello", u"hELLO"));
  EXPECT_FALSE(test.ExpectEqual(WideString(u"plain"), u"a", u"ab"));
  // Both plain comparisons added an error, and the matching ones before them added none.
  EXPECT_EQ(test.results.errorCount, 2);
  // Description, expected, actual.
  EXPECT_TRUE(WideString::Equals(LastFailure(), WideString(u"plain: expected \"ab\", got \"a\""), false));
}

TEST_F(SelfTestAssertionsTest, NumbersWithTolerancesFailOnlyAboveIt) {
  struct Case {
    double actual;
    double expected;
    double tolerance;
    bool passes;
  };
  // The boundary rows use 0.5 and 0.25, which binary floating point holds exactly, so the float
  // and double runs agree. The last row shows that equality is decided before the NaN tolerance is
  // looked at.
  const Case cases[] = {
      {1.0, 1.5, 0.5, true}, {1.0, 1.5, 0.25, false}, {2.0, 2.0, 0.0, true},
      {-1.0, 1.0, 1.999, false},
      // Not a number matches only itself, whatever the tolerance; equal infinities match.
      {std::nan(""), 1.0, 0.0, false}, {1.0, std::nan(""), 1e30, false},
      {std::nan(""), std::nan(""), 0.0, true}, {INFINITY, INFINITY, 0.0, true},
      {INFINITY, -INFINITY, 1e30, false}, {1.0, 1.0, std::nan(""), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(test.ExpectEqual(u"float", static_cast<float>(c.actual), static_cast<float>(c.expected),
                               static_cast<float>(c.tolerance)),
              c.passes);
    EXPECT_EQ(test.ExpectEqual(u"double", c.actual, c.expected, c.tolerance), c.passes);
  }
  // Repeats one failing row outside the loop so that its event is the newest when the text is
  // checked.
  test.ExpectEqual(u"float", 1.0f, 1.5f, 0.25f);
  EXPECT_TRUE(WideString::Equals(LastFailure(), WideString(u"float: expected 1.5, got 1 (tolerance 0.25)"), false));
  EXPECT_FALSE(test.ExpectEqual(u"int", 3, 4));
  EXPECT_TRUE(WideString::Equals(LastFailure(), WideString(u"int: expected 4, got 3"), false));
  // The low 32 bits of this value are all zero, so a comparison cut to 32 bits would wrongly find
  // it equal to 0.
  EXPECT_FALSE(test.ExpectEqual(u"int64", int64{1} << 40, int64{0}));
  EXPECT_TRUE(test.ExpectEqual(u"pointer", static_cast<const void*>(&test), static_cast<const void*>(&test)));
  EXPECT_TRUE(test.ExpectNull(u"null", nullptr));
  EXPECT_FALSE(test.ExpectNull(u"null", &test));
  EXPECT_TRUE(test.ExpectTrue(WideString(u"t"), true));
  EXPECT_FALSE(test.ExpectFalse(u"f", true));
}

TEST_F(SelfTestAssertionsTest, CompoundValues) {
  // The initialiser starts with blue, while the message starts with red; unequal channel values
  // reveal any mix-up between the two orders.
  const PackedColor a{30, 20, 10, 255};  // b, g, r, a
  const PackedColor b{30, 20, 10, 128};
  EXPECT_TRUE(test.ExpectEqual(u"colour", a, a));
  EXPECT_FALSE(test.ExpectEqual(u"colour", a, b));
  EXPECT_TRUE(WideString::Equals(
      LastFailure(),
      WideString(u"colour: expected \"(R=10, G=20, B=30, A=128)\", got \"(R=10, G=20, B=30, A=255)\""),
      false));

  // The z components are exactly 0.5 apart, so this passes only because the bound is inclusive.
  EXPECT_TRUE(test.ExpectEqual(u"vector", Vector3f{1, 2, 3}, Vector3f{1, 2, 3.5f}, 0.5f));
  EXPECT_FALSE(test.ExpectEqual(u"vector", Vector3f{1, 2, 3}, Vector3f{1, 2.25f, 3}, 0.2f));
  const float nan = std::nanf("");
  // A NaN on just one side fails however wide the tolerance is, whichever side holds it.
  EXPECT_FALSE(test.ExpectEqual(u"vector", Vector3f{1, nan, 3}, Vector3f{1, 2, 3}, 10.0f));
  EXPECT_FALSE(test.ExpectEqual(u"vector", Vector3f{1, 2, 3}, Vector3f{nan, 2, 3}, 10.0f));
  EXPECT_TRUE(test.ExpectEqual(u"vector", Vector3f{nan, 2, 3}, Vector3f{nan, 2, 3}, 0.0f));

  struct AngleCase {
    AngleTriple actual;
    AngleTriple expected;
    float tolerance;
    bool passes;
  };
  // In the half-turn row the distance is exactly 180, just above the tolerance of 179. The NaN and
  // infinity rows use 180, which accepts finite angles however far apart, so only the special
  // values can make them fail.
  const AngleCase angles[] = {
      {{0, 90, 180}, {360, 450, -180}, 0.0f, true},  // whole turns apart
      {{359, 0, 0}, {1, 0, 0}, 2.0f, true},           // across the wrap
      {{359, 0, 0}, {1, 0, 0}, 1.5f, false},
      {{0, 0, 10}, {0, 0, 190}, 179.0f, false},       // half a turn
      {{0, 0, 0}, {720, -1080, 0}, 0.0f, true},
      {{0, std::nanf(""), 0}, {0, 0, 0}, 180.0f, false},
      {{0, 0, 0}, {0, 0, std::nanf("")}, 180.0f, false},
      {{std::nanf(""), 0, 0}, {std::nanf(""), 0, 0}, 0.0f, true},
      {{INFINITY, 0, 0}, {0, 0, 0}, 180.0f, false},
  };
  for (const AngleCase& c : angles) {
    EXPECT_EQ(test.ExpectEqual(u"angles", c.actual, c.expected, c.tolerance), c.passes)
        << c.actual.pitch << " " << c.expected.pitch;
  }
}

}  // namespace
}  // namespace keel
