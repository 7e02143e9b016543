#include "keel/base/log_formatted.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <iterator>
#include <string>
#include <type_traits>

#include "keel/base/check_testing.h"
#include "keel/diagnostics/buffered_line_device.h"
#include "keel/diagnostics/fatal_error.h"
#include "keel/diagnostics/internal/formatted_text.h"
#include "keel/diagnostics/main_log_output.h"
#include "keel/strings/wide_string.h"

namespace keel {
namespace {

std::u16string Units(const char16* text) { return text != nullptr ? text : u""; }

// Captures what reaches the main log output and the error-and-warning device, and keeps
// standard error quiet meanwhile.
class RoutingTest : public testing::Test {
 protected:
  void SetUp() override {
    previousFile_ = GetMainLogOutput().SetLogFileDevice(&GetBasicLogDevice());
    GetMainLogOutput().AddDevice(&main_);
  }
  void TearDown() override {
    SetErrorWarningDevice(nullptr);
    GetMainLogOutput().RemoveDevice(&main_);
    GetMainLogOutput().SetLogFileDevice(previousFile_);
  }
  static std::u16string Texts(BufferedLineDevice& device) {
    std::u16string all;
    device.ForEachLine(
        [&](const BufferedLogLine& line) { all += Units(line.text.Chars()) + u";"; });
    return all;
  }

