/*
 * Checks the formatter against literal texts, against the C library's snprintf and against its own
 * measuring pass. Typed formats twice, first to measure and then into a buffer of just that size,
 * while Varargs reaches the va_list entry, where the arguments carry no types. Both return UTF-16,
 * which Narrow folds to char for comparison with plain literals and snprintf output. Further tests
 * cover errors, mismatched arguments, malformed UTF-8, reads past a text's end and a foreign
 * locale.
 */
#include "keel/base/wide_format.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "keel/base/check_testing.h"

namespace keel {
namespace {

// Any unit from 0x80 up becomes '~', so a stray non-ASCII unit shows up as a difference instead of
// being cut down to a char that might match.
std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16 c : text) out += c < 0x80 ? static_cast<char>(c) : '~';
  return out;
}

// Formats through the typed front end, checking the reported length against the text.
template <class... Args>
std::u16string Typed(const char16* format, const Args&... args) {
  const int32 needed = WideFormat(nullptr, 0, format, args...);
  if (needed < 0) return u"<error>";
  // The '#' filling makes a missing terminator visible: text[needed] would still be '#'. The
  // terminator is dropped afterwards, so the result compares equal to a plain literal.
  std::u16string text(static_cast<size_t>(needed) + 1, u'#');
  EXPECT_EQ(WideFormat(text.data(), needed + 1, format, args...), needed);
  EXPECT_EQ(text[needed], 0);
  text.resize(needed);
  return text;
}

// Texts must stay below 256 units: the length returned is the one needed, not the one stored, and
// the string is built from that many units of the buffer.
std::u16string Varargs(const char16* format, ...) {
  char16 buffer[256];
  va_list args;
  va_start(args, format);
  const int32 length = WideFormatV(buffer, 256, format, args);
  va_end(args);
  if (length < 0) return u"<error>";
  return std::u16string(buffer, length);
}

struct Case {
  std::u16string actual;
  const char* expected;
};

