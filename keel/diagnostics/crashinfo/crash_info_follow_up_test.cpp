/*
 * Runs the configuration step against a store built in memory and checks its traces: the session
 * file, the marker, the runtime report and the properties. The fixture swaps the global store and
 * two global file names for its own and puts them back afterwards. Each test adds its documents,
 * turns the runtime report on, calls the step once and then reads the results.
 */
#include "keel/diagnostics/crashinfo/crash_info_follow_up.h"

#include <sys/stat.h>

#include "keel/config/ini_store.h"
#include "keel/diagnostics/crashinfo/crash_info_testing.h"

namespace keel {
namespace {

// A store of its own with a main and a user-settings document, in place of the process's.
class CrashInfoFollowUpTest : public CrashInfoTest {
 protected:
  void SetUp() override {
    CrashInfoTest::SetUp();
    // The gathering is not run here, so the session text that names the session file has to be set
    // by hand.
    CrashInfoCopyText(GetCrashInfoProperties().sessionText, u"Keel-test-session");
    savedStore_ = GlobalConfigStore;
    savedMain_ = GlobalIniFileNames[0];
    savedUser_ = GlobalIniFileNames[kCrashInfoFlagsFileIndex];
    store_ = new IniStore(1);
    GlobalConfigStore = store_;
    GlobalIniFileNames[0] = WideString(scratch_.Wide("Main.ini").c_str());
    GlobalIniFileNames[kCrashInfoFlagsFileIndex] = WideString(scratch_.Wide("User.ini").c_str());
    store_->DisableFileOperations();
  }
  void TearDown() override {
    // The global pointer is put back before the store is deleted, so it never points at freed
    // memory.
    GlobalConfigStore = savedStore_;
    GlobalIniFileNames[0] = savedMain_;
    GlobalIniFileNames[kCrashInfoFlagsFileIndex] = savedUser_;
    delete store_;
    CrashInfoTest::TearDown();
  }

  void AddMain(const char16* text) { Add(GlobalIniFileNames[0], text); }
  void AddUser(const char16* text) { Add(GlobalIniFileNames[kCrashInfoFlagsFileIndex], text); }
  void Add(const WideString& name, const char16* text) {
    IniDocument document;
    IniDocument::ParseText(document, WideString(text));
    store_->AddDocument(name, document);
  }
  std::string SessionFile() {
    const std::string path = Utf8Of(std::u16string(GetSessionFilePath().Chars()));
    // Read takes a path relative to the scratch directory. With a root of "/tmp/x", 6 characters
    // long, the cut at 7 turns "/tmp/x/state/a.ini" into "state/a.ini".
    return scratch_.Read(path.substr(scratch_.Path().size() + 1));
  }
  bool MarkerExists() {
    struct stat info;
    return stat(scratch_.Path("state/keel/crashinfo/reports-off").c_str(), &info) == 0;
  }

  IniStore* store_ = nullptr;
  IniStore* savedStore_ = nullptr;
  WideString savedMain_;
  WideString savedUser_;
};

TEST_F(CrashInfoFollowUpTest, CopiesTheSessionSectionAndReadsTheFlagsAndDescription) {
  AddMain(u"[CrashInfo.Session]\r\nBranch=main\r\nSeat=3\r\n[CrashInfo]\r\nDescription=A <run>\r\n");
  AddUser(u"[CrashInfo]\r\nAllowReports=true\r\nUnattendedReports=false\r\n");
  // The gathering would normally turn the report on; the flags are checked through that report.
  SetRuntimeReportSwitch(1);
  CopyConfigurationSectionAtStart();
  const std::string session = SessionFile();
  EXPECT_NE(session.find("[CrashInfo.Session]"), std::string::npos) << session;
  EXPECT_NE(session.find("Branch=main"), std::string::npos) << session;
  EXPECT_NE(session.find("Seat=3"), std::string::npos) << session;
  EXPECT_FALSE(MarkerExists());
  ParsedReport report(ReadRuntimeReport());
  ASSERT_TRUE(report.Ok());
  EXPECT_EQ(report.Text("RuntimeFlagB"), "true");
  EXPECT_EQ(report.Text("RuntimeFlagC"), "false");
  // The angle brackets show that the property holds the plain text, with no markup escapes.
  EXPECT_EQ(std::u16string(GetCrashInfoProperties().descriptionText), u"A <run>");
}

// The missing section must skip the session file alone: the flags are still read, the marker is
// left and the report is refreshed.
TEST_F(CrashInfoFollowUpTest, WithoutTheSectionNoSessionFileButTheRestRuns) {
  AddMain(u"[Other]\r\nKey=1\r\n");
  AddUser(u"[CrashInfo]\r\nUnattendedReports=true\r\n");
  SetRuntimeReportSwitch(1);
  CopyConfigurationSectionAtStart();
  EXPECT_EQ(SessionFile(), "");
  // Reports are not allowed (the flag is missing): the marker is left.
  EXPECT_TRUE(MarkerExists());
  ParsedReport report(ReadRuntimeReport());
  ASSERT_TRUE(report.Ok());
  // AllowReports is in neither document, so the flag keeps its starting value of zero, while the
  // flag beside it is read.
  EXPECT_EQ(report.Text("RuntimeFlagB"), "false");
  EXPECT_EQ(report.Text("RuntimeFlagC"), "true");
}

}  // namespace
}  // namespace keel
