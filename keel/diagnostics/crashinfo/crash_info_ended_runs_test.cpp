#include "keel/diagnostics/crashinfo/crash_info_ended_runs.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "keel/diagnostics/crashinfo/crash_info_shared_record.h"
#include "keel/diagnostics/crashinfo/crash_info_testing.h"
#include "keel/diagnostics/recording_log_device_testing.h"
#include "keel/platform/main_settings_reader_testing.h"

namespace keel {
namespace {

namespace fs = std::filesystem;

// Numbers past the largest process id: no process ever has them.
constexpr uint32 kEnded = 0x7ffffff0;
constexpr uint32 kEndedDamaged = 0x7ffffff1;

class CrashInfoEndedRunsTest : public CrashInfoTest {
 protected:
  void SetUp() override {
    CrashInfoTest::SetUp();
    scratch_.MakeDirectories("run/keel");
    scratch_.MakeDirectories("state/keel/crashinfo");
    previousReader_ = SetMainSettingsReader(nullptr);
  }
  void TearDown() override {
    SetMainSettingsReader(previousReader_);
    CrashInfoTest::TearDown();
  }

  // This process's number, the names its run's record and report take, and a name moved aside
  // to an index.
  const uint32 mine = static_cast<uint32>(getpid());
  const std::string number = std::to_string(mine);
  const std::string record = "run/keel/crashinfo-" + number + ".rec";
  const std::string report = "state/keel/crashinfo/crashinfo-" + number + ".xml";
  static std::string aside(const std::string& path, int index) {
    return path.substr(0, path.size() - 4) + "-" + std::to_string(index) + path.substr(path.size() - 4);
  }

  // The record a run of that number leaves, with its notified text.
  std::string RecordOf(uint32 number, const char16* text) {
    const CrashInfoProperties live = GetCrashInfoProperties();
    GetCrashInfoProperties().platformNumber = number;
    CrashInfoCopyText(GetCrashInfoProperties().notifiedTextA, text);
    std::vector<uint8> record(kSharedRecordBytes, 0);
    CopyCrashInfoToSharedRecord(record.data());
    GetCrashInfoProperties() = live;
    return std::string(record.begin(), record.end());
  }
  bool Logged(const std::string& part) const {
    for (const std::u16string& line : lines_.Texts()) {
      if (Utf8Of(line).find(part) != std::string::npos) return true;
    }
    return false;
  }

