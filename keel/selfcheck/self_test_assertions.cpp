// The assertion operations of SelfTestCase. Each one that fails reports with stack depth 1, so
// the event names the test code that called the assertion; they are kept out of line for that.
#include <cmath>

#include "keel/math/vector_constants.h"
#include "keel/selfcheck/self_test_case.h"
#include "keel/strings/compare_no_case.h"
#include "keel/strings/string_format.h"

namespace keel {
namespace {

// Compares two zero-terminated texts unit by unit, case included. The mismatch test comes before
// the end test, so a text that is a prefix of the other fails at its own terminator and neither is
// read past its end: "a" against "ab" stops at index 1, where 0 meets b. Both pointers must be
// non-null, which callers ensure with TextOf.
bool UnitsEqual(const char16* a, const char16* b) {
  for (;; ++a, ++b) {
    if (*a != *b) return false;
    if (*a == 0) return true;
  }
}

// Maps null to the empty text, so a null pointer can be compared and printed. A null text
// therefore equals an empty one and shows as "" in a failure message.
const char16* TextOf(const char16* text) { return text != nullptr ? text : u""; }

// Prints red first whatever order the struct holds the channels in; the casts give %d the int32 it
// expects.
WideString ColorText(PackedColor color) {
  return StringFormat(u"(R=%d, G=%d, B=%d, A=%d)", static_cast<int32>(color.r),
                      static_cast<int32>(color.g), static_cast<int32>(color.b),
                      static_cast<int32>(color.a));
}

WideString VectorText(const Vector3f& v) {
  return StringFormat(u"(X=%g, Y=%g, Z=%g)", static_cast<double>(v.x), static_cast<double>(v.y),
                      static_cast<double>(v.z));
}

WideString AnglesText(const AngleTriple& a) {
  return StringFormat(u"(P=%g, Y=%g, R=%g degrees)", static_cast<double>(a.pitch),
                      static_cast<double>(a.yaw), static_cast<double>(a.roll));
}

// Not a number matches only not a number; equal values (infinities too) always match.
bool Differs(double expected, double actual, double tolerance) {
  // One NaN differs, two match. This has to come first: later comparisons with NaN are false, so
  // two NaNs would end up as different.
  if (std::isnan(expected) || std::isnan(actual)) return std::isnan(expected) != std::isnan(actual);
  // Equal infinities must leave here, because their difference is NaN and would fail the tolerance
  // test. Equal values also match under a NaN tolerance this way.
  if (expected == actual) return false;
  // The bound is inclusive: 1 against 1.5 passes with tolerance 0.5 and fails with 0.25. The
  // negated <= makes unequal values differ when the tolerance is NaN, which a plain > would not.
  return !(std::fabs(expected - actual) <= tolerance);
}

// Compares two angles in degrees by the shorter way round the circle, so whole turns do not count.
// Expected 1 and actual 359 give -358, which becomes 2 after adding a turn; that passes a
// tolerance of 2 and fails 1.5.
bool AngleDiffers(float expected, float actual, float tolerance) {
  // fmod of an infinity is NaN, so angles that are not finite cannot be reduced and take the plain
  // comparison, where two NaNs or two equal infinities still match.
  if (std::isnan(expected) || std::isnan(actual) || std::isinf(expected) || std::isinf(actual)) {
    return Differs(expected, actual, tolerance);
  }
  // The turns come from the math code's shared angle constants, so both agree on them.
  const float fullTurn = Vector360.Lane(0);
  const float halfTurn = Vector180.Lane(0);
  // fmod keeps the sign of the difference, so d lies strictly between -360 and 360. If the
  // subtraction overflows to infinity, d becomes NaN, passes the steps below unchanged and counts
  // as differing.
  float d = std::fmod(expected - actual, fullTurn);
  if (d < -fullTurn) d = -fullTurn;
  if (d > fullTurn) d = fullTurn;
  if (d < 0) d += fullTurn;
  // Turns the long way round into the short one: 358 becomes -2. Exactly half a turn stays 180,
  // the largest distance two angles can have.
  if (d > halfTurn) d -= fullTurn;
  return !(std::fabs(d) <= tolerance);
}

}  // namespace

// Two plain pointers are compared with case. As in the other assertions, the answer is false even
// when ReportFailure absorbs the message as an expected error, so it tells about the values and
// not about whether an event was added.
[[gnu::noinline]] bool SelfTestCase::ExpectEqual(const char16* what, const char16* actual,
                                                 const char16* expected) {
  if (UnitsEqual(TextOf(actual), TextOf(expected))) return true;
  ReportFailure(StringFormat(u"%s: expected \"%s\", got \"%s\"", TextOf(what), TextOf(expected),
                             TextOf(actual)),
                1);
  return false;
}

// Ignores case, unlike the overload for two plain pointers: Hello equals hELLO here. The message
// still shows both texts as they were given.
[[gnu::noinline]] bool SelfTestCase::ExpectEqual(const char16* what, const WideString& actual,
                                                 const WideString& expected) {
  if (StringCompareNoCase(actual.Chars(), expected.Chars()) == 0) return true;
  ReportFailure(StringFormat(u"%s: expected \"%s\", got \"%s\"", TextOf(what), expected, actual), 1);
  return false;
}

// One WideString among the two values is enough to select the comparison without case, because the
// plain text is wrapped before the call is passed on.
bool SelfTestCase::ExpectEqual(const char16* what, const WideString& actual,
                               const char16* expected) {
  return ExpectEqual(what, actual, WideString(expected));
}
bool SelfTestCase::ExpectEqual(const char16* what, const char16* actual,
                               const WideString& expected) {
  return ExpectEqual(what, WideString(actual), expected);
}
// Only the description is a WideString here. Both values stay plain pointers, so the comparison
// still heeds case.
bool SelfTestCase::ExpectEqual(const WideString& what, const char16* actual,
                               const char16* expected) {
  return ExpectEqual(what.Chars(), actual, expected);
}
bool SelfTestCase::ExpectEqual(const WideString& what, const WideString& actual,
                               const WideString& expected) {
  return ExpectEqual(what.Chars(), actual, expected);
}
bool SelfTestCase::ExpectEqual(const WideString& what, const WideString& actual,
                               const char16* expected) {
  return ExpectEqual(what.Chars(), actual, WideString(expected));
}
bool SelfTestCase::ExpectEqual(const WideString& what, const char16* actual,
                               const WideString& expected) {
  return ExpectEqual(what.Chars(), WideString(actual), expected);
}

[[gnu::noinline]] bool SelfTestCase::ExpectEqual(const char16* what, int32 actual, int32 expected) {
  if (actual == expected) return true;
  // The parameters run actual, expected, but the message takes expected first: actual 3 and
  // expected 4 read "expected 4, got 3". Swapping either order gives a misleading report without a
  // compile error.
  ReportFailure(StringFormat(u"%s: expected %d, got %d", TextOf(what), expected, actual), 1);
  return false;
}
bool SelfTestCase::ExpectEqual(const WideString& what, int32 actual, int32 expected) {
  return ExpectEqual(what.Chars(), actual, expected);
}

// Keeps values beyond the int32 range whole, in the comparison and, through %lld, in the message.
[[gnu::noinline]] bool SelfTestCase::ExpectEqual(const char16* what, int64 actual, int64 expected) {
  if (actual == expected) return true;
  ReportFailure(StringFormat(u"%s: expected %lld, got %lld", TextOf(what), expected, actual), 1);
  return false;
}

// Compares the addresses only; what they point to is not read.
[[gnu::noinline]] bool SelfTestCase::ExpectEqual(const char16* what, const void* actual,
                                                 const void* expected) {
  if (actual == expected) return true;
  ReportFailure(StringFormat(u"%s: expected %p, got %p", TextOf(what), expected, actual), 1);
  return false;
}

[[gnu::noinline]] bool SelfTestCase::ExpectEqual(const char16* what, double actual,
                                                 double expected, double tolerance) {
  if (!Differs(expected, actual, tolerance)) return true;
  ReportFailure(StringFormat(u"%s: expected %g, got %g (tolerance %g)", TextOf(what), expected,
                             actual, tolerance),
                1);
  return false;
}
// Widening float to double is exact and keeps NaN and infinities, so the double overload can
// decide for both. The subtraction then runs in double, without float rounding.
bool SelfTestCase::ExpectEqual(const char16* what, float actual, float expected, float tolerance) {
  return ExpectEqual(what, static_cast<double>(actual), static_cast<double>(expected),
                     static_cast<double>(tolerance));
}
bool SelfTestCase::ExpectEqual(const WideString& what, float actual, float expected,
                               float tolerance) {
  return ExpectEqual(what.Chars(), actual, expected, tolerance);
}
bool SelfTestCase::ExpectEqual(const WideString& what, double actual, double expected,
                               double tolerance) {
  return ExpectEqual(what.Chars(), actual, expected, tolerance);
}

// All four channels must be equal, alpha included; there is no tolerance.
[[gnu::noinline]] bool SelfTestCase::ExpectEqual(const char16* what, PackedColor actual,
                                                 PackedColor expected) {
  if (actual.b == expected.b && actual.g == expected.g && actual.r == expected.r &&
      actual.a == expected.a) {
    return true;
  }
  ReportFailure(StringFormat(u"%s: expected \"%s\", got \"%s\"", TextOf(what), ColorText(expected),
                             ColorText(actual)),
                1);
  return false;
}
bool SelfTestCase::ExpectEqual(const WideString& what, PackedColor actual, PackedColor expected) {
  return ExpectEqual(what.Chars(), actual, expected);
}

// The tolerance applies to each component by itself, not to the distance between the points: a
// difference of 0.5 on all three axes passes with tolerance 0.5, though the distance is about
// 0.87.
[[gnu::noinline]] bool SelfTestCase::ExpectEqual(const char16* what, const Vector3f& actual,
                                                 const Vector3f& expected, float tolerance) {
  const double t = tolerance;
  if (!Differs(expected.x, actual.x, t) && !Differs(expected.y, actual.y, t) &&
      !Differs(expected.z, actual.z, t)) {
    return true;
  }
  ReportFailure(StringFormat(u"%s: expected %s, got %s (tolerance %g)", TextOf(what),
                             VectorText(expected), VectorText(actual), t),
                1);
  return false;
}
bool SelfTestCase::ExpectEqual(const WideString& what, const Vector3f& actual,
                               const Vector3f& expected, float tolerance) {
  return ExpectEqual(what.Chars(), actual, expected, tolerance);
}

// Each angle is compared on its own, modulo whole turns. Two triples that describe the same
// rotation through different angles can therefore still fail.
[[gnu::noinline]] bool SelfTestCase::ExpectEqual(const char16* what, const AngleTriple& actual,
                                                 const AngleTriple& expected, float tolerance) {
  if (!AngleDiffers(expected.pitch, actual.pitch, tolerance) &&
      !AngleDiffers(expected.yaw, actual.yaw, tolerance) &&
      !AngleDiffers(expected.roll, actual.roll, tolerance)) {
    return true;
  }
  ReportFailure(StringFormat(u"%s: expected %s, got %s (tolerance %g)", TextOf(what),
                             AnglesText(expected), AnglesText(actual), static_cast<double>(tolerance)),
                1);
  return false;
}
bool SelfTestCase::ExpectEqual(const WideString& what, const AngleTriple& actual,
                               const AngleTriple& expected, float tolerance) {
  return ExpectEqual(what.Chars(), actual, expected, tolerance);
}

[[gnu::noinline]] bool SelfTestCase::ExpectTrue(const char16* what, bool value) {
  if (value) return true;
  ReportFailure(StringFormat(u"%s: expected true", TextOf(what)), 1);
  return false;
}
bool SelfTestCase::ExpectTrue(const WideString& what, bool value) {
  return ExpectTrue(what.Chars(), value);
}

[[gnu::noinline]] bool SelfTestCase::ExpectFalse(const char16* what, bool value) {
  if (!value) return true;
  ReportFailure(StringFormat(u"%s: expected false", TextOf(what)), 1);
  return false;
}
bool SelfTestCase::ExpectFalse(const WideString& what, bool value) {
  return ExpectFalse(what.Chars(), value);
}

// Any object pointer converts to const void*, so one overload serves all object types.
[[gnu::noinline]] bool SelfTestCase::ExpectNull(const char16* what, const void* pointer) {
  if (pointer == nullptr) return true;
  ReportFailure(StringFormat(u"%s: expected null, got %p", TextOf(what), pointer), 1);
  return false;
}
bool SelfTestCase::ExpectNull(const WideString& what, const void* pointer) {
  return ExpectNull(what.Chars(), pointer);
}

}  // namespace keel
