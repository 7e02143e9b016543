// A program of its own: launching sets PATH and watches the process's children and SIGCHLD.
#include "keel/platform/launch_target.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "keel/platform/scratch_directory_testing.h"

extern char** environ;

namespace keel {
namespace {

// PATH names only a scratch directory, where an opener script may stand in for the desktop's.
class LaunchTargetTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* path = getenv("PATH");
    savedPath_ = path != nullptr ? path : "";
    setenv("PATH", scratch_.Path().c_str(), 1);
  }
  void TearDown() override { setenv("PATH", savedPath_.c_str(), 1); }

  // An opener that notes its process id and ends at once.
  void InstallOpener() {
    scratch_.Write(kLaunchOpenerProgram, "#!/bin/sh\necho $$ > '" + scratch_.Path("opener.pid") + ".part'\n/bin/mv '" +
                                             scratch_.Path("opener.pid") + ".part' '" +
                                             scratch_.Path("opener.pid") + "'\n");
    chmod(scratch_.Path(kLaunchOpenerProgram).c_str(), 0700);
  }

  // The host's own child: a program that ends at once.
  static pid_t StartHostChild() {
    pid_t child = 0;
    const char* arguments[] = {"/bin/true", nullptr};
    EXPECT_EQ(posix_spawn(&child, "/bin/true", nullptr, nullptr, const_cast<char* const*>(arguments), environ), 0);
    return child;
  }

  ScratchDirectory scratch_;
  std::string savedPath_;
};

// Whether the process still has the child as a zombie (ended, not reaped).
bool IsZombie(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// Launching, whether the opener starts or not, leaves the host's children to the host: it
// waits for its own child and gets its status, and SIGCHLD is handled as before.
TEST_F(LaunchTargetTest, TheHostStillWaitsForItsOwnChildren) {
  for (const bool openerPresent : {false, true}) {
    SCOPED_TRACE(openerPresent ? "the opener starts" : "the opener cannot start");
    if (openerPresent) InstallOpener();
    const pid_t hostChild = StartHostChild();
    ASSERT_GT(hostChild, 0);
    EXPECT_EQ(LaunchExternalTarget(u"https://example.invalid/"), openerPresent);
    struct sigaction current {};
    ASSERT_EQ(sigaction(SIGCHLD, nullptr, &current), 0);
    EXPECT_EQ(current.sa_flags & SA_NOCLDWAIT, 0);
    int status = -1;
    EXPECT_EQ(waitpid(hostChild, &status, 0), hostChild);
    EXPECT_TRUE(WIFEXITED(status));
  }
}

// An opener that has ended is reaped at the next launch; none is left behind as a zombie.
TEST_F(LaunchTargetTest, AnEndedOpenerIsReapedByTheNextLaunch) {
  InstallOpener();
  ASSERT_TRUE(LaunchExternalTarget(u"first"));
  pid_t opener = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(scratch_.Path("opener.pid"));
    if ((in >> opener) && opener > 0 && IsZombie(opener)) break;
    opener = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GT(opener, 0) << "the opener did not end";
  ASSERT_TRUE(LaunchExternalTarget(u"second"));
  EXPECT_FALSE(IsZombie(opener));
  EXPECT_EQ(waitpid(opener, nullptr, WNOHANG), -1);  // reaped: no such child any more
}

}  // namespace
}  // namespace keel