TEST(WideFormatTest, ConversionsFlagsWidthAndPrecision) {
  const char16 wide[] = u"wide";
  // Some rows turn on a rule. %hhd keeps the low 8 bits, so 200 prints as 200 - 256 = -56. A width
  // of -4 passed for * means left-aligned in 4, and a precision of -1 counts as none. A precision
  // switches off zero padding of integers, so %08.3d of 5 is five blanks and 005. Infinity is
  // padded with blanks even under the 0 flag. %.0e of 25.0 is an exact tie and goes to the even
  // digit, 2e+01.
  const Case cases[] = {
      {Typed(u"plain text"), "plain text"},
      {Typed(u"%d|%i|%u", -42, 7, 42u), "-42|7|42"},
      {Typed(u"%o|%x|%X|%#o|%#x|%#X|%#x", 8, 255, 255, 8, 255, 255, 0), "10|ff|FF|010|0xff|0XFF|0"},
      {Typed(u"[%5d][%-5d][%05d][%+d][% d][%+d]", 42, 42, -42, 42, 42, -42),
       "[   42][42   ][-0042][+42][ 42][-42]"},
      {Typed(u"[%.3d][%8.3d][%-8.3x][%08.3d][%.0d][%.0x]", 5, -5, 255, 5, 0, 0),
       "[005][    -005][0ff     ][     005][][]"},
      {Typed(u"[%#.0o][%#5o][%#08x]", 0, 8, 255), "[0][  010][0x0000ff]"},
      {Typed(u"[%*d][%-*d][%*d][%.*d][%.*d]", 4, 1, 4, 2, -4, 3, 3, 4, -1, 5),
       "[   1][2   ][3   ][004][5]"},
      {Typed(u"%hhd|%hhu|%hd|%hu", 200, 511, 40000, -1), "-56|255|-25536|65535"},
      {Typed(u"%ld|%lu|%lx|%I32d", -1, 4294967295u, 0xabcdefu, 5), "-1|4294967295|abcdef|5"},
      {Typed(u"%lld|%llu|%I64d|%I64x", int64{-9223372036854775807LL - 1},
             uint64{18446744073709551615ULL}, int64{1} << 40, uint64{0xfedcba9876543210ULL}),
       "-9223372036854775808|18446744073709551615|1099511627776|fedcba9876543210"},
      {Typed(u"%zu|%zd|%jd|%td", size_t{3}, int64{-3}, int64{4}, int64{-5}), "3|-3|4|-5"},
      {Typed(u"%d|%u", -2147483647 - 1, 4294967295u), "-2147483648|4294967295"},
      {Typed(u"[%c][%3c][%-3c][%lc][%hc][%C]", u'a', u'b', u'c', u'd', 'e', 'f'),
       "[a][  b][c  ][d][e][f]"},
      {Typed(u"[%s][%8s][%-8s][%.2s][%ls][%hs][%S]", wide, wide, wide, wide, wide, "narrow",
             "8-bit"),
       "[wide][    wide][wide    ][wi][wide][narrow][8-bit]"},
      {Typed(u"[%s][%hs][%.3s][%8s]", static_cast<const char16*>(nullptr),
             static_cast<const char8*>(nullptr), static_cast<const char16*>(nullptr),
             static_cast<const char16*>(nullptr)),
       "[(null)][(null)][(nu][  (null)]"},
      {Typed(u"[%p][%20p][%-18p]", reinterpret_cast<const void*>(0xABC12),
             static_cast<const void*>(nullptr), reinterpret_cast<const void*>(1)),
       "[00000000000ABC12][    0000000000000000][0000000000000001  ]"},
      {Typed(u"%f|%.2f|%10.3f|%-10.1f|%010.2f|%+.1f|% .1f", 1.5, 3.14159, -2.5, 2.0, -3.5, 1.0, 1.0),
       "1.500000|3.14|    -2.500|2.0       |-000003.50|+1.0| 1.0"},
      {Typed(u"%e|%.2E|%g|%G|%g|%#g|%#.0f|%.0e", 12345.678, 0.000123, 0.0001, 1e-10, 100000.0,
             1.0, 3.0, 25.0),
       "1.234568e+04|1.23E-04|0.0001|1E-10|100000|1.00000|3.|2e+01"},
      {Typed(u"%a|%A|%.1a|%010a", 1.0, -0.5, 1.75, 1.0), "0x1p+0|-0X1P-1|0x1.cp+0|0x00001p+0"},
      {Typed(u"%f|%F|%e|%g|%5f|%05f|%-6f|", std::numeric_limits<double>::infinity(),
             -std::numeric_limits<double>::infinity(), std::nan(""), -0.0, 1.0 / 0.0,
             -1.0 / 0.0, 1.0 / 0.0),
       "inf|-INF|nan|-0|  inf| -inf|inf   |"},
      {Typed(u"%lf|%5.1f", 2.25, 9.96f), "2.250000| 10.0"},
      {Typed(u"100%% %d%%", 5), "100% 5%"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(Narrow(cases[i].actual), cases[i].expected) << "case " << i;
  }
}

// A va_list holds no types, so the modifier alone decides how many bytes are read. That is why the
// arguments are given their exact width here: a wrong one would also shift the arguments after it.
TEST(WideFormatTest, VaListReadsTheTypesTheModifiersName) {
  // l is 32 bits, as the library's format strings expect; ll, I64 and z are 64.
  EXPECT_EQ(Narrow(Varargs(u"%ld %lu %lld %I64u %zu", int32{-1}, uint32{7}, int64{-1} << 40,
                           uint64{1} << 63, size_t{9})),
            "-1 7 -1099511627776 9223372036854775808 9");
  // Characters are passed as int because that is what they are promoted to through an ellipsis.
  EXPECT_EQ(Narrow(Varargs(u"%s|%ls|%hs|%S|%c|%hc", u"a", u"b", "c", "d", int{u'e'}, int{'f'})),
            "a|b|c|d|e|f");
  // The stars take their values in the order they stand, width 8 and then precision 2, before the
  // number itself is read.
  EXPECT_EQ(Narrow(Varargs(u"%*.*f|%p|%x", 8, 2, 3.14159, static_cast<void*>(nullptr), 255u)),
            "    3.14|0000000000000000|ff");
  EXPECT_EQ(Narrow(Varargs(u"%s", static_cast<const char16*>(nullptr))), "(null)");
}

TEST(WideFormatTest, VaListEntryLeavesTheCallersListReusable) {
  auto twice = [](const char16* format, ...) {
    va_list args;
    va_start(args, format);
    char16 first[8];
    char16 second[32];
    // Both calls get the same list with no va_start in between, so the entry has to read from a
    // copy of its own. Otherwise the second call would start behind the arguments the first one
    // took. The first buffer is too short for the 21 units on purpose, as measuring must consume
    // the arguments in the same way.
    const int32 measured = WideFormatV(first, 8, format, args);
    const int32 written = WideFormatV(second, 32, format, args);
    va_end(args);
    EXPECT_EQ(measured, written);
    return std::u16string(second, written);
  };
  EXPECT_EQ(twice(u"%d and %s", 1234567, u"more text"), u"1234567 and more text");
}

TEST(WideFormatTest, ReportsTheLengthItNeedsAndTruncatesSafely) {
  char16 buffer[8];
  for (char16& c : buffer) c = u'#';
  EXPECT_EQ(WideFormat(buffer, 5, u"%d-%s", 123456, u"abc"), 10);
  EXPECT_EQ(std::u16string(buffer), u"1234");  // four units and the terminator
  EXPECT_EQ(buffer[5], u'#');                  // nothing past the capacity
  EXPECT_EQ(WideFormat(nullptr, 0, u"%08.3f", 2.5), 8);
  // With room for one unit only the terminator is stored, yet the full length 3 is still returned.
  EXPECT_EQ(WideFormat(buffer, 1, u"abc"), 3);
  EXPECT_EQ(buffer[0], 0);
  // The exact fit: three units and the terminator fill a capacity of 4, so nothing is cut.
  EXPECT_EQ(WideFormat(buffer, 4, u"abc"), 3);
  EXPECT_EQ(std::u16string(buffer), u"abc");
  // A huge width is counted, not written unit by unit.
  EXPECT_EQ(WideFormat(buffer, 8, u"%2147483000d", 1), 2147483000);
  // A precision on a text is an upper limit and adds no padding, so the result is the two units of
  // the text and the bar.
  EXPECT_EQ(WideFormat(buffer, 8, u"%.2000000000s|", u"ab"), 3);
}

TEST(WideFormatTest, FormatErrorsAreReportedAsErrors) {
  char16 buffer[16];
  int32 count = 0;
  // Each format gets two int arguments, more than it could use, so the error comes from the format
  // and not from a missing argument. 2147483648 is one more than an int32 holds.
  const char16* bad[] = {u"%n", u"%y", u"abc%", u"%l", u"%5", u"%I16d", u"%hf", u"%llf", u"%lp",
                         u"%hhs", u"%2147483648d", u"%.2147483648d", u"%Lf"};
  for (const char16* format : bad) {
    buffer[0] = u'#';
    EXPECT_EQ(WideFormat(buffer, 16, format, count, 1), kFormatError) << Narrow(format);
    EXPECT_EQ(buffer[std::char_traits<char16>::length(buffer)], 0);
  }
  // Even without a format the buffer has to end up as an empty, terminated text.
  EXPECT_EQ(WideFormat(buffer, 16, nullptr), kFormatError);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(WideFormat(buffer, 16, u"%d %d %d", 1, 2), kFormatError);  // an argument missing
  // The star uses up the 5 as its width, which leaves nothing for the d.
  EXPECT_EQ(WideFormat(buffer, 16, u"%*d", 5), kFormatError);
  // A text whose length would not fit a 32-bit count.
  EXPECT_EQ(WideFormat(buffer, 16, u"%2147483647d", 1), kFormatError);
  // Each width fits an int32 alone, but together they make 4294967292, so the running total has to
  // be checked as well as each single field.
  EXPECT_EQ(WideFormat(buffer, 16, u"%2147483646d%2147483646d", 1, 2), kFormatError);
}

TEST(WideFormatTest, MismatchedArgumentsAreReportedAndFormattedAsTheirOwnType) {
  ScopedCheckThrows checks;
  // One call each, so that the reports can be counted.
  auto Typed = [](const char16* format, const auto&... args) {
    // The outer Typed formats every text twice and would double the number of reports, so this one
    // hides it and makes a single call into a fixed buffer.
    char16 buffer[64];
    const int32 length = WideFormat(buffer, 64, format, args...);
    return length < 0 ? std::u16string(u"<error>") : std::u16string(buffer, length);
  };
  struct Mismatch {
    std::u16string actual;
    const char* expected;
    int ensures;
  };
  std::vector<Mismatch> cases;
  // The formatting is handed over as a callable so that it runs between the two readings of the
  // counter. A finished text would have been formatted, and its mismatch counted, before the first
  // reading.
  auto add = [&](auto&& make, const char* expected) {
    const int start = ScopedCheckThrows::Ensures();
    std::u16string text = make();
    cases.push_back({text, expected, ScopedCheckThrows::Ensures() - start});
  };
  add([&] { return Typed(u"%d", int64{12345678901}); }, "12345678901");
  add([&] { return Typed(u"%x", uint64{0x123456789}); }, "123456789");
  add([&] { return Typed(u"%lld", -5); }, "-5");
  add([&] { return Typed(u"%s", "narrow"); }, "narrow");
  add([&] { return Typed(u"%hs", u"wide"); }, "wide");
  // The width survives the mismatch, although the conversion was meant for a text.
  add([&] { return Typed(u"[%5s]", 42); }, "[   42]");
  add([&] { return Typed(u"%d", 2.5); }, "2.5");
  // The precision does not carry over to the integer: as an integer precision, 2 would have given
  // "03".
  add([&] { return Typed(u"%.2f", 3); }, "3");
  add([&] { return Typed(u"%c", u"text"); }, "text");
  add([&] { return Typed(u"%s", static_cast<const void*>(nullptr)); }, "0000000000000000");
  add([&] { return Typed(u"%*d", int64{3}, 7); }, "  7");
  // A double is not taken as a precision at all. Read as 1 it would have cut the text to "a".
  add([&] { return Typed(u"%.*s", 1.5, u"abc"); }, "abc");
  // What fits is not reported: promotions, signedness, strings for %p.
  add([&] { return Typed(u"%d %u %c %c %d", 3u, -1, 'x', u'y', true); }, "3 4294967295 x y 1");
  add([&] { return Typed(u"%p", u"text") == Typed(u"%p", static_cast<const void*>(u"text"))
                      ? std::u16string(u"same") : std::u16string(u"differs"); },
      "same");
  // A scoped enum does not convert to int by itself, so the argument type has to accept it. It
  // prints its underlying value and counts as a match for %d.
  enum class Color : uint8 { kRed = 2 };
  add([&] { return Typed(u"%d", Color::kRed); }, "2");
  // Arguments no conversion takes are a mismatch too; the text is the format's.
  add([&] { return Typed(u"%d", 1, 2); }, "1");
  add([&] { return Typed(u"none", u"text"); }, "none");
  // 3 is the width and 7 the value, so only the 8 is left over, which makes one report.
  add([&] { return Typed(u"%*d", 3, 7, 8); }, "  7");
  // Runs parallel to the add calls above: twelve wrong types, three that fit, three with an
  // argument left over. A new case needs its entry at the same position.
  const int expectedEnsures[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 1};
  ASSERT_EQ(cases.size(), std::size(expectedEnsures));
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(Narrow(cases[i].actual), cases[i].expected) << "case " << i;
    EXPECT_EQ(cases[i].ensures, expectedEnsures[i]) << "case " << i;
  }
}

