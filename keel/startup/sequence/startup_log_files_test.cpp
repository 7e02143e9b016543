/*
 * Exercises the start-up log files on a real file system, under scratch user directories. The
 * fixture sets the command line, forgets the cached paths and makes the log directory, then tests
 * lay out logs and aged directories by hand, call the library and read back what it moved, removed
 * or wrote. The command line, the cached paths and the settings reader are process-wide, so the
 * order of set-up and clean-up matters: a path cached by one test would point into another test's
 * directories.
 */
#include "keel/startup/sequence/startup_log_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "keel/base/date_time.h"
#include "keel/base/local_time.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/diagnostics/command_line.h"
#include "keel/files/file_service.h"
#include "keel/platform/main_settings_reader_testing.h"
#include "keel/startup/sequence/process_startup_testing.h"
#include "keel/strings/string_format.h"

namespace keel {
namespace {

namespace fs = std::filesystem;

std::string Narrow(const char16* text) { return NarrowTestText(text); }

class StartupLogFilesTest : public ::testing::Test {
 protected:
  // The paths are forgotten before LogDirectoryPath is asked, since it keeps its first answer and
  // would otherwise return one computed before this fixture's directories were in place.
  StartupLogFilesTest() {
    CommandLineSet(u"test");
    ResetProcessPaths();
    logs_ = Narrow(LogDirectoryPath());
    fs::create_directories(logs_);
  }
  // This body runs before the members are destroyed, so the earlier reader is installed again
  // before reader_ frees the one the test used.
  ~StartupLogFilesTest() override {
    SetMainSettingsReader(previousReader_);
    ResetProcessPaths();
  }

  // A null text stands for a settings file without the entry, which leaves the purge at its
  // default. The member owns the reader because only a raw pointer is handed over.
  void UseDays(const char16* days) {
    reader_ = std::make_unique<OneNumberSettingsReader>("Logs", "PurgeLogsDays", days);
    SetMainSettingsReader(reader_.get());
  }
  // A directory (or file) in the log directory, last changed that many days ago.
  void MakeAged(const std::string& name, double days, bool directory = true) {
    const std::string path = logs_ + name;
    if (directory) {
      fs::create_directories(path + "/inner");
      std::ofstream(path + "/inner/a.log") << "old";
    } else {
      std::ofstream(path) << "file";
    }
    // Set last, because creating "inner" changes the directory's own time. Only the outer entry is
    // aged (3 days is 259200 seconds back); its contents stay new, so a purge has to judge by the
    // directory itself.
    fs::last_write_time(path, fs::file_time_type::clock::now() -
                                  std::chrono::seconds(static_cast<int64>(days * 86400)));
  }
  bool Exists(const std::string& name) const { return fs::exists(logs_ + name); }

