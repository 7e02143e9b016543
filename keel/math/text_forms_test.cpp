/*
 * Checks the stream, text, expression and hash functions, and the comparison of a transform with a
 * matrix. Stream tests write to memory and read back, through RoundTrip or with streams of their
 * own where the bytes matter. Tables pair inputs with results worked out by hand, including texts
 * that must be rejected. The text scanning functions are tested here too.
 */
#include "keel/math/text_forms.h"

#include <gtest/gtest.h>

#include <cmath>

#include "keel/base/check_testing.h"
#include "keel/math/math_testing.h"
#include "keel/math/text_scanning.h"
#include "keel/strings/memory_stream.h"

namespace keel {
namespace {

// Writes a value into memory with one callback and reads it back with the other. Both streams must
// carry the same byte-swap flag, or the reader would take the bytes in the wrong order. The last
// check confirms that the reader flagged no failure.
template <class Write, class Read>
void RoundTrip(Write write, Read read, bool swapped = false) {
  GrowableArray<uint8> bytes;
  MemoryWriterStream writer(bytes);
  writer.SetLoading(false);
  writer.SetFlag(kSerialByteSwap, swapped);
  write(writer);
  MemoryReaderStream reader(bytes);
  reader.SetLoading(true);
  reader.SetFlag(kSerialByteSwap, swapped);
  read(reader);
  EXPECT_FALSE(reader.TestFlag(kSerialFailed));
}

TEST(CompactQuaternionTest, SignZeroAndOverlongForms) {
  struct Case {
    Quaternion saved, loaded;
  };
  const float s = std::sqrt(0.5f);
  // The first and third cases have a negative w and come back negated, which is the same rotation.
  // The all-zero case comes back as the identity.
  const Case cases[] = {
      {{0, 0, 0, -1}, {0, 0, 0, 1}},
      {{0, 0, 0, 0}, {0, 0, 0, 1}},
      {{0, 0, -s, -s}, {0, 0, s, s}},
      {{0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}},
  };
  for (const bool swapped : {false, true}) {
    for (const Case& c : cases) {
      // Starts with values no case expects, so a part that loading leaves unset shows up.
      Quaternion out{9, 9, 9, 9};
      Quaternion in = c.saved;
      bool ok = false;
      RoundTrip([&](SerialStream& w) { Quaternion::SerializeCompact(in, w, nullptr, &ok); },
                [&](SerialStream& r) { Quaternion::SerializeCompact(out, r, nullptr, &ok); },
                swapped);
      EXPECT_TRUE(ok);
      EXPECT_TRUE(Near(out, c.loaded, 1e-6f));
      EXPECT_TRUE(Near(in, c.saved, 0));  // saving leaves the value alone
    }
  }
  // Three floats whose squared length exceeds 1 load as a unit quaternion with w = 0.
  GrowableArray<uint8> bytes;
  MemoryWriterStream writer(bytes);
  writer.SetLoading(false);
  // The squared length is 0.36 + 0.64 + 0.36 = 1.36, more than a unit quaternion allows.
  Float3 raw{0.6f, 0.8f, 0.6f};
  Float3::SerializeRaw(raw, writer);
  EXPECT_EQ(bytes.Count(), 12);
  MemoryReaderStream reader(bytes);
  reader.SetLoading(true);
  Quaternion out;
  bool ok = false;
  Quaternion::SerializeCompact(out, reader, nullptr, &ok);
  const float k = 1 / std::sqrt(1.36f);
  EXPECT_TRUE(Near(out, {0.6f * k, 0.8f * k, 0.6f * k, 0}, 1e-6f));
  // A quaternion that is not unit length is reported and saved normalized.
  ScopedCheckThrows checks;
  Quaternion longer{0, 0, 0, 3}, loaded;
  RoundTrip([&](SerialStream& w) { Quaternion::SerializeCompact(longer, w, nullptr, &ok); },
            [&](SerialStream& r) { Quaternion::SerializeCompact(loaded, r, nullptr, &ok); });
  // Only the save reports; loading makes no unit-length check.
  EXPECT_EQ(ScopedCheckThrows::Ensures(), 1);
  EXPECT_TRUE(Near(loaded, Quaternion::Identity(), 1e-6f));
}

TEST(CompressedAnglesTest, BytesShortsAndWrapping) {
  EulerAngles saved{90, -90, 360}, loaded{1, 1, 1};
  GrowableArray<uint8> bytes;
  MemoryWriterStream writer(bytes);
  writer.SetLoading(false);
  EulerAngles::SerializeCompressedByte(saved, writer);
  // Flag and byte for 90 (64) and -90 (192); only a flag for 360.
  ASSERT_EQ(bytes.Count(), 5);
  EXPECT_EQ(bytes[1], 64);
  EXPECT_EQ(bytes[3], 192);
  MemoryReaderStream reader(bytes);
  reader.SetLoading(true);
  EulerAngles::SerializeCompressedByte(loaded, reader);
  // The tolerance can be 0 because 64 and 192 steps of 360 / 256 are exactly 90 and 270.
  EXPECT_TRUE(Near(loaded, {90, 270, 0}, 0));

  for (const bool swapped : {false, true}) {
    // The zero roll is stored as a flag alone, and -170.5 returns as 189.5, the same angle one
    // turn on.
    EulerAngles fine{12.345f, -170.5f, 0}, back{};
    bool ok = false;
    RoundTrip([&](SerialStream& w) { EulerAngles::SerializeCompact(fine, w, nullptr, &ok); },
              [&](SerialStream& r) { EulerAngles::SerializeCompact(back, r, nullptr, &ok); },
              swapped);
    EXPECT_TRUE(ok);
    // One 16-bit step is allowed; rounding when saving is off by at most about half of that.
    EXPECT_TRUE(Near(back, {12.345f, 189.5f, 0}, 360.0f / 65536));
  }
  Float2 v2{1.5f, -2}, back2{};
  RoundTrip([&](SerialStream& w) { Float2::SerializeRaw(v2, w); },
            [&](SerialStream& r) { Float2::SerializeRaw(back2, r); }, true);
  EXPECT_TRUE(Near(back2, v2, 0));
}

TEST(TransformTextTest, RoundTripAndRejectedTexts) {
  const QuatTransform t{EulerAngles{10, 20, 30}.ToQuaternion(), {1, -2, 3.5f, 0}, {2, 2, 0.5f, 0}};
  QuatTransform back = QuatTransform::Identity();
  ASSERT_TRUE(QuatTransform::ParseText(back, t.ToText()));
  EXPECT_TRUE(SameRotation(back.rotation, t.rotation, 1e-4f));
  EXPECT_TRUE(Near(back.translation, t.translation, 1e-4f));
  EXPECT_TRUE(Near(back.scale, t.scale, 1e-4f));
  // Two parts, four parts, a part with two numbers, a letter in place of a number, and an empty
  // text must each be rejected.
  for (const char16* bad : {u"1, 2, 3 | 4, 5, 6", u"1, 2, 3 | 4, 5, 6 | 7, 8, 9 | 1, 1, 1",
                            u"1, 2 | 4, 5, 6 | 7, 8, 9", u"1, 2, x | 4, 5, 6 | 7, 8, 9", u""}) {
    // Starts as t so that the check below sees whether a rejected text moved the translation.
    QuatTransform out = t;
    EXPECT_FALSE(QuatTransform::ParseText(out, WideString(bad)));
    EXPECT_TRUE(Near(out.translation, t.translation, 0));
  }
  const WideString debug = t.ToDebugText();
  EXPECT_NE(debug.Find(u"Translation: X=1.000000", CaseMode::Sensitive), -1);
  const WideString matrixText = Matrix44::Identity().ToText();
  EXPECT_NE(matrixText.Find(u"[1.000000 0.000000 0.000000 0.000000]", CaseMode::Sensitive), -1);
}

TEST(NumericExpressionTest, ValuesAndFailures) {
  struct Case {
    const char16* text;
    bool ok;
    float value;
  };
  // 2*3%4 is 6%4 = 2 and 7%4*3 is 3*3 = 9, both grouped from the left. 5%0.5 fails because the
  // divisor is cut to 0, and 1e9 because the reader knows no exponents and stops at the e.
  // 3000000000 is beyond a signed 32-bit integer, and its remainder by 7 is 4.
  const Case cases[] = {
      {u"1+2*3", true, 7},      {u"(1+2)*3", true, 9},  {u"2*(1+2)", true, 6},
      {u"-2*3", true, -6},      {u"10%4", true, 2},     {u"1.5+.25", true, 1.75f},
      {u"8/2*2", true, 8},      {u"(1", false, 0},      {u"1/0", false, 0},
      {u"5%0.5", false, 0},     {u"2x3", false, 0},     {u" 12 - 2 - 3 ", true, 7},
      {u"12/2/3", true, 2},     {u"2*3%4", true, 2},    {u"7%4*3", true, 9},
      {u"2)(", false, 0},       {u"(2x)", false, 0},    {u"1+2 ", true, 3},
      {u"\u221A16+1", true, 5}, {u"\u221A-4", false, 0}, {u"*3", false, 0},
      {u"((2))", true, 2},      {u"", false, 0},        {u"1e9", false, 0},
      {u"3000000000%7", true, 4},
  };
  for (const Case& c : cases) {
    // No case yields this value, and a failure must leave it in place.
    float out = -999;
    EXPECT_EQ(ParseNumericExpression(WideString(c.text), &out), c.ok)
        << static_cast<int>(&c - cases);
    if (c.ok) {
      EXPECT_FLOAT_EQ(out, c.value) << static_cast<int>(&c - cases);
    } else {
      EXPECT_EQ(out, -999) << static_cast<int>(&c - cases);
    }
  }
}

TEST(NumericExpressionTest, DeepNestingFailsInsteadOfOverflowingTheStack) {
  WideString deep;
  // The brackets balance, so the text passes the count and reaches the reader, which gives up at
  // its depth limit long before 100000 nested calls. The signs below nest the same way, one call
  // for each.
  for (int i = 0; i < 100000; ++i) deep.AppendChar(u'(');
  deep.AppendChar(u'1');
  for (int i = 0; i < 100000; ++i) deep.AppendChar(u')');
  float out = 0;
  EXPECT_FALSE(ParseNumericExpression(deep, &out));
  WideString signs;
  for (int i = 0; i < 100000; ++i) signs.AppendChar(u'-');
  signs.AppendChar(u'1');
  EXPECT_FALSE(ParseNumericExpression(signs, &out));
}

TEST(NumericExpressionTest, ReaderConsumesFromTheFront) {
  // Reading at level 0 stops at the unmatched bracket and still succeeds, leaving it in the text
  // along with what follows.
  WideString text(u"2+3)*4");
  float out = 0;
  EXPECT_TRUE(EvaluateNumericExpression(text, &out, 0));
  EXPECT_EQ(out, 5);
  EXPECT_TRUE(WideString::Equals(text, WideString(u")*4"), false));
  WideString source(u"   a bc");
  EXPECT_TRUE(WideString::Equals(TakeNextNonSeparator(source), WideString(u"a"), false));
  EXPECT_TRUE(WideString::Equals(source, WideString(u" bc"), false));
  WideString spaces(u"   ");
  EXPECT_TRUE(TakeNextNonSeparator(spaces).IsEmpty());
  EXPECT_EQ(LeadingDigitsValue(WideString(u"1 2 3x9")), 123);
  EXPECT_EQ(LeadingDigitsValue(WideString()), 0);
}

TEST(TextScanningTest, BracketedSuffixAndExportAppend) {
  struct Case {
    const char16* text;
    const char16* suffix;
  };
  // The opening bracket is searched for from the end. A text that does not end in a closing
  // bracket gives an empty suffix, even with a bracketed part earlier.
  const Case cases[] = {{u"Name [Tag]", u"Tag"}, {u"a[b]c]", u"b]c"}, {u"NoOpen]", u""},
                        {u"Empty[]", u""},       {u"", u""},           {u"[x] tail", u""}};
  for (const Case& c : cases) {
    EXPECT_TRUE(WideString::Equals(BracketedSuffix(WideString(c.text)), WideString(c.suffix),
                                   false));
  }
  WideString out(u"x");
  const uint32 value = 42;
  EXPECT_FALSE(AppendFormattedOnExportFlag(out, &value, nullptr, 0));
  EXPECT_TRUE(WideString::Equals(out, WideString(u"x"), false));
  EXPECT_TRUE(AppendFormattedOnExportFlag(out, &value, &value, 0x10000000));
  EXPECT_NE(out.Find(u"42", CaseMode::Sensitive), -1);
}

TEST(DigitGroupsTest, GroupsOfThree) {
  struct Case {
    int32 value;
    const char16* text;
  };
  // The smallest int32 is written as a difference because 2147483648 does not fit an int. It has
  // no positive counterpart, so it also covers grouping without negating the value.
  const Case cases[] = {{0, u"0"},           {999, u"999"},
                        {1000, u"1,000"},    {-123, u"-123"},
                        {-1234, u"-1,234"},  {1234567, u"1,234,567"},
                        {-2147483647 - 1, u"-2,147,483,648"}};
  for (const Case& c : cases) {
    EXPECT_TRUE(WideString::Equals(FormatWithDigitGroups(c.value), WideString(c.text), false))
        << c.value;
  }
}

TEST(NameHashTest, IgnoresAsciiCaseOnly) {
  EXPECT_EQ(NameTextHash64(NameValue::FromText(u"MathHashName")),
            NameTextHash64(NameValue::FromText(u"mathhashNAME")));
  EXPECT_NE(NameTextHash64(NameValue::FromText(u"MathHashName")),
            NameTextHash64(NameValue::FromText(u"MathHashNames")));
}

TEST(TransformCheckTest, DebugEqualsMatrix) {
  const QuatTransform t{EulerAngles{10, 50, -20}.ToQuaternion(), {1, 2, 3, 0}, {2, 1, 3, 0}};
  const Matrix44 m = t.ScaledMatrix();
  EXPECT_TRUE(t.DebugEqualsMatrix(m));
  QuatTransform negated = t;
  // The negated quaternion is the same rotation and must still match.
  negated.rotation = -t.rotation;
  EXPECT_TRUE(negated.DebugEqualsMatrix(m));
  QuatTransform moved = t;
  moved.translation.x += 1;
  EXPECT_FALSE(moved.DebugEqualsMatrix(m));
  QuatTransform slightly = t;
  slightly.scale.y += 5e-4f;  // beyond the tolerance, below the logging threshold
  EXPECT_FALSE(slightly.DebugEqualsMatrix(m));
  ScopedCheckThrows checks;
  ReportMathError(u"test error");
  EXPECT_EQ(ScopedCheckThrows::Ensures(), 1);
}

}  // namespace
}  // namespace keel
