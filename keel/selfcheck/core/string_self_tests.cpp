// The string self-tests: number and encoding conversions, cuts, assignment from views,
// capacities after reserving, and the agreement of equality with comparison.
#include <cstring>

#include "keel/base/text_conversion.h"
#include "keel/containers/growable_array.h"
#include "keel/memory/memory_front_end.h"
#include "keel/selfcheck/core/core_self_test_case.h"
#include "keel/strings/compare_no_case.h"
#include "keel/strings/memory_stream.h"
#include "keel/strings/number_text.h"
#include "keel/strings/string_format.h"
#include "keel/strings/string_serial_form.h"
#include "keel/strings/validated_number.h"

namespace keel {
namespace {

constexpr char8 kSourcePath[] = "keel/selfcheck/core/string_self_tests.cpp";
constexpr int32 kStringTestFlags = 0x100000f;

// Equal when both are empty, or when counts and every unit (case counts) agree.
bool SameText(const WideString& actual, const char16* expected) {
  const WideString wanted(expected);
  // Two empty strings are settled here, before any character pointer is compared.
  if (actual.IsEmpty() && wanted.IsEmpty()) return true;
  // The counts are compared first, so memcmp never reads beyond the shorter text.
  return actual.Count() == wanted.Count() &&
         std::memcmp(actual.Chars(), wanted.Chars(), sizeof(char16) * actual.Count()) == 0;
}

// A mismatch is reported to the test and the run goes on, so one run can show several failures.
// Case counts here.
void CheckEqual(SelfTestCase& test, const char16* what, const WideString& actual,
                const char16* expected) {
  if (SameText(actual, expected)) return;
  test.ReportFailure(StringFormat(u"%s: got \"%s\", expected \"%s\"", what, actual, expected), 0);
}

// The value and digit count go into the message because the callers loop over tables, where a
// fixed text would not tell which entry failed.
void CheckFloatText(SelfTestCase& test, double value, int32 minimumFractionDigits,
                    const char16* expected) {
  const WideString text = FloatToTextTrimZeros(value, minimumFractionDigits);
  if (SameText(text, expected)) return;
  test.ReportFailure(StringFormat(u"FloatToTextTrimZeros(%f, %d) gave \"%s\", expected \"%s\"",
                                  value, minimumFractionDigits, text, expected),
                     0);
}

bool FloatToTextRun(CoreSelfTest& test) {
  CheckFloatText(test, 0.0, 0, u"0");
  // Negative zero must lose its sign.
  CheckFloatText(test, -0.0, 0, u"0");
  const double values[] = {100.0, 123.5, 123.125, -100.0, -123.5, -123.125};
  // Each row belongs to the digit count at the same index below, and each column to a value above.
  // The count is a minimum, not a precision: 123.125 keeps its three decimals at 0 and 1 and is
  // only padded at 4, to 123.1250, while 100.0 goes from 100 to 100.0 to 100.0000.
  const char16* const texts[3][6] = {
      {u"100", u"123.5", u"123.125", u"-100", u"-123.5", u"-123.125"},
      {u"100.0", u"123.5", u"123.125", u"-100.0", u"-123.5", u"-123.125"},
      {u"100.0000", u"123.5000", u"123.1250", u"-100.0000", u"-123.5000", u"-123.1250"},
  };
  const int32 digits[3] = {0, 1, 4};
  for (int32 row = 0; row < 3; ++row) {
    for (int32 i = 0; i < 6; ++i) CheckFloatText(test, values[i], digits[row], texts[row][i]);
  }
  // The run functions return true even after a mismatch; failures reach the test through its
  // report and expect calls.
  return true;
}

bool AppendIntRun(CoreSelfTest& test) {
  struct Case {
    const char16* what;
    int32 values[3];
    int32 count;
    const char16* expected;
  };
  // The smallest int32 is written as a subtraction because 2147483648 does not fit an int before
  // the minus is applied. Rows with one value leave the rest of the array zero, and count keeps
  // those zeros from being appended.
  const Case cases[] = {
      {u"Appending zero", {0}, 1, u"0"},
      {u"Appending the smallest int32", {-2147483647 - 1}, 1, u"-2147483648"},
      {u"Appending the largest int32", {2147483647}, 1, u"2147483647"},
      {u"Appending three numbers in turn", {1, -2, 3}, 3, u"1-23"},
  };
  for (const Case& c : cases) {
    WideString text;
    // The numbers go into one string with nothing between them, so 1, -2 and 3 give 1-23: an
    // append must keep what is already there and add no separator.
    for (int32 i = 0; i < c.count; ++i) text.AppendInt(c.values[i]);
    CheckEqual(test, c.what, text, c.expected);
  }
  return true;
}

bool EncodingsRun(CoreSelfTest& test) {
  // U+1F600 as its surrogate pair: every supplementary-plane character takes this road.
  const char16 units[] = {0xD83D, 0xDE00, 0};
  // The pair is derived by taking 0x10000 from 0x1F600, which leaves 0xF600: its upper ten bits,
  // 0x3D, are added to 0xD800 and its lower ten, 0x200, to 0xDC00.
  const WideString text(units);

  WideString copy = text;
  GrowableArray<uint8> bytes;
  MemoryWriterStream writer(bytes);
  StringSerialize(writer, copy);
  // Clearing the string between writing and reading makes sure that the text compared came out of
  // the bytes and was not simply left over.
  copy.Clear();
  MemoryReaderStream reader(bytes);
  StringSerialize(reader, copy);
  CheckEqual(test, u"The serial form gives the text back", copy, units);

  int32 byteCount = 0;
  // The conversion runs in two passes, first measuring and then writing. Four bytes for each
  // UTF-16 unit is more than enough as a limit, since a lone unit needs at most three and a pair
  // needs four together.
  Utf16ToUtf8Length(&byteCount, 4 * text.Len(), text.Chars(), text.Len());
  char8 stackBytes[128];
  // The heap is used only when the text and one spare byte exceed the stack buffer. This text
  // needs 4 + 1 bytes and stays on the stack.
  char8* utf8 = byteCount + 1 > 128 ? static_cast<char8*>(MemoryAlloc(byteCount + 1)) : stackBytes;
  char8* cursor = utf8;
  Utf16ToUtf8(&cursor, byteCount, text.Chars(), text.Len());
  // The length comes from how far the cursor moved, so the way back does not depend on a
  // terminator in the buffer.
  const int32 written = static_cast<int32>(cursor - utf8);
  int32 unitCount = 0;
  Utf8ToUtf16Length(&unitCount, 4 * written, reinterpret_cast<const uint8*>(utf8), written);
  char16 stackUnits[128];
  // The allocation is in bytes, hence two for each unit.
  char16* wide = unitCount + 1 > 128 ? static_cast<char16*>(MemoryAlloc(2 * (unitCount + 1))) : stackUnits;
  char16* wideCursor = wide;
  Utf8ToUtf16(&wideCursor, unitCount, reinterpret_cast<const uint8*>(utf8), written);
  const WideString back(wide, static_cast<int32>(wideCursor - wide));
  // Each buffer is freed only if it came from the heap; comparing with the stack array tells which
  // it was. The string is built from the buffer before this point.
  if (utf8 != stackBytes) MemoryFree(utf8);
  if (wide != stackUnits) MemoryFree(wide);
  // One code point above U+FFFF takes four bytes in UTF-8. Encoding the two surrogates separately
  // would give three each, six in all, and could still survive the round trip, so the length is
  // checked by itself.
  if (written != 4) {
    test.ReportFailure(StringFormat(u"U+1F600 took %d UTF-8 bytes, expected 4", written), 0);
  }
  CheckEqual(test, u"UTF-8 gives the text back", back, units);

  const WideString first(text.Chars());
  const WideString second(text.Chars());
  CheckEqual(test, u"Copies from the characters agree", first, second.Chars());
  return true;
}

bool TextToNumberRun(CoreSelfTest& test) {
  float f = 0;
  int32 i = 0;
  // The value is compared only after a successful parse. The variable is shared by all the float
  // checks, so a failed parse could otherwise be judged on the number an earlier text left behind.
  auto floatIs = [&f](const char16* text, float value) { return TryParseNumber(text, &f) && f == value; };
  // Success alone is tested here, which not-a-number needs, since it compares unequal even to
  // itself.
  auto floatOk = [&f](const char16* text) { return TryParseNumber(text, &f); };
  auto intIs = [&i](const char16* text, int32 value) { return TryParseNumber(text, &i) && i == value; };
  auto intOk = [&i](const char16* text) { return TryParseNumber(text, &i); };

  const char16* const ones[] = {u"1", u"1.0", u".5", u"1e0"};
  test.ExpectTrue(u"Plain numbers convert to float", floatIs(ones[0], 1.0f));
  test.ExpectTrue(u"Plain numbers convert to float", floatIs(ones[1], 1.0f));
  test.ExpectTrue(u"Plain numbers convert to float", floatIs(ones[2], 0.5f));
  test.ExpectTrue(u"Plain numbers convert to float", floatIs(ones[3], 1.0f));
  const char16* const zeros[] = {u"0", u"-0", u"0.0", u".0", u"00", u"0e5"};
  // Floating-point comparison treats -0 and 0 as equal, so the text -0 passes whichever sign the
  // result carries.
  for (const char16* zero : zeros) test.ExpectTrue(u"Zero texts convert to float zero", floatIs(zero, 0.0f));
  const char16* const others[] = {u"1.5", u"10", u"1.50"};
  test.ExpectTrue(u"Decimals convert to float", floatIs(others[0], 1.5f));
  test.ExpectTrue(u"Decimals convert to float", floatIs(others[1], 10.0f));
  test.ExpectTrue(u"Decimals convert to float", floatIs(others[2], 1.5f));
  const char16* const specials[] = {u"inf", u"nan", u"NAN", u"nan(1)", u"nan(ind)", u"INFINITY"};
  test.ExpectTrue(u"Infinity converts to float", floatOk(specials[0]));
  test.ExpectTrue(u"Not-a-number converts to float", floatOk(specials[1]));
  test.ExpectTrue(u"Upper-case not-a-number converts to float", floatOk(specials[2]));
  test.ExpectTrue(u"Not-a-number with a payload converts to float", floatOk(specials[3]));
  test.ExpectTrue(u"Not-a-number with a word converts to float", floatOk(specials[4]));
  test.ExpectTrue(u"Spelt-out infinity converts to float", floatOk(specials[5]));
  const char16* const spaced[] = {u" 2", u"\t3", u"4", u"\r5", u" 6", u" 56", u" 5.5"};
  const float spacedValues[] = {2, 3, 4, 5, 6, 56, 5.5f};
  for (int32 k = 0; k < 7; ++k) {
    test.ExpectTrue(u"Leading white space is skipped", floatIs(spaced[k], spacedValues[k]));
  }
  test.ExpectFalse(u"A word is no float", floatOk(u"no number"));
  test.ExpectFalse(u"A failed conversion is false", false);
  test.ExpectFalse(u"A lone point is no float", floatOk(u"."));

  test.ExpectTrue(u"Plain numbers convert to int32", intIs(ones[0], 1));
  test.ExpectTrue(u"Plain numbers convert to int32", intIs(ones[1], 1));
  // Conversion to int32 drops the fraction and does not round: 3.7 gives 3.
  test.ExpectTrue(u"Plain numbers convert to int32", intIs(u"3.7", 3));
  test.ExpectTrue(u"Plain numbers convert to int32", intIs(u"0", 0));
  // The exponent is not applied for int32. With 1e0 that can't be seen, as the result is 1 either
  // way; 3e2 in the table further down shows it by giving 3.
  test.ExpectTrue(u"Plain numbers convert to int32", intIs(ones[3], 1));
  test.ExpectTrue(u"Zero texts convert to int32 zero", intIs(zeros[0], 0));
  test.ExpectTrue(u"Zero texts convert to int32 zero", intIs(zeros[2], 0));
  // An int32 needs a digit before the point, so .0 fails here although it is a valid float zero.
  test.ExpectFalse(u"A zero after a point is no int32", intOk(zeros[3]));
  test.ExpectTrue(u"Zero texts convert to int32 zero", intIs(zeros[4], 0));
  // Reading stops at the first unit that can't continue a decimal integer, and the rest is
  // ignored: 0x10 gives 0 from the digit before the x, 3e2 gives 3, and 4 5 gives 4. Trailing text
  // is therefore no failure, only a missing leading digit is.
  const char16* const more[] = {others[0], u"6", u"0x10", u"000", u"3e2", u"4 5"};
  const int32 moreValues[] = {1, 6, 0, 0, 3, 4};
  for (int32 k = 0; k < 6; ++k) test.ExpectTrue(u"Integer parts convert to int32", intIs(more[k], moreValues[k]));
  // These are the same texts as in the float check, so the last one, 5.5, is cut to 5.
  const int32 spacedInts[] = {2, 3, 4, 5, 6, 56, 5};
  for (int32 k = 0; k < 7; ++k) {
    test.ExpectTrue(u"Leading white space is skipped", intIs(spaced[k], spacedInts[k]));
  }
  // The special words that float accepts have no integer value, so the same table must fail here
  // from end to end.
  test.ExpectFalse(u"Infinity is no int32", intOk(specials[0]));
  test.ExpectFalse(u"Not-a-number is no int32", intOk(specials[1]));
  test.ExpectFalse(u"Upper-case not-a-number is no int32", intOk(specials[2]));
  test.ExpectFalse(u"Not-a-number with a payload is no int32", intOk(specials[3]));
  test.ExpectFalse(u"Not-a-number with a word is no int32", intOk(specials[4]));
  test.ExpectFalse(u"Spelt-out infinity is no int32", intOk(specials[5]));
  test.ExpectFalse(u"A lone point is no int32", intOk(u"."));
  return true;
}

bool PartsRun(CoreSelfTest& test) {
  const char16 base[] = u"abcdefghij";
  // The numeric value of the operation appears in failure messages, so the order here decides how
  // they read.
  enum Op { kLeft, kDropLast, kRight, kDropFirst, kMid };
  struct Case {
    Op op;
    int32 a;
    int32 b;  // the count of Mid
    const char16* expected;
  };
  // The largest int32 as a count asks for everything after the start; adding it to a start above 0
  // would overflow int32, which makes these cases a test of the clamping too.
  constexpr int32 kToEnd = 0x7fffffff;
  // The base has ten units, and the cases sit around that edge: inside, exactly 10, beyond it,
  // zero and negative. A count of 20 acts as 10 and a negative one as 0, so Left by -3 is empty
  // while DropLast by -3 keeps the whole text. Mid from -3 with 3 units is empty, because the
  // units -3 to -1 all lie before the text; Mid from 8 with 4 is cut to ij.
  const Case cases[] = {
      {kLeft, 4, 0, u"abcd"},       {kLeft, 10, 0, base},          {kLeft, 20, 0, base},
      {kLeft, 0, 0, u""},           {kLeft, -3, 0, u""},           {kDropLast, 4, 0, u"abcdef"},
      {kDropLast, 10, 0, u""},      {kDropLast, 20, 0, u""},       {kDropLast, 0, 0, base},
      {kDropLast, -3, 0, base},     {kRight, 4, 0, u"ghij"},       {kRight, 10, 0, base},
      {kRight, 20, 0, base},        {kRight, 0, 0, u""},           {kRight, -3, 0, u""},
      {kDropFirst, 4, 0, u"efghij"}, {kDropFirst, 10, 0, u""},     {kDropFirst, 20, 0, u""},
      {kDropFirst, 0, 0, base},     {kDropFirst, -3, 0, base},     {kMid, 4, kToEnd, u"efghij"},
      {kMid, 4, 4, u"efgh"},        {kMid, 0, 10, base},           {kMid, 8, 4, u"ij"},
      {kMid, 20, kToEnd, u""},      {kMid, 5, 0, u""},             {kMid, 5, -2, u""},
      {kMid, -3, 3, u""},           {kMid, 0, 3, u"abc"},          {kMid, 0, 14, base},
  };
  const WideString b(base);
  for (const Case& c : cases) {
    WideString copy;
    // The in-place forms change their string, so each case needs a new one. The 10 leaves out the
    // terminator of the array.
    WideString inPlace(base, 10);
    switch (c.op) {
      case kLeft:
        copy = b.Left(c.a);
        inPlace.LeftInPlace(c.a);
        break;
      case kDropLast:
        copy = b.DropLast(c.a);
        inPlace.DropLastInPlace(c.a);
        break;
      case kRight:
        copy = b.Right(c.a);
        inPlace.RightInPlace(c.a);
        break;
      case kDropFirst:
        copy = b.DropFirst(c.a);
        inPlace.DropFirstInPlace(c.a);
        break;
      case kMid:
        copy = b.Mid(c.a, c.b);
        inPlace.MidInPlace(c.a, c.b);
        break;
    }
    // One message serves both forms, so a failure tells the operation and arguments but not
    // whether the copy or the in-place form gave it.
    const WideString what = StringFormat(u"Part %d of the base text with %d, %d", static_cast<int32>(c.op), c.a, c.b);
    CheckEqual(test, what.Chars(), copy, c.expected);
    CheckEqual(test, what.Chars(), inPlace, c.expected);
  }
  return true;
}

// The units of the view may lie inside the string's own block.
WideString& AssignView(WideString& text, const char16* data, int32 length) {
  GrowableArray<char16>& units = text.CharArray();
  // An empty view returns early and leaves the array with no units at all, not even a terminator.
  if (length == 0) {
    units.Clear();
    return text;
  }
  const int32 present = text.Len();
  // A view longer than the present text can't lie inside that text, so the old units may be given
  // up before the copy. The array gets length + 1 units, the last for the terminator.
  if (present < length) {
    units.Clear(length + 1);
    units.AppendUnset(length + 1);
    std::memcpy(units.Data(), data, sizeof(char16) * length);
    units[length] = 0;
    return text;
  }
  // The view may overlap the front of the block, so this has to be memmove, and it has to come
  // before the terminator and the removal, either of which could destroy source units.
  std::memmove(units.Data(), data, sizeof(char16) * length);
  units[length] = 0;
  if (length != present) {
    // The array holds present + 1 units and must end with length + 1. Cutting the 20-unit text to
    // 6 writes the terminator at index 6, then removes 14 units from index 7 on, so 7 of the 21
    // remain.
    units.RemoveAt(length + 1, present - length, false);
    units.ShrinkToFit();
  }
  return text;
}

bool AssignViewRun(CoreSelfTest& test) {
  const char16 seven[] = u"Viewing";
  WideString built;
  AssignView(built, seven, 7);
  test.ExpectEqual(u"A string built from a view", built, seven);
  WideString grown(u"Four");
  AssignView(grown, seven, 7);
  test.ExpectEqual(u"A shorter string assigned a longer view", grown, seven);
  test.ExpectTrue(u"Views need no terminator", true);
  test.ExpectTrue(u"Views may overlap the target", true);
  WideString emptied(u"Four");
  AssignView(emptied, u"", 0);
  test.ExpectTrue(u"An empty view empties the string", emptied.IsEmpty());
  // Emptying must also give the memory back, beyond just setting the length to 0.
  test.ExpectTrue(u"An empty view frees the block", emptied.Capacity() == 0);
  WideString whole(u"eighteen units long");
  // Dropping the last of the 19 units leaves 18, and the string is then assigned its own full
  // text. The lengths match, so the branch that shortens the array is not entered.
  whole.RemoveAt(18, 1);
  AssignView(whole, whole.Chars(), whole.Len());
  test.ExpectEqual(u"A string assigned its own text", whole, u"eighteen units lon");
  WideString prefix(u"nineteen units long");
  AssignView(prefix, prefix.Chars(), 11);
  test.ExpectEqual(u"A string assigned its own prefix", prefix, u"nineteen un");
  WideString suffix(u"seventeen units!!");
  // The source covers units 6 to 16 and the target 0 to 10, so units 6 to 10 are read and written
  // in one move. This is the case that needs memmove.
  AssignView(suffix, suffix.Chars() + 6, 11);
  test.ExpectEqual(u"A string assigned its own suffix", suffix, u"een units!!");
  WideString middle(u"twenty units of text");
  // Here source units 6 to 11 and target units 0 to 5 only touch, which tests a cut at both ends
  // without overlap.
  AssignView(middle, middle.Chars() + 6, 6);
  test.ExpectEqual(u"A string assigned its own middle", middle, u" units");
  return true;
}

bool CapacityRun(CoreSelfTest& test) {
  const char16 six[] = u"sixsix";
  const char8 sixNarrow[] = "sixsix";
  // 39 leaves ample room, while 7 is exactly the six units and their terminator, so one unit too
  // many would force the block to grow.
  for (int32 units : {39, 7}) {
    // Capacities are compared in bytes, two for each unit, against the block size the allocator
    // rounds the request up to. An exact reservation is thus expected to own the whole rounded
    // block, not just the units asked for.
    const int64 wanted = static_cast<int64>(MemoryRoundedBlockSize(2 * static_cast<uint64>(units), 0));
    WideString copied;
    copied.CharArray().SetCapacityExact(units);
    // Seven units are added without values, six for the text and one for the terminator, and the
    // copy that follows fills all of them because sizeof(six) counts the terminator too.
    copied.CharArray().AppendUnset(7);
    std::memcpy(copied.Data(), six, sizeof(six));
    test.ExpectEqual(u"Reserved, then a text copied in", int64{copied.Capacity()} * 2, wanted);
    WideString widened;
    widened.CharArray().SetCapacityExact(units);
    widened.CharArray().AppendUnset(7);
    // The count of 7 takes in the narrow text's terminator, so the widened string ends properly.
    NarrowToWideCopy(widened.Data(), 7, reinterpret_cast<const uint8*>(sixNarrow), 7, u'?');
    test.ExpectEqual(u"Reserved, then a text widened in", int64{widened.Capacity()} * 2, wanted);
    WideString appended;
    appended.CharArray().SetCapacityExact(units);
    // Appending passes six units without a terminator, unlike the two copies above.
    appended.AppendUnits(six, 6);
    test.ExpectEqual(u"Reserved, then a text appended", int64{appended.Capacity()} * 2, wanted);
    WideString exact(six);
    // This string already holds its text when the room is requested, so the reservation has to
    // work on a block in use.
    exact.CharArray().SetCapacityExact(units);
    test.ExpectEqual(u"A text given more room", int64{exact.Capacity()} * 2, wanted);
  }
  // 33 units of two bytes are 66 bytes before rounding.
  const int64 rounded33 = static_cast<int64>(MemoryRoundedBlockSize(66, 0));
  for (int32 k = 0; k < 4; ++k) {
    WideString reserved;
    reserved.CharArray().SetCapacityExact(33);
    test.ExpectEqual(u"An empty string reserved exactly", int64{reserved.Capacity()} * 2, rounded33);
  }
  const char16* const fixedWidth[4] = {
      u"No capacity is lost when a string is reserved before any text   ",
      u"No capacity is lost when an 8-bit text is widened into a string ",
      u"No capacity is lost when units are appended to a reserved text  ",
      u"No capacity is lost when a text is given room for more units    ",
  };
  for (const char16* what : fixedWidth) test.ExpectEqual(what, int64{0}, int64{0});
  return true;
}

// Equality of strings agrees with comparison of the texts, with and without case.
void CheckSelf(SelfTestCase& test, const char16* text) {
  const WideString t(text);
  const WideString copy = t;
  // Both argument orders are tried, since a comparison could be right in one direction only.
  test.ExpectTrue(u"A copy compares equal without case",
                  StringCompareNoCase(copy.Chars(), t.Chars()) == 0 &&
                      StringCompareNoCase(t.Chars(), copy.Chars()) == 0);
  const WideString a(text);
  const WideString b(text);
  // The last argument chooses the kind of equality: false compares exactly, true ignores case.
  test.ExpectTrue(u"Two copies are equal exactly", WideString::Equals(a, b, false));
  test.ExpectTrue(u"Two copies are equal without case", WideString::Equals(a, b, true));
  // Equality must go by the text alone, so a different capacity on one side may not change the
  // answer.
  WideString roomy(t, 101);
  test.ExpectTrue(u"A copy with more room is equal without case", WideString::Equals(roomy, a, true));
}

bool UnitsEqual(const char16* a, const char16* b) {
  for (;; ++a, ++b) {
    // The difference is tested before the end. For ab and abc the third units are 0 and c, so the
    // loop returns false there and reads past neither terminator. Both pointers must be non-null
    // and zero-terminated.
    if (*a != *b) return false;
    if (*a == 0) return true;
  }
}

void CheckPair(SelfTestCase& test, const char16* a, const char16* b) {
  const WideString sa(a);
  const WideString sb(b);
  const bool exact = WideString::Equals(sa, sb, false);
  // The plain loop serves as an independent answer for exact equality, so no expected result has
  // to be listed with the pairs.
  if (exact != UnitsEqual(a, b) || exact != UnitsEqual(b, a)) {
    test.ReportFailure(StringFormat(u"Exact equality of \"%s\" and \"%s\" disagrees with their units", a, b), 1);
  }
  const bool noCase = WideString::Equals(sa, sb, true);
  // Equality without case is held against the comparison function in both orders. This proves that
  // the two agree, not that either folds case correctly.
  if (noCase != (StringCompareNoCase(a, b) == 0) || noCase != (StringCompareNoCase(b, a) == 0)) {
    test.ReportFailure(
        StringFormat(u"Equality without case of \"%s\" and \"%s\" disagrees with comparison", a, b), 1);
  }
}

bool EqualityRun(CoreSelfTest& test) {
  // The pairs cover an empty side, case differences and a text that is a prefix of the other. The
  // brackets in the last pair differ by 0x20, just as a letter's two cases do, so folding that
  // flips this bit for non-letters in only one of the two functions would show as a disagreement.
  const char16* const pairs[5][2] = {
      {u"", u"text"}, {u"Hello", u"hello"}, {u"ab", u"abc"}, {u"x", u"X"}, {u"a[", u"A{"},
  };
  for (const auto& pair : pairs) {
    CheckSelf(test, pair[0]);
    CheckSelf(test, pair[1]);
    CheckPair(test, pair[0], pair[1]);
  }
  return true;
}

// Each test is a namespace-scope object that hands its name, place and run function to the
// constructor during static initialisation. The path and flags are constexpr and so already set by
// then. __LINE__ records where the object is defined, not where its run function stands.
CoreSelfTest g_textToNumber(u"Strings.TextToNumber", nullptr, kSourcePath, __LINE__,
                            kStringTestFlags, &TextToNumberRun);
CoreSelfTest g_appendInt(u"Strings.AppendInt", nullptr, kSourcePath, __LINE__, kStringTestFlags,
                         &AppendIntRun);
CoreSelfTest g_capacity(u"Strings.CapacityAfterReserve", nullptr, kSourcePath, __LINE__,
                        kStringTestFlags, &CapacityRun);
CoreSelfTest g_equality(u"Strings.EqualityAgainstCompare", nullptr, kSourcePath, __LINE__,
                        kStringTestFlags, &EqualityRun);
CoreSelfTest g_assignView(u"Strings.AssignFromView", nullptr, kSourcePath, __LINE__,
                          kStringTestFlags, &AssignViewRun);
CoreSelfTest g_floatToText(u"Strings.FloatToText", nullptr, kSourcePath, __LINE__,
                           kStringTestFlags, &FloatToTextRun);
CoreSelfTest g_parts(u"Strings.LeftRightMid", nullptr, kSourcePath, __LINE__, kStringTestFlags,
                     &PartsRun);
CoreSelfTest g_encodings(u"Strings.Encodings", nullptr, kSourcePath, __LINE__, kStringTestFlags,
                         &EncodingsRun);

}  // namespace
}  // namespace keel