// In a process whose timing is not initialised the library's reporter drops its reports, as
// there is no log yet: a mismatch still reaches standard error, with its format.
TEST(WideFormatDeathTest, AMismatchBeforeTheLogExistsIsWrittenToStandardError) {
  // In this style the child runs the test binary afresh, so it does not inherit what earlier tests
  // set up in this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exit code 0 is part of the check: a mismatch must not end the process, so both calls return
  // and the exit is reached.
  EXPECT_EXIT(
      {
        char16 buffer[16];
        WideFormat(buffer, 16, u"%d apples", int64{5});
        WideFormat(buffer, 16, u"%d pears", 1, 2);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "argument 1 does not have the type its conversion %d reads in the format \"%d apples\""
      ".*takes 1 of the 2 format arguments in the format \"%d pears\"");
}

TEST(WideFormatTest, EightBitTextIsReadAsUtf8) {
  EXPECT_EQ(Typed(u"%hs", "h\xC3\xA9llo"), u"h\u00E9llo");
  EXPECT_EQ(Typed(u"%hs", "\xE2\x82\xAC\xF0\x9F\x98\x80"), u"\u20AC\U0001F600");
  // Malformed bytes, overlong forms, encoded surrogates and the non-characters U+FFFE and
  // U+FFFF become one "?" per bad byte; a form cut short, by the terminator or by a byte that
  // cannot follow, is one "?" and what follows it is kept.
  EXPECT_EQ(Typed(u"%hs", "a\x80" "b\xE2\x82"), u"a?b?");
  // \xE9 opens a three-byte form that the plain letter after it cannot continue, so the letter is
  // kept. The literals are split because a hex escape swallows every hex digit that follows, and e
  // is one.
  EXPECT_EQ(Typed(u"%hs", "Ren\xE9" "e|caf\xE9" "s|\xF0\x9F\x98" "A"), u"Ren?e|caf?s|?A");
  // C0 AF is an overlong slash and gives two marks, one per byte. ED A0 80 encodes the surrogate
  // D800 and gives three.
  EXPECT_EQ(Typed(u"%hs", "\xC0\xAF|\xED\xA0\x80"), u"??|???");
  EXPECT_EQ(Typed(u"%hs", "\xEF\xBF\xBE|\xEF\xBF\xBF"), u"???|???");
  // Precision and width count UTF-16 units; a pair never gets split.
  EXPECT_EQ(Typed(u"[%.1hs][%.2hs][%4hs]", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xC3\xA9"),
            u"[][\U0001F600][   \u00E9]");
  // A single char cannot hold a multi-byte form, so a lone lead byte is malformed.
  EXPECT_EQ(Typed(u"%hc%hc", 'A', '\xE9'), u"A?");
}

// Bytes that end where a page that cannot be read begins, so that a read past them faults.
class BytesBeforeAGuardPage {
 public:
  // Maps two pages, closes the second and copies the bytes so that the last one touches the
  // boundary. With pages of 4096 bytes, "ab" starts at offset 4094. The view leaves out the
  // literal's terminator, so the first byte past the text is already unreadable.
  explicit BytesBeforeAGuardPage(std::string_view bytes) : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
    void* pages = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(pages, MAP_FAILED);
    base_ = static_cast<char*>(pages);
    EXPECT_EQ(mprotect(base_ + page_, page_, PROT_NONE), 0);
    start_ = base_ + page_ - bytes.size();
    std::copy(bytes.begin(), bytes.end(), start_);
  }
  ~BytesBeforeAGuardPage() { munmap(base_, 2 * page_); }
  // A copy would unmap the same pages a second time.
  BytesBeforeAGuardPage(const BytesBeforeAGuardPage&) = delete;
  BytesBeforeAGuardPage& operator=(const BytesBeforeAGuardPage&) = delete;

  const char* Get() const { return start_; }
  // Needs an even number of bytes: the end lies on a page boundary, so only then is the start
  // aligned for char16.
  const char16* GetWide() const { return reinterpret_cast<const char16*>(start_); }

 private:
  size_t page_;
  char* base_ = nullptr;
  char* start_ = nullptr;
};

// With a precision an 8-bit text need not be terminated: as the UTF-16 one, no byte past the
// units it takes is read, whichever form its last unit had and whether the width walks the
// text once or twice.
TEST(WideFormatTest, APrecisionReadsNoBytePastIt) {
  const BytesBeforeAGuardPage two("ab");
  EXPECT_EQ(Typed(u"%.2hs", two.Get()), u"ab");
  // Right alignment needs the length before the text can be written, while left alignment can pad
  // afterwards, so the two may walk the text differently.
  EXPECT_EQ(Typed(u"[%4.2hs][%-4.2hs]", two.Get(), two.Get()), u"[  ab][ab  ]");
  const BytesBeforeAGuardPage accented("x\xC3\xA9");
  EXPECT_EQ(Typed(u"[%3.2hs]", accented.Get()), u"[ x\u00E9]");
  // Five bytes make three units, since the four-byte form becomes a surrogate pair. The precision
  // of 3 is thus used up exactly at the boundary.
  const BytesBeforeAGuardPage pair("a\xF0\x9F\x98\x80");
  EXPECT_EQ(Typed(u"%.3hs", pair.Get()), u"a\U0001F600");
  const char16 units[2] = {u'y', u'z'};
  const BytesBeforeAGuardPage wide(std::string_view(reinterpret_cast<const char*>(units), sizeof(units)));
  EXPECT_EQ(Typed(u"[%3.2s]", wide.GetWide()), u"[ yz]");
}

TEST(WideFormatTest, WideTextPassesEveryUnitThrough) {
  // Unpaired surrogates and 0xFFFF are kept as they are, unlike in 8-bit text, where their encoded
  // forms turn into question marks.
  const char16 units[] = {u'a', 0xD800, 0xDFFF, 0xFFFF, 0};
  EXPECT_EQ(Typed(u"%s", units), std::u16string(units));
  // With a precision the text need not be terminated.
  const char16 unterminated[3] = {u'x', u'y', u'z'};
  EXPECT_EQ(Typed(u"%.3s", unterminated), u"xyz");
  EXPECT_EQ(Typed(u"%c", char16{0x263A}), u"\u263A");
}

// Integers and doubles against the C library's own printf over random specifications.
TEST(WideFormatTest, AgreesWithSnprintfOverRandomSpecifications) {
  // The fixed seed gives the same specifications in each run, so a failure can be repeated.
  std::mt19937_64 random(7);
  const char* flagSets[] = {"", "-", "+", " ", "#", "0", "-+", "+0", " 0", "#0", "-#", "+ #0"};
  const char integerConversions[] = "diouxX";
  const char realConversions[] = "eEfFgGaA";
  const double specials[] = {0.0, -0.0, 1.0, -1.0, 0.5, 1e-310, 1.7976931348623157e308,
                             std::numeric_limits<double>::infinity(), std::nan(""), 123456.789,
                             9.9999999, 0.00001234};
  for (int i = 0; i < 4000; ++i) {
    const char* flags = flagSets[random() % std::size(flagSets)];
    // Width and precision run from -2 to 27, and a negative one is left out of the specification,
    // so the forms without them are tried too.
    const int width = static_cast<int>(random() % 30) - 2;
    const int precision = static_cast<int>(random() % 30) - 2;
    std::string spec = std::string("%") + flags;
    if (width >= 0) spec += std::to_string(width);
    if (precision >= 0) spec += "." + std::to_string(precision);
    // The longest text is the largest double under %f: a sign, 309 digits, the point and up to 27
    // decimals, 338 units in all.
    char expected[512];
    std::u16string actual;
    if (i % 2 == 0) {
      const char conversion = integerConversions[random() % 6];
      const bool wide = random() % 2 == 0;
      // The random shift of 0 to 63 bits spreads the values over all magnitudes. Unshifted, nearly
      // all of them would have 18 or 19 digits.
      const int64 value = static_cast<int64>(random()) >> (random() % 64);
      const std::string narrowSpec = spec + (wide ? "ll" : "") + conversion;
      // The same 64-bit size is spelled ll for the C library and I64 for the formatter, so the two
      // specifications differ only there.
      const std::string wideSpec = spec + (wide ? "I64" : "") + conversion;
      if (wide) {
        std::snprintf(expected, sizeof(expected), narrowSpec.c_str(), static_cast<long long>(value));
        actual = Typed(std::u16string(wideSpec.begin(), wideSpec.end()).c_str(), value);
      } else {
        const int32 value32 = static_cast<int32>(value);
        std::snprintf(expected, sizeof(expected), narrowSpec.c_str(), value32);
        actual = Typed(std::u16string(wideSpec.begin(), wideSpec.end()).c_str(), value32);
      }
    } else {
      const char conversion = realConversions[random() % 8];
      double value = random() % 3 == 0 ? specials[random() % std::size(specials)]
                                       : std::ldexp(static_cast<double>(random() % 2000000) - 1e6,
                                                    static_cast<int>(random() % 80) - 40);
      spec += conversion;
      std::snprintf(expected, sizeof(expected), spec.c_str(), value);
      actual = Typed(std::u16string(spec.begin(), spec.end()).c_str(), value);
    }
    ASSERT_EQ(Narrow(actual), expected) << spec;
  }
}

// Conversions with nothing between % and the letter take a shorter path: every digit count,
// both sides of the 32-bit boundary and the extremes, against snprintf.
TEST(WideFormatTest, PlainIntegerConversionsAgreeWithSnprintf) {
  std::vector<int64> values = {0, -1, std::numeric_limits<int64>::min(),
                               std::numeric_limits<int64>::max()};
  // The last power is 10^18. The step after it gives 10^19, which still fits a uint64, so the loop
  // ends without wrapping, and the values pushed stay within int64. The neighbours of each power
  // catch a digit count that is off by one.
  for (uint64 power = 1; power <= uint64{1000000000000000000}; power *= 10) {
    for (const uint64 v : {power - 1, power, power + 1}) {
      values.push_back(static_cast<int64>(v));
      values.push_back(-static_cast<int64>(v));
    }
  }
  for (const int64 v : {int64{0xFFFFFFFF}, int64{0x100000000}, int64{0x7FFFFFFF}}) {
    values.push_back(v);
    values.push_back(-v);
  }
  for (const char conversion : std::string("diouxX")) {
    for (const int64 value : values) {
      char expected[32];
      std::snprintf(expected, sizeof(expected), (std::string("%ll") + conversion).c_str(),
                    static_cast<long long>(value));
      const std::string wide = std::string("%I64") + conversion;
      EXPECT_EQ(Narrow(Typed(std::u16string(wide.begin(), wide.end()).c_str(), value)), expected);
      // The same values cut to 32 bits: 0x100000000 becomes 0 and 0xFFFFFFFF becomes -1.
      std::snprintf(expected, sizeof(expected), (std::string("%") + conversion).c_str(),
                    static_cast<int32>(value));
      const char16 plain[] = {u'%', static_cast<char16>(conversion), 0};
      EXPECT_EQ(Narrow(Typed(plain, static_cast<int32>(value))), expected);
      EXPECT_EQ(Narrow(Varargs(plain, static_cast<int32>(value))), expected);
    }
  }
}

// Literal runs and %s texts are scanned eight units at a time: every length at every position
// within such a block, each text ending right at the end of its own heap block.
TEST(WideFormatTest, LiteralRunsAndTextsOfEveryLengthAndAlignment) {
  // The terminator is the last unit of the allocation, so a block read that runs past it leaves
  // the heap block, where a memory checker can notice it.
  auto place = [](const std::u16string& text, size_t offset) {
    std::unique_ptr<char16[]> block(new char16[offset + text.size() + 1]);
    std::copy(text.begin(), text.end(), block.get() + offset);
    block[offset + text.size()] = 0;
    return block;
  };
  for (size_t offset = 0; offset < 8; ++offset) {
    for (size_t length = 0; length < 40; ++length) {
      std::u16string run;
      // The letters change from unit to unit, so a block copied twice or to the wrong place shows.
      // None of them is a percent sign, so the run ends only where it should.
      for (size_t i = 0; i < length; ++i) run += static_cast<char16>(u'a' + (i * 7 + offset) % 26);
      const std::u16string formatText = run + u"%s" + run + u"%%";
      const auto format = place(formatText, offset);
      // The argument sits three units further round than the format, so the two scans do not share
      // an alignment. The added "!" makes its length differ from the literal run's too.
      const auto text = place(run + u"!", (offset + 3) % 8);
      const char16* const arg = text.get() + (offset + 3) % 8;
      const std::u16string expected = run + run + u"!" + run + u"%";
      EXPECT_EQ(Typed(format.get() + offset, arg), expected) << offset << " " << length;
      EXPECT_EQ(Varargs(format.get() + offset, arg), expected) << offset << " " << length;
    }
  }
}

TEST(WideFormatTest, LongPrecisionsMatchSnprintf) {
  const struct {
    const char* spec;
    double value;
  } cases[] = {{"%.2000f", 1.0 / 3.0}, {"%.1500e", 1e300}, {"%#.1200g", 2.5},
               {"%.1200g", 2.5},      {"%.1300a", 1.1},   {"%1400.1200f", -5e-324}};
  for (const auto& c : cases) {
    // Must exceed the longest text, the 2002 units of "0." and 2000 decimals, because the string
    // is built from the length snprintf reports.
    std::vector<char> expected(5000);
    const int length = std::snprintf(expected.data(), expected.size(), c.spec, c.value);
    const std::string wideSpec(c.spec);
    const std::u16string actual =
        Typed(std::u16string(wideSpec.begin(), wideSpec.end()).c_str(), c.value);
    EXPECT_EQ(Narrow(actual), std::string(expected.data(), length)) << c.spec;
  }
}

TEST(WideFormatTest, OutputDoesNotDependOnTheLocale) {
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // Copied at once, since a later setlocale call may overwrite the text the pointer refers to.
  const std::string saved = previous != nullptr ? previous : "C";
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
    GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
  }
  char check[16];
  std::snprintf(check, sizeof(check), "%.1f", 1.5);
  // Has to be formatted while the other locale is set. The old one is restored before the
  // comparisons, so the tests that follow are not affected.
  const std::u16string text = Typed(u"%.2f %e %g %a", 1.25, 1.5, 0.5, 0.5);
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_STREQ(check, "1,5");  // the locale really changes the C library's output
  EXPECT_EQ(Narrow(text), "1.25 1.500000e+00 0.5 0x1p-1");
}

}  // namespace
}  // namespace keel