  // Declared first, so it exists before the constructor body computes any path and is destroyed
  // after the other members.
  ScratchUserDirectories directories_;
  std::string logs_;
  std::unique_ptr<OneNumberSettingsReader> reader_;
  MainSettingsReader* previousReader_ = GetMainSettingsReader();
};

TEST_F(StartupLogFilesTest, ThePathsLieInTheStateDirectory) {
  EXPECT_EQ(logs_, directories_.Scratch().Path("state") + "/keel/logs/");
  EXPECT_EQ(Narrow(ApplicationFilePath()), logs_ + "keel.log");
  EXPECT_EQ(Narrow(FormatNumberedName(u"old", 12).Chars()), "old-12");
}

TEST_F(StartupLogFilesTest, TheApplicationFileIsCutTo255Units) {
  // The 300 letters alone exceed the limit, so the cut falls within the state directory's part and
  // nothing of "/keel/logs/keel.log" remains.
  const std::string deep = directories_.Scratch().Path(std::string(300, 'd'));
  setenv("XDG_STATE_HOME", deep.c_str(), 1);
  ResetProcessPaths();
  const std::string path = Narrow(ApplicationFilePath());
  EXPECT_EQ(path.size(), 255u);
  EXPECT_EQ(path, (deep + "/keel/logs/keel.log").substr(0, 255));
}

TEST_F(StartupLogFilesTest, NumberedDirectoriesTakePlainNamesOnly) {
  WideString out(u"untouched");
  EXPECT_FALSE(MakeNumberedDirectory(u"../escape", 1, &out));
  EXPECT_FALSE(MakeNumberedDirectory(u"a/b", 1, &out));
  EXPECT_FALSE(MakeNumberedDirectory(u"..", 1, &out));
  EXPECT_FALSE(MakeNumberedDirectory(u"", 1, &out));
  EXPECT_EQ(Narrow(out.Chars()), "untouched");
  ASSERT_TRUE(MakeNumberedDirectory(u"crash", 3, &out));
  EXPECT_EQ(Narrow(out.Chars()), logs_ + "crash-3/");
  EXPECT_TRUE(fs::is_directory(logs_ + "crash-3"));
}

TEST_F(StartupLogFilesTest, AnEarlierMainLogIsKeptInTheNextNumberedDirectory) {
  // With no main log there is nothing to move, and the optional out may be null.
  EXPECT_FALSE(KeepPreviousMainLog(nullptr));
  std::ofstream(logs_ + "keel.log") << "first run";
  WideString directory;
  ASSERT_TRUE(KeepPreviousMainLog(&directory));
  EXPECT_EQ(Narrow(directory.Chars()), logs_ + "old-1/");
  EXPECT_FALSE(Exists("keel.log"));
  std::ifstream kept(logs_ + "old-1/keel.log");
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "first run");
  // The next number after the highest; names that are not numbered old logs do not count.
  fs::create_directories(logs_ + "old-9");
  fs::create_directories(logs_ + "old-x");
  fs::create_directories(logs_ + "old-99b");
  // old-1 is there from the first move and old-9 was just made, so the next is 10: gaps are not
  // filled, and reading "old-99b" as 99 would give 100.
  std::ofstream(logs_ + "keel.log") << "second run";
  ASSERT_TRUE(KeepPreviousMainLog(&directory));
  EXPECT_EQ(Narrow(directory.Chars()), logs_ + "old-10/");
}

// Starts moved the main logs of ended runs into old-logs directories: a run's log is the one
// that names its session; a session no kept log names gets the log this start kept, and a
// path that no start moves stays as it is.
TEST_F(StartupLogFilesTest, AnEndedRunsMainLogIsFoundWhereAStartMovedIt) {
  // "S-one" is also the beginning of "S-one-more", so a search that accepts a mere prefix could
  // pick old-10 for it instead of old-1.
  for (const auto& [directory, session] :
       {std::pair{"old-1", "S-one"}, std::pair{"old-2", "S-two"}, std::pair{"old-10", "S-one-more"}}) {
    fs::create_directories(logs_ + directory);
    std::ofstream(logs_ + directory + "/keel.log")
        << "Init: a line before\nCrashInfo: Crash information: session " << session
        << ", process 7, report on\n";
  }
  // The run before this start wrote no session line (its channel was quiet).
  std::ofstream(logs_ + "keel.log") << "Init: no session named\n";
  // Registering moves the session-less log into old-11, one past old-10. The lookups below run
  // after unregistering, so the directory this start kept must still be remembered then.
  RegisterStartupLogDevices();
  UnregisterStartupLogDevices();
  const std::string kept = logs_ + "old-11/keel.log";
  ASSERT_TRUE(fs::exists(kept));

  const WideString mainLog(ApplicationFilePath());
  const struct {
    const char16* session;
    std::string found;
  } cases[] = {{u"S-one", logs_ + "old-1/keel.log"},
               {u"S-two", logs_ + "old-2/keel.log"},
               {u"S-one-more", logs_ + "old-10/keel.log"},
               {u"S-unknown", kept},
               {u"", kept}};
  for (const auto& c : cases) {
    EXPECT_EQ(Narrow(LocateEndedRunLog(mainLog, WideString(c.session)).Chars()), c.found)
        << Narrow(c.session);
  }
  // S-one is a session that a kept log names, yet the recorded path wins because it is not the
  // main log's path.
  const WideString elsewhere(u"/var/log/elsewhere.log");
  EXPECT_EQ(Narrow(LocateEndedRunLog(elsewhere, WideString(u"S-one")).Chars()),
            "/var/log/elsewhere.log");
}

TEST_F(StartupLogFilesTest, PurgeRemovesOldLogsPastTheConfiguredDays) {
  MakeAged("old-1", 3);
  MakeAged("old-2", 1);
  MakeAged("old-3", 30, false);  // a file, not a kept log directory
  MakeAged("other-4", 30);
  MakeAged("old-five", 30);
  UseDays(nullptr);  // the default, 2 days
  // Only old-1 meets every condition: 3 days exceed 2, it is a directory, and its name is "old-"
  // with a number.
  EXPECT_EQ(PurgeOldLogEntries(), 1);
  EXPECT_FALSE(Exists("old-1"));
  EXPECT_TRUE(Exists("old-2"));
  EXPECT_TRUE(Exists("old-3"));
  EXPECT_TRUE(Exists("other-4"));
  EXPECT_TRUE(Exists("old-five"));
  // What lies outside the log directory is never touched.
  EXPECT_TRUE(fs::exists(directories_.Scratch().Path("state")));
}

TEST_F(StartupLogFilesTest, PurgeKeepsEverythingBelowOneDay) {
  MakeAged("old-1", 300);
  // A fraction below one counts as keeping everything too. The same 300-day-old directory then
  // survives a limit of 400 and goes at 200.
  for (const char16* days : {u"0", u"-3", u"0.5"}) {
    UseDays(days);
    EXPECT_EQ(PurgeOldLogEntries(), 0) << Narrow(days);
    EXPECT_TRUE(Exists("old-1"));
  }
  UseDays(u"400");
  EXPECT_EQ(PurgeOldLogEntries(), 0);
  UseDays(u"200");
  EXPECT_EQ(PurgeOldLogEntries(), 1);
}

TEST_F(StartupLogFilesTest, TheCommandLinesLogFilesTakeTheirChannels) {
  const std::string memoryLog = directories_.Scratch().Path("memory.log");
  // Three entries: two channels with a path, one without '=' that is skipped, and one with '=' but
  // no channel before it, which still yields a device. Hence the count of 2.
  const std::string text = "test -LogFiles=\"Memory+Config=" + memoryLog + ";skipped;=" +
                           directories_.Scratch().Path("none.log") + "\"";
  CommandLineSet(WideString(text.c_str()).Chars());
  GrowableArray<LogDevice*> devices;
  ParseLogFileDevicesFromCommandLine(&devices);
  EXPECT_EQ(devices.Count(), 2);
  for (LogDevice* device : devices) delete device;

  RegisterStartupLogDevices();
  ASSERT_NE(MainLogFileDevice(), nullptr);
  KEEL_LOG(MemoryLog, kLogLevelLog, u"memory line");
  KEEL_LOG(InitLog, kLogLevelLog, u"init line");
  KEEL_LOG(ConfigLog, kLogLevelLog, u"config line");
  // Both copies are taken while the main log is still open, and they must already hold the lines
  // logged just above.
  EXPECT_TRUE(CopyLogFileTo(u"copy.log"));
  EXPECT_FALSE(CopyLogFileTo(u"../escape.log"));
  // Neither level of this directory exists yet, so the copy has to make both.
  const std::string report = directories_.Scratch().Path("report/files");
  EXPECT_TRUE(CopyMainLogTo(WideString(report.c_str())));
  EXPECT_FALSE(CopyMainLogTo(WideString()));
  // Closes the files before they are read back, so that the texts compared are complete.
  UnregisterStartupLogDevices();
  EXPECT_EQ(MainLogFileDevice(), nullptr);

  // A file that cannot be opened reads as an empty text, so the searches that expect a line fail
  // for it.
  auto read = [](const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string channels = read(memoryLog);
  EXPECT_NE(channels.find("memory line"), std::string::npos);
  EXPECT_NE(channels.find("config line"), std::string::npos);
  // An empty file would pass this check as well; the two finds before it rule that out.
  EXPECT_EQ(channels.find("init line"), std::string::npos);
  const std::string main = read(logs_ + "keel.log");
  EXPECT_NE(main.find("memory line"), std::string::npos);
  EXPECT_NE(main.find("init line"), std::string::npos);
  EXPECT_NE(read(logs_ + "copy.log").find("init line"), std::string::npos);
  EXPECT_NE(read(report + "/keel.log").find("init line"), std::string::npos);
  CommandLineSet(u"test");
}

}  // namespace
}  // namespace keel