  LogDevice* previousFile_ = nullptr;
  BufferedLineDevice main_{kLogLevelControl};
  BufferedLineDevice errors_{kLogLevelControl};
};

TEST_F(RoutingTest, ErrorsWarningsAndControlLinesGoToTheInstalledDevice) {
  const NameValue channel = NameValue::FromText(u"Route");
  SetErrorWarningDevice(&errors_);
  for (LogLevel level : {2, 3, 4, 5, 6, 7, 64}) {
    LogFormatted(__FILE__, __LINE__, &channel, level, u"level %d", level);
  }
  EXPECT_EQ(Texts(errors_), u"level 2;level 3;level 4;level 64;");
  EXPECT_EQ(Texts(main_), u"level 5;level 6;level 7;");
  errors_.ForEachLine([&](const BufferedLogLine& line) {
    EXPECT_TRUE(line.channelName == channel);
  });
}

TEST_F(RoutingTest, WithoutTheDeviceEverythingGoesToTheMainLog) {
  for (LogLevel level : {2, 3, 5, 64}) {
    LogFormatted(__FILE__, __LINE__, nullptr, level, u"level %d", level);
    LogFormattedWithContext(__FILE__, __LINE__, nullptr, level, u"context %d", level);
  }
  EXPECT_EQ(Texts(main_),
            u"level 2;context 2;level 3;context 3;level 5;context 5;level 64;context 64;");
}

TEST_F(RoutingTest, FatalLevelGoesIntoTheErrorReportOnly) {
  SetErrorWarningDevice(&errors_);
  LogFormatted("fatal_source.cpp", 77, nullptr, kLogLevelFatal, u"gave up on %s", u"it");
  EXPECT_EQ(Units(GlobalErrorBuffer()).rfind(u"Fatal error at fatal_source.cpp(77): gave up on it\n", 0), 0u);
  EXPECT_EQ(main_.LineCount(), 0);
  EXPECT_EQ(errors_.LineCount(), 0);
}

TEST_F(RoutingTest, FatalLevelWithContextAlsoPrintsOnTheFatalErrorDevice) {
  BufferedLineDevice fatal(kLogLevelControl);
  LogDevice* previous = SetFatalErrorDevice(&fatal);
  LogFormatted("plain.cpp", 5, nullptr, kLogLevelFatal, u"plain %d%%", 1);
  EXPECT_EQ(fatal.LineCount(), 0);
  LogFormattedWithContext("context.cpp", 9, nullptr, kLogLevelFatal, u"with %s", u"%d");
  SetFatalErrorDevice(previous);
  EXPECT_EQ(Units(GlobalErrorBuffer()).rfind(u"Fatal error at context.cpp(9): with %d\n", 0), 0u);
  EXPECT_EQ(Texts(fatal), u"Fatal error at context.cpp(9): with %d;");
  EXPECT_EQ(CrashingFlag(), 1);
  EXPECT_EQ(main_.LineCount(), 0);
}

TEST_F(RoutingTest, FatalReportKeepsTheFirst4094Units) {
  const std::u16string message(6000, u'f');
  LogFormatted("long.cpp", 1, nullptr, kLogLevelFatal, u"%s", message.c_str());
  // The message fills the report's 4096 units, so the stack text is left out and the report
  // is cut at 4095 units.
  const std::u16string prefix = u"Fatal error at long.cpp(1): ";
  EXPECT_EQ(Units(GlobalErrorBuffer()), prefix + message.substr(0, 4095 - prefix.size()) + u"\n");
}

TEST_F(RoutingTest, MessagesUpTo511UnitsNeedNoHeapBlock) {
  struct Case {
    int32 units;
    uint64 heapBlocks;
  };
  for (const Case& c : {Case{511, 0}, Case{512, 1}, Case{5000, 1}}) {
    const std::u16string text(static_cast<size_t>(c.units), u'x');
    const uint64 before = FormattedTextHeapBlockCount();
    LogFormatted(__FILE__, __LINE__, nullptr, kLogLevelLog, u"%s", text.c_str());
    EXPECT_EQ(FormattedTextHeapBlockCount() - before, c.heapBlocks) << c.units;
    std::u16string last;
    main_.ForEachLine([&](const BufferedLogLine& line) { last = Units(line.text.Chars()); });
    EXPECT_EQ(last, text);
  }
}

TEST_F(RoutingTest, HugeMessagesAreCutAndBadFormatsWriteAFixedText) {
  const std::u16string huge(FormattedText::kMaxUnits + 100, u'h');
  LogFormatted(__FILE__, __LINE__, nullptr, kLogLevelLog, u"%s", huge.c_str());
  LogFormatted(__FILE__, __LINE__, nullptr, kLogLevelLog, u"bad %n conversion", nullptr);
  std::u16string texts[2];
  int32 at = 0;
  main_.ForEachLine([&](const BufferedLogLine& line) { texts[at++] = Units(line.text.Chars()); });
  ASSERT_EQ(at, 2);
  EXPECT_EQ(texts[0].size(), static_cast<size_t>(FormattedText::kMaxUnits - 1));
  EXPECT_EQ(texts[1], u"<format error>");
}

TEST_F(RoutingTest, DevicePrintFormattedFormatsForOneDevice) {
  const NameValue channel = NameValue::FromText(u"Direct");
  errors_.PrintFormatted(&channel, kLogLevelWarning, u"%d + %d", 2, 3);
  errors_.Printf(u"%hs", "plain");
  EXPECT_EQ(Texts(errors_), u"2 + 3;plain;");
  EXPECT_EQ(main_.LineCount(), 0);
}

LogChannel g_siteChannel(u"Site", kLogLevelWarning, kLogLevelVeryVerbose);

int g_evaluations = 0;
int Counted() { return ++g_evaluations; }

TEST_F(RoutingTest, DisabledSiteEvaluatesNothing) {
  g_evaluations = 0;
  KEEL_LOG(g_siteChannel, kLogLevelVerbose, u"%d", Counted());
  EXPECT_EQ(g_evaluations, 0);
  EXPECT_EQ(main_.LineCount(), 0);
  KEEL_LOG(g_siteChannel, kLogLevelWarning, u"%d", Counted());
  EXPECT_EQ(g_evaluations, 1);
  EXPECT_EQ(Texts(main_), u"1;");
}

// A log site packs each argument with its type, as StringFormat does: a WideString is the
// text it holds and a 64-bit integer its whole value, whatever the site's channel.
enum class Phase : uint16 { kIdle = 3 };

TEST_F(RoutingTest, SitesLogWideStringsAndSixtyFourBitIntegersAsTheirValues) {
  const WideString name(u"a name long enough to live on the heap, not inside the object");
  const int64 big = int64{1} << 40;
  const uint64 huge = ~uint64{0};
  KEEL_LOG(g_siteChannel, kLogLevelWarning, u"%s", name);
  KEEL_LOG(g_siteChannel, kLogLevelWarning, u"[%10s|%-3s]", WideString(u"right"), WideString(u"l"));
  KEEL_LOG(g_siteChannel, kLogLevelWarning, u"%lld %I64d %llu %llx", big, -big, huge, big);
  KEEL_LOG(g_siteChannel, kLogLevelWarning, u"%d %u %c %.2f %hs %s", Phase::kIdle, true, u'x', 2.5f, "narrow", u"wide");
  KEEL_LOG(g_siteChannel, kLogLevelWarning, u"%*d|%.*s", 5, 42, 3, name);
  EXPECT_EQ(Texts(main_),
            u"a name long enough to live on the heap, not inside the object;"
            u"[     right|l  ];"
            u"1099511627776 -1099511627776 18446744073709551615 10000000000;"
            u"3 1 x 2.50 narrow wide;"
            u"   42|a n;");
}

// A format that is not a constant is checked as it is formatted: a mismatch is a failed
// ensure, and the argument is written as its own type (the number, not 0 or half of it).
TEST_F(RoutingTest, AMismatchInAFormatKnownOnlyAtRunTimeIsACheckedError) {
  ScopedCheckThrows checks;
  const char16* const formats[] = {u"%d", u"%s", u"%d"};
  const int64 big = int64{5} << 33;
  KEEL_LOG(g_siteChannel, kLogLevelWarning, RuntimeFormat{formats[0]}, big);
  EXPECT_EQ(ScopedCheckThrows::Ensures(), 1);
  KEEL_LOG(g_siteChannel, kLogLevelWarning, RuntimeFormat{formats[1]}, WideString(u"text"));
  KEEL_LOG(g_siteChannel, kLogLevelWarning, RuntimeFormat{formats[2]}, 7);
  EXPECT_EQ(ScopedCheckThrows::Ensures(), 1);
  LogFormatted(__FILE__, __LINE__, nullptr, kLogLevelLog, formats[1], big);
  EXPECT_EQ(ScopedCheckThrows::Ensures(), 2);
  EXPECT_EQ(Texts(main_), u"42949672960;text;7;42949672960;");
}

// The check a site's compilation runs: every way a format can miss its arguments, with the
// argument it is about (counted from 1) and what that argument's conversion reads, which the
// compiler's error names.
TEST(CheckedFormatTest, TheCompileTimeCheckFindsEveryMismatch) {
  using format_spec::CheckFormat;
  using format_spec::CheckFormatFinding;
  using format_spec::Reads;
  using format_spec::Verdict;
  using Kind = FormatArg::Kind;
  static_assert(FormatArgKindOf<int64>() == Kind::kInt64 && FormatArgKindOf<uint8>() == Kind::kUint32 &&
                FormatArgKindOf<Phase>() == Kind::kUint32 && FormatArgKindOf<bool>() == Kind::kUint32 &&
                FormatArgKindOf<char16[4]>() == Kind::kWideText && FormatArgKindOf<char16*>() == Kind::kWideText &&
                FormatArgKindOf<WideString>() == Kind::kWideText && FormatArgKindOf<const char*>() == Kind::kNarrowText &&
                FormatArgKindOf<float>() == Kind::kDouble && FormatArgKindOf<const int*>() == Kind::kPointer &&
                FormatArgKindOf<std::nullptr_t>() == Kind::kPointer);
  struct Case {
    const char16* format;
    std::initializer_list<Kind> kinds;
    Verdict verdict;
    int32 argument;  // 0: none named
    Reads reads;     // read only when an argument is named and the verdict is not kTooManyArguments
  };
  constexpr Reads k32 = Reads::k32BitInteger;
  const Case cases[] = {
      {u"plain 100%%", {}, Verdict::kFits, 0, k32},
      {u"%d %lld %s %hs %p %p %.3f %c %*d %-08.*x", {Kind::kInt32, Kind::kInt64, Kind::kWideText,
        Kind::kNarrowText, Kind::kPointer, Kind::kWideText, Kind::kDouble, Kind::kUint32, Kind::kInt32,
        Kind::kInt32, Kind::kInt32, Kind::kUint32}, Verdict::kFits, 0, k32},
      {u"%d", {Kind::kInt64}, Verdict::kArgumentDoesNotFit, 1, k32},  // the 64-bit integer that logged 0
      {u"%ld", {Kind::kInt64}, Verdict::kArgumentDoesNotFit, 1, k32},  // l is 32 bits
      {u"%lld", {Kind::kInt32}, Verdict::kArgumentDoesNotFit, 1, Reads::k64BitInteger},
      {u"%d files, %d bytes", {Kind::kInt32, Kind::kInt64}, Verdict::kArgumentDoesNotFit, 2, k32},
      {u"%s: %hc %I64u", {Kind::kWideText, Kind::kInt32, Kind::kUint32}, Verdict::kArgumentDoesNotFit, 3,
       Reads::k64BitInteger},
      {u"%s", {Kind::kNarrowText}, Verdict::kArgumentDoesNotFit, 1, Reads::kUtf16Text},
      {u"%s", {Kind::kInt32}, Verdict::kArgumentDoesNotFit, 1, Reads::kUtf16Text},
      {u"%hs", {Kind::kWideText}, Verdict::kArgumentDoesNotFit, 1, Reads::k8BitText},
      {u"%f", {Kind::kInt32}, Verdict::kArgumentDoesNotFit, 1, Reads::kFloatingPointNumber},
      {u"%c", {Kind::kWideText}, Verdict::kArgumentDoesNotFit, 1, Reads::kUtf16Unit},
      {u"%C", {Kind::kDouble}, Verdict::kArgumentDoesNotFit, 1, Reads::k8BitCharacter},
      {u"%p", {Kind::kInt64}, Verdict::kArgumentDoesNotFit, 1, Reads::kPointerOrText},
      {u"%*d", {Kind::kInt64, Kind::kInt32}, Verdict::kStarIsNotAnInt32, 1, k32},
      {u"%d %*.*f", {Kind::kInt32, Kind::kInt32, Kind::kUint64, Kind::kDouble}, Verdict::kStarIsNotAnInt32, 3,
       k32},
      {u"%d %d", {Kind::kInt32}, Verdict::kTooFewArguments, 2, k32},
      {u"%d %s", {Kind::kInt32}, Verdict::kTooFewArguments, 2, Reads::kUtf16Text},
      {u"%*d", {Kind::kInt32}, Verdict::kTooFewArguments, 2, k32},
      {u"%d", {Kind::kInt32, Kind::kInt32}, Verdict::kTooManyArguments, 2, k32},
      {u"no conversion", {Kind::kInt32}, Verdict::kTooManyArguments, 1, k32},
      {u"%n", {Kind::kPointer}, Verdict::kBadFormat, 0, k32},
      {u"%hp", {Kind::kPointer}, Verdict::kBadFormat, 0, k32},
      {u"trailing %", {}, Verdict::kBadFormat, 0, k32},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const int32 count = static_cast<int32>(c.kinds.size());
    EXPECT_EQ(CheckFormat(c.format, c.kinds.begin(), count), c.verdict) << "case " << i;
    const format_spec::Finding finding = CheckFormatFinding(c.format, c.kinds.begin(), count);
    EXPECT_EQ(finding.verdict, c.verdict) << "case " << i;
    EXPECT_EQ(finding.argument, c.argument) << "case " << i;
    if (c.argument != 0 && c.verdict != Verdict::kTooManyArguments) {
      EXPECT_EQ(finding.reads, c.reads) << "case " << i;
    }
  }
  static_assert(CheckFormat(u"%d of %s", std::initializer_list<Kind>{Kind::kInt32, Kind::kWideText}.begin(), 2) ==
                Verdict::kFits);
  // The finding of a site's own types, as the compiler computes it.
  static_assert(FormatFindingFor<int32, int64>(u"%d files, %d bytes").argument == 2);
  static_assert(FormatFindingFor<int32, int64>(u"%d files, %d bytes").reads == Reads::k32BitInteger);
}

// A site whose channel filters the line out evaluates and packs nothing, not even an
// argument that would build a WideString.
TEST_F(RoutingTest, AFilteredOutSiteEvaluatesNoArgument) {
  g_evaluations = 0;
  int32 textsBuilt = 0;
  const auto text = [&textsBuilt] {
    ++textsBuilt;
    return WideString(u"built");
  };
  KEEL_LOG(g_siteChannel, kLogLevelVerbose, u"%s %d %lld", text(), Counted(), static_cast<int64>(Counted()));
  KEEL_LOG(g_siteChannel, kLogLevelLog, RuntimeFormat{u"%s"}, text());
  EXPECT_EQ(g_evaluations + textsBuilt, 0);
  EXPECT_EQ(main_.LineCount(), 0);
  KEEL_LOG(g_siteChannel, kLogLevelError, u"%s %d", text(), Counted());
  EXPECT_EQ(g_evaluations + textsBuilt, 2);
  EXPECT_EQ(Texts(main_), u"built 1;");
}

TEST(MainLogOutputTest, WithoutALogFileLinesGoToStandardErrorInUtf8) {
  LogChannel channel(u"Sample", kLogLevelWarning, kLogLevelVeryVerbose);
  testing::internal::CaptureStderr();
  KEEL_LOG(channel, kLogLevelLog, u"dropped");
  KEEL_LOG(channel, kLogLevelError, u"kept %d of %s", 42, u"\u00e9t\u00e9");
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "Sample: Error: kept 42 of \xc3\xa9t\xc3\xa9\n");
}

TEST(FatalSiteTest, ReportsAndEndsTheProcess) {
  EXPECT_DEATH(KEEL_LOG_FATAL(g_siteChannel, u"cannot go on: %d", 42), "cannot go on: 42");
  // A fatal site does not ask the channel: a silenced channel still stops the process.
  LogChannel silenced(u"Silenced", 0, 7);
  EXPECT_DEATH(KEEL_LOG_FATAL(silenced, u"still fatal"), "still fatal");
  EXPECT_DEATH(KEEL_LOG(silenced, kLogLevelFatal, u"fatal site %d", 2), "fatal site 2");
}

struct FixedCase {
  int32 units;
  int32 result;
};

TEST(FormatToFixedBufferTest, ReportsTextsThatDoNotFit) {
  char16 buffer[kFixedFormatBufferUnits];
  for (const FixedCase& c : {FixedCase{0, 0}, FixedCase{1023, 1023}, FixedCase{1024, -1},
                             FixedCase{5000, -1}}) {
    const std::u16string text(static_cast<size_t>(c.units), u'a');
    EXPECT_EQ(FormatToFixedBuffer(buffer, u"%s", text.c_str()), c.result) << c.units;
    if (c.result >= 0) {
      EXPECT_EQ(Units(buffer), text);
    }
  }
  EXPECT_EQ(FormatToFixedBuffer(buffer, RuntimeFormat{u"%n"}), -1);
}

// A format chosen at run time that does not fit its argument is a failed ensure, not undefined
// behaviour: the argument is written as its own type. A WideString is a %s argument.
TEST(FormatToFixedBufferTest, WritesEachArgumentAsItsType) {
  ScopedCheckThrows checks;
  char16 buffer[kFixedFormatBufferUnits];
  const int64 big = int64{5} << 33;
  EXPECT_EQ(FormatToFixedBuffer(buffer, RuntimeFormat{u"%d"}, big), 11);
  EXPECT_EQ(Units(buffer), u"42949672960");
  EXPECT_EQ(ScopedCheckThrows::Ensures(), 1);
  EXPECT_EQ(FormatToFixedBuffer(buffer, u"%s and %lld", WideString(u"text"), big), 20);
  EXPECT_EQ(Units(buffer), u"text and 42949672960");
  EXPECT_EQ(ScopedCheckThrows::Ensures(), 1);
}

// The formatting front ends beside the log sites check their formats the same way: each takes
// a CheckedFormat of its arguments' types, so that a format which does not fit them does not
// compile.
TEST(CheckedFormatTest, TheReportFrontEndsTakeCheckedFormats) {
  using format_spec::Verdict;
  static_assert(std::is_same_v<decltype(&FormatToFixedBuffer<int64>),
                               int32 (*)(char16*, CheckedFormat<int64>, const int64&)>);
  static_assert(std::is_same_v<decltype(&ReportErrorFormatted<int64, WideString>),
                               void (*)(const char*, int32, CheckedFormat<int64, WideString>, const int64&,
                                        const WideString&)>);
  static_assert(std::is_same_v<decltype(&PrintFatalErrorMessage<uint64>),
                               void (*)(const char*, const char*, int32, CheckedFormat<uint64>, const uint64&)>);
  // Formats as their callers write them, against the types they might be given.
  static_assert(FormatVerdictFor<WideString>(u"%s statistics") == Verdict::kFits);
  static_assert(FormatVerdictFor<uint64>(u"  page size: %u") == Verdict::kArgumentDoesNotFit);
  static_assert(FormatVerdictFor<int64>(u"n = %d") == Verdict::kArgumentDoesNotFit);
  static_assert(FormatVerdictFor<const char*>(u"%s") == Verdict::kArgumentDoesNotFit);
  static_assert(FormatVerdictFor<double, int64>(u"%.2f MB (%lld)") == Verdict::kFits);
  static_assert(FormatVerdictFor<int32>(u"%d of %d") == Verdict::kTooFewArguments);
  static_assert(FormatVerdictFor<int32, int32>(u"%d") == Verdict::kTooManyArguments);
}

}  // namespace
}  // namespace keel