  RecordingLogDevice lines_;
  ScopedMainLogDevice attach_{lines_};
  MainSettingsReader* previousReader_ = nullptr;
};

TEST_F(CrashInfoEndedRunsTest, RecordsOfEndedRunsBecomeReportsAndGo) {
  const std::string running = "run/keel/crashinfo-" + std::to_string(getpid()) + ".rec";
  const std::string ended = "run/keel/crashinfo-" + std::to_string(kEnded) + ".rec";
  const std::string damaged = "run/keel/crashinfo-" + std::to_string(kEndedDamaged) + ".rec";
  scratch_.Write(ended, RecordOf(kEnded, u"the ended run"));
  scratch_.Write(running, RecordOf(getpid(), u"a running one"));
  scratch_.Write(damaged, std::string(100, 'x'));
  const char* others[] = {"run/keel/crashinfo-12x.rec", "run/keel/CRASHINFO-2147483634.REC",
                          "run/keel/other.rec", "run/keel/crashinfo-.rec"};
  for (const char* other : others) scratch_.Write(other, RecordOf(kEnded, u"not a record's name"));

  EXPECT_EQ(RestoreRecordsOfEndedRuns(), 1);
  const std::string report = "state/keel/crashinfo/crashinfo-" + std::to_string(kEnded) + ".xml";
  ParsedReport rebuilt(scratch_.Read(report));
  ASSERT_TRUE(rebuilt.Ok());
  EXPECT_EQ(rebuilt.Text("NotifiedTextA"), "the ended run");
  EXPECT_TRUE(Logged(scratch_.Path(report))) << "one line names the report";
  EXPECT_TRUE(Logged(scratch_.Path(damaged))) << "and one the record that could not be read";
  EXPECT_FALSE(scratch_.Exists(ended));
  EXPECT_FALSE(scratch_.Exists(damaged));
  EXPECT_TRUE(scratch_.Exists(running));
  for (const char* other : others) EXPECT_TRUE(scratch_.Exists(other)) << other;
  // The live run's own report is not made by it.
  EXPECT_FALSE(scratch_.Exists("state/keel/crashinfo/crashinfo-4242.xml"));

  lines_.Clear();
  EXPECT_EQ(RestoreRecordsOfEndedRuns(), 0);
  EXPECT_TRUE(lines_.Lines().empty());
}

// The record is the only copy of an ended run's tables, names and figures: while its report
// cannot be written (the report's place taken, a file-size limit as on a full disk) it stays,
// and the next start that can write the report removes it.
TEST_F(CrashInfoEndedRunsTest, ARecordIsKeptUntilItsReportIsWritten) {
  const std::string ended = "run/keel/crashinfo-" + std::to_string(kEnded) + ".rec";
  const std::string report = "state/keel/crashinfo/crashinfo-" + std::to_string(kEnded) + ".xml";
  const struct {
    const char* what;
    bool directoryInItsPlace;
    rlim_t fileSizeLimit;
  } cases[] = {{"a directory where the report goes", true, RLIM_INFINITY},
               {"a file-size limit below the report's size", false, 512}};
  for (const auto& c : cases) {
    scratch_.Write(ended, RecordOf(kEnded, u"the ended run"));
    if (c.directoryInItsPlace) scratch_.MakeDirectories(report);
    // A child of its own: the limit is the process's, and a write past it raises SIGXFSZ.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{c.fileSizeLimit, c.fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
      _exit(RestoreRecordsOfEndedRuns() == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << c.what;
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.what << ": no report was rebuilt";
    EXPECT_TRUE(scratch_.Exists(ended)) << c.what;
    if (c.directoryInItsPlace) fs::remove(scratch_.Path(report));
    EXPECT_FALSE(scratch_.Exists(report)) << c.what << ": no report, not a part of one";

    EXPECT_EQ(RestoreRecordsOfEndedRuns(), 1) << c.what;
    EXPECT_FALSE(scratch_.Exists(ended)) << c.what;
    ParsedReport rebuilt(scratch_.Read(report));
    ASSERT_TRUE(rebuilt.Ok()) << c.what;
    EXPECT_EQ(rebuilt.Text("NotifiedTextA"), "the ended run");
    fs::remove(scratch_.Path(report));
  }
  // The line of a kept record says so.
  scratch_.Write(ended, RecordOf(kEnded, u"the ended run"));
  scratch_.MakeDirectories(report);
  EXPECT_EQ(RestoreRecordsOfEndedRuns(), 0);
  EXPECT_TRUE(scratch_.Exists(ended));
  EXPECT_TRUE(Logged("the record is kept"));
  fs::remove(scratch_.Path(report));
}

// A start whose process number is an ended run's (in a container every start gets the same
// one) moves that run's record and runtime report aside before it makes its own, at the next
// index free for both; the restore then rebuilds each moved record's report there, though a
// process of its number runs, and the purge counts the moved reports as old ones.
TEST_F(CrashInfoEndedRunsTest, FilesAtThisRunsOwnNamesAreMovedAsideThenRestored) {
  EXPECT_FALSE(MoveAsideFilesOfEndedRunOfNumber(mine));
  scratch_.Write(record, RecordOf(mine, u"the first killed run"));
  scratch_.Write(report, "<report>first</report>");
  EXPECT_TRUE(MoveAsideFilesOfEndedRunOfNumber(mine));
  EXPECT_FALSE(scratch_.Exists(record));
  EXPECT_FALSE(scratch_.Exists(report));
  EXPECT_EQ(scratch_.Read(aside(report, 1)), "<report>first</report>");
  EXPECT_TRUE(Logged(scratch_.Path(aside(record, 1))));
  // A run that left its report alone; then one that left both, with a file in the way of the
  // first free index, which is not replaced.
  scratch_.Write(report, "<report>second</report>");
  EXPECT_TRUE(MoveAsideFilesOfEndedRunOfNumber(mine));
  scratch_.Write(aside(record, 3), "in the way");
  scratch_.Write(record, RecordOf(mine, u"the third killed run"));
  scratch_.Write(report, "<report>third</report>");
  EXPECT_TRUE(MoveAsideFilesOfEndedRunOfNumber(mine));
  EXPECT_EQ(scratch_.Read(aside(report, 2)), "<report>second</report>");
  EXPECT_FALSE(scratch_.Exists(aside(record, 2)));
  EXPECT_EQ(scratch_.Read(aside(record, 3)), "in the way");
  EXPECT_EQ(scratch_.Read(aside(report, 4)), "<report>third</report>");

  EXPECT_EQ(RestoreRecordsOfEndedRuns(), 2);
  for (const auto& [index, text] : {std::pair{1, "the first killed run"}, std::pair{4, "the third killed run"}}) {
    ParsedReport rebuilt(scratch_.Read(aside(report, index)));
    ASSERT_TRUE(rebuilt.Ok()) << index;
    EXPECT_EQ(rebuilt.Text("NotifiedTextA"), text);
    EXPECT_FALSE(scratch_.Exists(aside(record, index)));
  }
  EXPECT_FALSE(scratch_.Exists(aside(record, 3))) << "no record: removed unread, with a line";
  EXPECT_EQ(scratch_.Read(aside(report, 2)), "<report>second</report>");

  OneNumberSettingsReader reader("CrashInfo", "KeepOldReports", u"1");
  SetMainSettingsReader(&reader);
  EXPECT_EQ(PurgeOldCrashReports(), 2);
  SetMainSettingsReader(nullptr);

  // Once this run has made its record, what is at its names is its own.
  scratch_.Write(record, RecordOf(mine, u"this run"));
  uint8 live[16] = {};
  SetCrashInfoSharedRecord(live);
  EXPECT_FALSE(MoveAsideFilesOfEndedRunOfNumber(mine));
  SetCrashInfoSharedRecord(nullptr);
  EXPECT_TRUE(scratch_.Exists(record));
}

// A moved record's report is rebuilt under the record's index, so an index is free only when
// neither name of it is taken, whichever files the run left: a run that left its report alone,
// then one that left its record alone (or the other way round), each keep their own.
TEST_F(CrashInfoEndedRunsTest, ARunThatLeftOneFileTakesAnIndexFreeForBoth) {
  for (const bool reportFirst : {true, false}) {
    SCOPED_TRACE(reportFirst ? "the report first" : "the record first");
    for (int index : {1, 2}) {
      fs::remove(scratch_.Path(aside(record, index)));
      fs::remove(scratch_.Path(aside(report, index)));
    }
    for (const bool leavesReport : {reportFirst, !reportFirst}) {
      if (leavesReport) {
        scratch_.Write(report, "<report>left alone</report>");
      } else {
        scratch_.Write(record, RecordOf(mine, u"the run that left its record"));
      }
      ASSERT_TRUE(MoveAsideFilesOfEndedRunOfNumber(mine));
    }
    const int reportAt = reportFirst ? 1 : 2;
    const int recordAt = reportFirst ? 2 : 1;
    EXPECT_FALSE(scratch_.Exists(aside(record, reportAt)));
    EXPECT_FALSE(scratch_.Exists(aside(report, recordAt)));
    EXPECT_EQ(RestoreRecordsOfEndedRuns(), 1);
    EXPECT_EQ(scratch_.Read(aside(report, reportAt)), "<report>left alone</report>");
    ParsedReport rebuilt(scratch_.Read(aside(report, recordAt)));
    ASSERT_TRUE(rebuilt.Ok());
    EXPECT_EQ(rebuilt.Text("NotifiedTextA"), "the run that left its record");
  }
}

TEST_F(CrashInfoEndedRunsTest, OnlyTheConfiguredNumberOfOldReportsIsKept) {
  const std::string directory = "state/keel/crashinfo/";
  const std::string runningReport = "crashinfo-" + std::to_string(getpid()) + ".xml";
  const std::string endedReport = "crashinfo-" + std::to_string(kEnded) + ".xml";
  // Name and age in days: three old reports, the report of a running process (never old),
  // and files that are no reports.
  const std::vector<std::pair<std::string, int>> files = {
      {"crash-a.xml", 5},     {"crash-b.xml", 4},   {endedReport, 3},
      {runningReport, 10},    {"crash-c.txt", 20},  {"Crash-d.XML", 20},
      {"reports-off", 30},    {"Keel-session-session.ini", 30}};
  const struct {
    const char16* keep;
    int32 removed;
    std::set<std::string> gone;
  } cases[] = {
      {nullptr, 0, {}},  // ten by default
      {u"3", 0, {}},
      {u"2", 1, {"crash-a.xml"}},
      {u"1", 2, {"crash-a.xml", "crash-b.xml"}},
      {u"1.9", 2, {"crash-a.xml", "crash-b.xml"}},
      {u"0", 0, {}},  // fewer than one keeps every report
      {u"-4", 0, {}},
  };
  for (const auto& c : cases) {
    const auto now = fs::file_time_type::clock::now();
    for (const auto& [name, days] : files) {
      scratch_.Write(directory + name, "<report/>");
      fs::last_write_time(scratch_.Path(directory + name), now - std::chrono::hours(24 * days));
    }
    OneNumberSettingsReader reader("CrashInfo", "KeepOldReports", c.keep);
    SetMainSettingsReader(&reader);
    const std::string what = c.keep != nullptr ? NarrowTestText(c.keep) : "default";
    EXPECT_EQ(PurgeOldCrashReports(), c.removed) << what;
    for (const auto& entry : files) {
      const bool gone = c.gone.count(entry.first) != 0;
      EXPECT_EQ(scratch_.Exists(directory + entry.first), !gone) << what << ": " << entry.first;
      if (gone) {
        EXPECT_TRUE(Logged(entry.first)) << what << ": " << entry.first;
      }
    }
    SetMainSettingsReader(nullptr);
  }
}

}  // namespace
}  // namespace keel
