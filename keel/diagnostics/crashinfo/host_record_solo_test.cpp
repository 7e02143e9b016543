// keel-host keeps its runtime report and record file current, removes both at a clean exit,
// and leaves both behind when it is killed; the next run rebuilds the report from the record
// and removes the record.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "keel/diagnostics/crashinfo/crash_info_shared_record.h"
#include "keel/diagnostics/crashinfo/crash_info_testing.h"

extern char** environ;

namespace keel {
namespace {

// Gives each test a scratch tree of its own and starts the real host inside it. The host's files
// are then found by its process id, so Start must come before ReportPath or RecordPath can be
// used.
class HostRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"state", "run", "config"}) scratch_.MakeDirectories(name);
    environment_ = {"XDG_STATE_HOME=" + scratch_.Path("state"),
                    "XDG_RUNTIME_DIR=" + scratch_.Path("run"),
                    "XDG_CONFIG_HOME=" + scratch_.Path("config"), "HOME=" + scratch_.Path()};
    // Inherited XDG_ and HOME entries are left out, because a name listed twice would leave it to
    // the child which value it reads.
    for (char** variable = environ; *variable != nullptr; ++variable) {
      const std::string text = *variable;
      if (text.rfind("XDG_", 0) != 0 && text.rfind("HOME=", 0) != 0) environment_.push_back(text);
    }
  }

  // Starts keel-host with the arguments and standard input opened from inputPath.
  pid_t Start(const std::vector<std::string>& arguments, const std::string& inputPath) {
    // argv and envp hold bare pointers into the argument strings and environment_, which outlive
    // the spawn call; each array has to end in a null pointer.
    std::vector<char*> argv = {const_cast<char*>(KEEL_HOST_PROGRAM)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& variable : environment_) envp.push_back(variable.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inputPath.c_str(), O_RDWR, 0);
    const std::string log = scratch_.Path("host.log");
    // Standard output and standard error are opened separately on one log, so O_APPEND keeps them
    // from overwriting each other and lets a second run in the same test add to the first one's
    // text.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t child = 0;
    const int result = posix_spawn(&child, KEEL_HOST_PROGRAM, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns an error number; turning it into -1 lets the tests check for failure
    // with ASSERT_GT(child, 0).
    return result == 0 ? child : -1;
  }

  std::string ReportPath(pid_t pid) const {
    return scratch_.Path("state/keel/crashinfo/crashinfo-" + std::to_string(pid) + ".xml");
  }
  std::string RecordPath(pid_t pid) const {
    return scratch_.Path("run/keel/crashinfo-" + std::to_string(pid) + ".rec");
  }
  static bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
  }
  // Waits (a process is starting: as long as it takes, up to a minute) until done() holds.
  template <typename Condition>
  static bool WaitFor(Condition done) {
    // 6000 rounds of 10 ms make 60 seconds, plus whatever time done() itself takes.
    for (int i = 0; i < 6000; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  std::u16string RecordedLine(pid_t pid) const {
    // Read takes a path relative to the scratch directory, so that prefix and its slash are cut
    // off.
    std::string bytes = scratch_.Read(RecordPath(pid).substr(scratch_.Path().size() + 1));
    // A file of any other size gives an empty text, so the copy below stays within the bytes and a
    // WaitFor on this line just polls again.
    if (bytes.size() != kSharedRecordBytes) return u"";
    CrashInfoProperties properties;
    std::memcpy(&properties, bytes.data() + kSharedPropertiesOffset, sizeof(properties));
    // The host may be writing while the file is read, so a terminator is forced before the array
    // becomes a string.
    properties.notifiedTextA[63] = 0;
    return properties.notifiedTextA;
  }

  ScratchDirectory scratch_;
  std::vector<std::string> environment_;
};

TEST_F(HostRecordTest, ACleanExitRemovesTheReportAndTheRecord) {
  const pid_t child = Start({"-exec=raceTestDelays"}, "/dev/null");
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << scratch_.Read("host.log");
  EXPECT_EQ(WEXITSTATUS(status), 0) << scratch_.Read("host.log");
  // SetUp makes only "state", so this directory shows that the host set up its reporting; without
  // this check the two below would also pass for a host that never got that far.
  EXPECT_TRUE(Exists(scratch_.Path("state/keel/crashinfo")));
  EXPECT_FALSE(Exists(ReportPath(child)));
  EXPECT_FALSE(Exists(RecordPath(child)));
}

TEST_F(HostRecordTest, TheSamplingCommandRunsFromExec) {
  const pid_t child = Start({"-exec=crashinfo.SamplingInterval 5; crashinfo.SamplingInterval 0"},
                            "/dev/null");
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  const std::string log = scratch_.Read("host.log");
  // The command asked for 5 and the expected line says 10, so this also pins down that a short
  // interval is raised; the 0 after it stops the sampling.
  EXPECT_NE(log.find("Usage sampling every 10 seconds."), std::string::npos) << log;
  EXPECT_NE(log.find("Usage sampling stopped."), std::string::npos) << log;
}

TEST_F(HostRecordTest, AKilledRunLeavesBothAndASecondRunRestoresIt) {
  // A terminal for standard input, so keel-host waits for console lines.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  // The terminal side can be opened only after grantpt and unlockpt, so both come before Start
  // opens it by name.
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string terminal = ptsname(master);
  const pid_t child = Start({}, terminal);
  ASSERT_GT(child, 0);
  ASSERT_TRUE(WaitFor([&] { return Exists(RecordPath(child)) && Exists(ReportPath(child)); }))
      << scratch_.Read("host.log");
  const char line[] = "raceTestDelays 1\n";
  // The size less one leaves out the terminator, so 17 bytes go out, the newline that ends the
  // console line included.
  ASSERT_EQ(write(master, line, sizeof(line) - 1), static_cast<ssize_t>(sizeof(line) - 1));
  // The kill must wait until the record shows the line, or it could strike before the host has
  // stored it.
  ASSERT_TRUE(WaitFor([&] { return RecordedLine(child) == u"raceTestDelays 1"; }))
      << scratch_.Read("host.log");
  // SIGKILL cannot be caught, so none of the host's exit clean-up runs.
  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = 0;
  // Until it is reaped, the killed host stays a zombie whose process id still exists.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  close(master);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_TRUE(Exists(RecordPath(child)));
  ASSERT_TRUE(Exists(ReportPath(child)));

  // The next run rebuilds the killed run's report from its record and removes the record.
  unlink(ReportPath(child).c_str());
  // The old report has just been unlinked, so the one parsed below must have been written by this
  // run.
  const pid_t next = Start({"-exec=raceTestDelays"}, "/dev/null");
  ASSERT_GT(next, 0);
  ASSERT_EQ(waitpid(next, &status, 0), next);
  EXPECT_FALSE(Exists(RecordPath(child)));
  ParsedReport report(scratch_.Read(ReportPath(child).substr(scratch_.Path().size() + 1)));
  ASSERT_TRUE(report.Ok()) << scratch_.Read("host.log");
  // The rebuilt report has to carry the killed run's process id, not that of the run that wrote
  // it.
  EXPECT_EQ(report.Text("PlatformNumber"), std::to_string(child));
  EXPECT_EQ(report.Text("NotifiedTextA"), "raceTestDelays 1");
  EXPECT_NE(scratch_.Read("host.log").find(ReportPath(child)), std::string::npos)
      << scratch_.Read("host.log");
}

}  // namespace
}  // namespace keel
