/*
 * Checks crash reports by building them from known values and parsing the XML back, so that
 * escaping, element order and file handling are judged on the finished output. Tests of the
 * runtime report change the process-wide crash properties, refresh, and read the file that
 * results. Tests of the full report fill a TestReport, call BuildDocument and parse its text in
 * memory; that report also draws on the process-wide keys and names. In both cases the values must
 * be set before the refresh or the build, because a finished document does not follow later
 * changes.
 */
#include "keel/diagnostics/crashinfo/crash_info_report.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "keel/diagnostics/crashinfo/crash_info_testing.h"
#include "keel/platform/platform_information.h"

namespace keel {
namespace {

// Compared as a whole vector, so a missing, extra or moved element fails the tests. The runtime
// report has this run directly under its root; the full report has it inside CrashSummary, between
// that section's own first and last elements.
const std::vector<std::string> kCommonElements = {
    "PlatformNumber", "SecondsSinceStart", "PlatformFlagA", "PlatformFlagB", "PlatformFlagC",
    "ApplicationNameText", "PlatformTextA", "BuildConfiguration", "NotifiedTextC", "BuildText",
    "NarrowTextA", "NarrowTextB", "StateWordA", "StateWordB", "SwitchValue", "VersionText",
    "CommandLine", "CultureLcid", "PlatformTextI", "BuildInfoText", "FrameworkDistribution",
    "ExternalFlag", "PlatformTextH", "BaseDirectory", "SettingsDirectory", "IdentityUpper",
    "Identity", "PlatformTextB", "ReservedA", "ReservedB", "NotifiedTextB", "RunMode",
    "NotifiedTextA", "PlatformNumberB", "PlatformNumberC", "PlatformByte", "PlatformTextE",
    "PlatformTextF", "PlatformTextG", "PlatformTextC", "PlatformTextD", "MemoryConstantA",
    "MemoryConstantB", "MemoryConstantC", "MemoryConstantD", "MemoryStat8", "MemoryStat9",
    "MemoryStat10", "MemoryStat11", "MemoryStat12", "MemoryStat13", "OutOfMemory",
    "OutOfMemorySize", "OutOfMemoryAlignment"};

class CrashReportTest : public CrashInfoTest {};

// A full report whose supplied and optional texts are the test's.
class TestReport : public CrashReport {
 public:
  // The pointer is into the member string, so supplied must not change while the report is being
  // built.
  const char16* GetSuppliedText() override { return supplied.c_str(); }
  bool GetOptionalText(WideString* out) override {
    // An empty member stands for "no optional text": the report then has no OptionalText element
    // at all, as the expected list of the summary test shows.
    if (optional.empty()) return false;
    *out = optional.c_str();
    return true;
  }
  std::u16string supplied;
  std::u16string optional;
};

// Goes through the zero-terminated pointer, so anything after a zero unit would be cut off here.
std::string Utf8OfText(const WideString& text) { return Utf8Of(std::u16string(text.Chars())); }

TEST_F(CrashReportTest, RuntimeReportHasTheCommonElementsThenTheRuntimeTailInOrder) {
  const std::string bytes = RefreshAndRead();
  // The declaration has 38 characters; with its CR LF that makes the 40 compared.
  ASSERT_EQ(bytes.substr(0, 40), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n");
  ParsedReport report(bytes);
  ASSERT_TRUE(report.Ok());
  EXPECT_STREQ(reinterpret_cast<const char*>(report.Root()->name), "CrashInformation");
  std::vector<std::string> expected = kCommonElements;
  for (const char* tail : {"NonInteractiveRun", "RuntimeFlagB", "RuntimeFlagC", "LogFilePath"}) {
    expected.emplace_back(tail);
  }
  EXPECT_EQ(ParsedReport::ChildNames(report.Root()), expected);
  EXPECT_EQ(report.Text("PlatformNumber"), "4242");
  // Numbers stay numbers; the flags take the boolean words.
  EXPECT_EQ(report.Text("OutOfMemory"), "0");
  EXPECT_EQ(report.Text("PlatformFlagA"), "true");
  EXPECT_EQ(report.Text("PlatformFlagB"), "false");
  // Every element and section line ends in CR LF.
  EXPECT_EQ(bytes.substr(bytes.size() - 21), "</CrashInformation>\r\n");
}

// The value goes in as UTF-16; readBack is the UTF-8 the parser returns after it has undone the
// escaping.
struct HostileValue {
  std::u16string value;
  std::string readBack;
};

TEST_F(CrashReportTest, HostileValuesAreEscapedOrDroppedAndTheReportStillParses) {
  // Control characters, lone surrogates and U+FFFE or U+FFFF may not occur in XML 1.0 even when
  // escaped, so they have to vanish. A proper surrogate pair such as U+1F600 must survive as one
  // four-byte UTF-8 sequence. CR LF reads back as LF because a parser normalises raw line ends; a
  // CR written as a character reference would come back as a CR.
  const HostileValue cases[] = {
      {u"<>&\"'", "<>&\"'"},
      {u"a\r\nb", "a\nb"},
      {u"a\tb", "a\tb"},
      {u"a\u0001b\u001fc", "abc"},
      {std::u16string(u"a") + char16(0xD800) + u"b", "ab"},
      {std::u16string(u"a") + char16(0xDC00), "a"},
      {u"a\uFFFEb\uFFFF", "ab"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"caf\u00e9", "caf\xC3\xA9"},
  };
  for (const HostileValue& c : cases) {
    SetNotifiedTextA(WideString(c.value.c_str()));
    const std::string bytes = RefreshAndRead();
    ParsedReport report(bytes);
    ASSERT_TRUE(report.Ok()) << bytes;
    EXPECT_EQ(report.Text("NotifiedTextA"), c.readBack);
  }
}

TEST_F(CrashReportTest, KeysBecomeValidNamesAndTextsAreEscapedInTheFullReport) {
  // The leading digit is replaced, not prefixed: "1a" becomes "_a", because an XML name cannot
  // start with a digit. Spaces and angle brackets each turn into one underscore, so "<x>" becomes
  // "_x_".
  SetCrashInfoProperty(WideString(u"1a"), WideString(u"one"));
  SetCrashInfoProperty(WideString(u"a b"), WideString(u"two <&>"));
  SetCrashInfoProperty(WideString(u"<x>"), WideString(u"three"));
  SetCrashInfoPropertySecondary(WideString(u"plain"), WideString(u"four"));
  AddListedName(WideString(u"first & second"));
  TestReport full;
  full.kind = 2;
  full.message = u"boom <now>";
  full.supplied = u"<supplied> & \"raw\"\r\nline";
  // A text that closes its own element: unescaped, it would end OptionalText early and open a
  // stray element.
  full.optional = u"</OptionalText><x>";
  full.BuildDocument();
  ParsedReport report(Utf8OfText(full.text));
  ASSERT_TRUE(report.Ok()) << Utf8OfText(full.text);
  EXPECT_EQ(report.Text("_a"), "one");
  EXPECT_EQ(report.Text("a_b"), "two <&>");
  EXPECT_EQ(report.Text("_x_"), "three");
  EXPECT_EQ(report.Text("plain"), "four");
  EXPECT_EQ(report.Text("Message"), "boom <now>");
  EXPECT_EQ(report.Text("SuppliedText"), "<supplied> & \"raw\"\nline");
  EXPECT_EQ(report.Text("OptionalText"), "</OptionalText><x>");
  EXPECT_EQ(report.Text("ListedName"), "first & second");
  const std::vector<std::string> sections = ParsedReport::ChildNames(report.Root());
  EXPECT_EQ(sections, (std::vector<std::string>{"CrashSummary", "CrashDiagnostics", "KeyValuesA",
                                                "KeyValuesB", "NameList"}));
}

TEST_F(CrashReportTest, EmptyKeysAreLeftOutAndAnEmptyNameListLeavesNoSection) {
  // Added straight to the table, so that the report itself has to cope with an empty key, from
  // which no element name can be made.
  CrashInfoKeyValuesA().Add(WideString(), WideString(u"lost"));
  TestReport full;
  full.BuildDocument();
  ParsedReport report(Utf8OfText(full.text));
  ASSERT_TRUE(report.Ok());
  EXPECT_TRUE(ParsedReport::ChildNames(ParsedReport::Find(report.Root(), "KeyValuesA")).empty());
  EXPECT_EQ(ParsedReport::Find(report.Root(), "NameList"), nullptr);
}

TEST_F(CrashReportTest, EveryKindHasItsNameAndFlags) {
  const char* names[8] = {"Unknown", "FailedCheck", "FatalError", "OutOfMemory",
                          "Hang",    "Unknown",     "OnRequest",  "Unknown"};
  // Covers values without a name of their own too: 0, 5 and 7 all read "Unknown". Each flag
  // follows a single kind, so kind 3 has a name but sets neither flag.
  for (int32 kind = 0; kind < 8; ++kind) {
    TestReport full;
    full.kind = kind;
    full.BuildDocument();
    ParsedReport report(Utf8OfText(full.text));
    ASSERT_TRUE(report.Ok());
    EXPECT_EQ(report.Text("KindName"), names[kind]) << kind;
    EXPECT_EQ(report.Text("IsKindOne"), kind == 1 ? "true" : "false") << kind;
    EXPECT_EQ(report.Text("IsKindTwo"), kind == 2 ? "true" : "false") << kind;
  }
}

TEST_F(CrashReportTest, FullReportSummaryHoldsTheCommonElementsInOrder) {
  TestReport full;
  full.BuildDocument();
  ParsedReport report(Utf8OfText(full.text));
  ASSERT_TRUE(report.Ok());
  // There is no OptionalText among these, since this report leaves its optional text empty.
  std::vector<std::string> expected = {"FormatVersion", "ReportGuid", "SessionLine", "IsKindTwo",
                                       "IsKindOne", "KindName", "Message", "Description"};
  expected.insert(expected.end(), kCommonElements.begin(), kCommonElements.end());
  for (const char* tail : {"ReportNumber", "SuppliedText", "EntryTable", "EntryDigest"}) {
    expected.emplace_back(tail);
  }
  EXPECT_EQ(ParsedReport::ChildNames(ParsedReport::Find(report.Root(), "CrashSummary")), expected);
  EXPECT_EQ(report.Text("FormatVersion"), "3");
  // Without entries both entry elements are empty.
  EXPECT_EQ(report.Text("EntryTable"), "");
  EXPECT_EQ(report.Text("EntryDigest"), "");
}

TEST_F(CrashReportTest, EntryDigestIsTheSha1OfTheProgramAndKeelEntries) {
  TestReport full;
  // The third value belongs to libc, which must stay out of the digest. As a negative number it
  // also shows how the table prints the sign bit: -5 becomes 0xfffffffffffffffb.
  const int64 values[4] = {0x1122334455667788, 0x0102030405060708, -5, 77};
  // The second name has KEEL in capitals and still counts as a keel entry, so the match must
  // ignore case.
  const WideString names[4] = {PlatformTextA(1), WideString(u"/usr/lib/libKEEL.so"),
                               WideString(u"/usr/lib/libc.so.6"), WideString(u"keel-other")};
  for (int32 i = 0; i < 4; ++i) {
    ReportEntry entry;
    entry.name = names[i];
    entry.firstValue = i;
    entry.secondValue = values[i];
    full.entries.Add(entry);
  }
  full.BuildDocument();
  ParsedReport report(Utf8OfText(full.text));
  ASSERT_TRUE(report.Ok());
  // Three of the four values at 8 bytes each, in list order and in the machine's own byte order;
  // the libc value at index 2 is skipped.
  uint8 fed[24];
  std::memcpy(fed, &values[0], 8);
  std::memcpy(fed + 8, &values[1], 8);
  std::memcpy(fed + 16, &values[3], 8);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestBytes = 0;
  ASSERT_EQ(EVP_Digest(fed, sizeof(fed), digest, &digestBytes, EVP_sha1(), nullptr), 1);
  ASSERT_EQ(digestBytes, 20u);
  char hex[41];
  // Each call writes two digits and a zero, and the next call overwrites that zero; 20 bytes thus
  // need 41 characters.
  for (int32 i = 0; i < 20; ++i) snprintf(hex + 2 * i, 3, "%02X", digest[i]);
  EXPECT_EQ(report.Text("EntryDigest"), hex);
  // One line per entry after a first line break, the values in one column after the names.
  const std::string table = report.Text("EntryTable");
  ASSERT_EQ(table.front(), '\n');
  std::vector<size_t> columns;
  for (size_t start = 1; start < table.size();) {
    const size_t end = table.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    // The distance from the start of the line to its first value. Names of different lengths give
    // the same distance only if the shorter ones are padded.
    columns.push_back(table.find(" 0x", start) - start);
    start = end + 1;
  }
  ASSERT_EQ(columns.size(), 4u);
  for (size_t column : columns) EXPECT_EQ(column, columns[0]);
  EXPECT_NE(table.find("/usr/lib/libc.so.6 "), std::string::npos);
  EXPECT_NE(table.find(" 0x0000000000000002 0xfffffffffffffffb\n"), std::string::npos) << table;
}

TEST_F(CrashReportTest, ModuleEntriesNameTheProgramAndTheLibrary) {
  GrowableArray<ReportEntry> entries;
  GatherModuleEntries(&entries);
  ASSERT_GT(entries.Count(), 1);
  EXPECT_TRUE(WideString::Equals(entries[0].name, PlatformTextA(1), false));
  bool library = false;
  for (const ReportEntry& entry : entries) {
    // Each match overwrites the flag, so the last libkeel entry decides. A zero second value
    // counts as no build id.
    if (entry.name.Contains(u"libkeel", CaseMode::Sensitive)) library = entry.secondValue != 0;
  }
  EXPECT_TRUE(library) << "libkeel.so is listed with its build id";
}

TEST_F(CrashReportTest, PlatformTextHIsEmptyWithoutFlagAAndLosesItsFragmentWithIt) {
  // The text stays the same for both refreshes and only the flag changes, so the flag alone
  // decides between an empty element and the shortened text. One space goes with the fragment,
  // which leaves "Debian 12" with a single space.
  CrashInfoCopyText(GetCrashInfoProperties().platformTextH, u"Debian GNU/Linux 12");
  GetCrashInfoProperties().platformFlagA = 0;
  EXPECT_EQ(ParsedReport(RefreshAndRead()).Text("PlatformTextH"), "");
  GetCrashInfoProperties().platformFlagA = 1;
  EXPECT_EQ(ParsedReport(RefreshAndRead()).Text("PlatformTextH"), "Debian 12");
}

TEST_F(CrashReportTest, SwitchZeroWritesNoFile) {
  SetRuntimeReportSwitch(0);
  CrashInfoRefresh();
  struct stat info;
  EXPECT_NE(stat(RuntimeReportPath().c_str(), &info), 0);
}

TEST_F(CrashReportTest, ReportsAreTheUsersAloneAndNeverWrittenThroughALink) {
  RefreshAndRead();
  struct stat info;
  ASSERT_EQ(stat(RuntimeReportPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(ReportDirectory().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  scratch_.Write("target.txt", "keep me");
  // symlink fails on a path that exists, so the first report has to go before the link can take
  // its place.
  ASSERT_EQ(unlink(RuntimeReportPath().c_str()), 0);
  ASSERT_EQ(symlink(scratch_.Path("target.txt").c_str(), RuntimeReportPath().c_str()), 0);
  const std::string bytes = RefreshAndRead();
  EXPECT_EQ(scratch_.Read("target.txt"), "keep me");
  // lstat looks at the path itself, whereas stat would follow a link and report a regular file
  // even if the link were still there.
  ASSERT_EQ(lstat(RuntimeReportPath().c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_TRUE(ParsedReport(bytes).Ok());
}

TEST_F(CrashReportTest, AReportDirectoryThatIsALinkIsRefused) {
  scratch_.MakeDirectories("elsewhere");
  scratch_.MakeDirectories("state/keel");
  // The link takes the place of the report directory itself, so a report written through it would
  // land in "elsewhere" under the run's number, 4242.
  ASSERT_TRUE(scratch_.Link("elsewhere", "state/keel/crashinfo"));
  RefreshAndRead();
  EXPECT_TRUE(CrashInfoReportDirectory().IsEmpty());
  EXPECT_EQ(scratch_.Read("elsewhere/crashinfo-4242.xml"), "");
}

TEST_F(CrashReportTest, FullReportNamesKeepOnlySafeCharacters) {
  for (int32 i = 0; i < 3; ++i) {
    const WideString name = MakeReportNameText();
    for (const char16* c = name.Chars(); *c != 0; ++c) {
      const bool safe = (*c >= u'a' && *c <= u'z') || (*c >= u'A' && *c <= u'Z') ||
                        (*c >= u'0' && *c <= u'9') || *c == u'.' || *c == u'-' || *c == u'_';
      EXPECT_TRUE(safe) << Utf8OfText(name);
    }
  }
  // Two calls in a row must differ, or a second report could take the name of the first.
  EXPECT_FALSE(WideString::Equals(MakeReportNameText(), MakeReportNameText(), false));
}

TEST_F(CrashReportTest, SettersRacingOnTwoThreadsLeaveASoundReport) {
  SetRuntimeReportSwitch(1);
  std::atomic<bool> go{false};
  // Both threads wait for go, so neither gets through its loop before the other has started. The
  // texts alternate between short and long, so that a half-written value would be likely to show.
  auto run = [&](int32 which) {
    while (!go.load()) std::this_thread::yield();
    for (int32 i = 0; i < 50; ++i) {
      if (which == 0) {
        SetNotifiedTextA(WideString(i % 2 == 0 ? u"<first>" : u"a much longer second text"));
        CrashInfoRefresh();
      } else {
        CrashIdentityUpdate update;
        update.setDescription = true;
        update.description = i % 2 == 0 ? u"one & two" : u"three";
        SetCrashIdentity(update);
        SetCrashInfoProperty(WideString(u"key"), WideString(i % 2 == 0 ? u"x" : u""));
      }
    }
  };
  std::thread a(run, 0);
  std::thread b(run, 1);
  go = true;
  a.join();
  b.join();
  // Read without another refresh, so this is the file the race itself left. The last pass has i =
  // 49, which is odd, and thread 0 refreshes after setting the text; the longer text must
  // therefore be there.
  ParsedReport report(ReadRuntimeReport());
  ASSERT_TRUE(report.Ok());
  EXPECT_EQ(report.Text("NotifiedTextA"), "a much longer second text");
}

}  // namespace
}  // namespace keel
