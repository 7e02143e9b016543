/*
 * Ends a child process in several fatal ways and reads from the parent what the child left on the
 * disk. EXPECT_DEATH runs its block in that child, so the gathering, the installed hooks and the
 * changed properties are gone afterwards, and the files in the scratch directories are the
 * evidence. Three tests parse the full report; one reads the raw record instead.
 */
#include "keel/diagnostics/crashinfo/crash_info_fatal.h"

#include <dirent.h>

#include <cstring>

#include "keel/base/check.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/diagnostics/crashinfo/crash_info_shared_record.h"
#include "keel/diagnostics/crashinfo/crash_info_testing.h"
#include "keel/memory/out_of_memory.h"

namespace keel {
namespace {

class CrashInfoFatalTest : public CrashInfoTest {
 protected:
  // The full reports the directory holds.
  std::vector<std::string> FullReports() {
    std::vector<std::string> names;
    if (DIR* directory = opendir(ReportDirectory().c_str())) {
      while (const dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        // The hyphen matters: "crash-a.xml" is taken, while a runtime report such as
        // "crashinfo-12.xml" has an "i" in that place and is passed over.
        if (name.rfind("crash-", 0) == 0) names.push_back(name);
      }
      closedir(directory);
    }
    return names;
  }
  std::string ReadReport(const std::string& name) {
    return scratch_.Read("state/keel/crashinfo/" + name);
  }
};

TEST_F(CrashInfoFatalTest, AFailedCheckLeavesAReportOfItsKind) {
  EXPECT_DEATH(
      {
        GatherCrashInfoAtStart();
        KEEL_CHECK_MSG(1 + 1 == 3, "planted failure");
      },
      "planted failure");
  const std::vector<std::string> reports = FullReports();
  ASSERT_EQ(reports.size(), 1u);
  ParsedReport report(ReadReport(reports[0]));
  ASSERT_TRUE(report.Ok());
  EXPECT_EQ(report.Text("KindName"), "FailedCheck");
  EXPECT_EQ(report.Text("IsKindOne"), "true");
  // The message is only the first line of the error buffer, so the failed expression has to stand
  // there; the planted text is looked for in the whole buffer.
  EXPECT_NE(report.Text("Message").find("1 + 1 == 3"), std::string::npos) << report.Text("Message");
  EXPECT_NE(report.Text("SuppliedText").find("planted failure"), std::string::npos);
  EXPECT_NE(report.Text("EntryTable").find("libkeel"), std::string::npos);
  EXPECT_EQ(report.Text("EntryDigest").size(), 40u);
}

TEST_F(CrashInfoFatalTest, TheOutOfMemoryExitLeavesAReportOfItsKind) {
  EXPECT_DEATH(
      {
        GatherCrashInfoAtStart();
        OutOfMemoryReport(uint64{1} << 46, 64);
      },
      "Out of memory");
  const std::vector<std::string> reports = FullReports();
  ASSERT_EQ(reports.size(), 1u);
  ParsedReport report(ReadReport(reports[0]));
  ASSERT_TRUE(report.Ok());
  EXPECT_EQ(report.Text("KindName"), "OutOfMemory");
  EXPECT_EQ(report.Text("OutOfMemory"), "1");
  EXPECT_EQ(report.Text("OutOfMemorySize"), std::to_string(uint64{1} << 46));
  EXPECT_EQ(report.Text("OutOfMemoryAlignment"), "64");
}

TEST_F(CrashInfoFatalTest, TheOutOfMemoryExitLeavesItsFiguresInTheRecord) {
  EXPECT_DEATH(
      {
        GatherCrashInfoAtStart();
        CreateCrashInfoRecordFile();
        OutOfMemoryReport(uint64{1} << 45, 32);
      },
      "Out of memory");
  std::vector<std::string> records;
  if (DIR* directory = opendir(scratch_.Path("run/keel").c_str())) {
    while (const dirent* entry = readdir(directory)) {
      const std::string name = entry->d_name;
      if (name.rfind("crashinfo-", 0) == 0) records.push_back(name);
    }
    closedir(directory);
  }
  ASSERT_EQ(records.size(), 1u);
  const std::string bytes = scratch_.Read("run/keel/" + records[0]);
  // Checked before the copy below, which would read past the end of a shorter file.
  ASSERT_EQ(bytes.size(), kSharedRecordBytes);
  CrashInfoProperties recorded;
  std::memcpy(&recorded, bytes.data() + kSharedPropertiesOffset, sizeof(recorded));
  EXPECT_EQ(recorded.outOfMemory, 1);
  // A different size and alignment from the test above, read from the properties' bytes at their
  // offset in the record.
  EXPECT_EQ(recorded.outOfMemorySize, int64{1} << 45);
  EXPECT_EQ(recorded.outOfMemoryAlignment, 32);
}

TEST_F(CrashInfoFatalTest, AFatalMessageLeavesOneReport) {
  EXPECT_DEATH(
      {
        GatherCrashInfoAtStart();
        KEEL_LOG_FATAL(MemoryLog, u"planted fatal <%d>", 7);
      },
      "planted fatal");
  const std::vector<std::string> reports = FullReports();
  ASSERT_EQ(reports.size(), 1u);
  ParsedReport report(ReadReport(reports[0]));
  ASSERT_TRUE(report.Ok());
  EXPECT_EQ(report.Text("KindName"), "FatalError");
  // The angle brackets must come back unchanged after being written into the document and parsed
  // again.
  EXPECT_NE(report.Text("SuppliedText").find("planted fatal <7>"), std::string::npos);
}

}  // namespace
}  // namespace keel
