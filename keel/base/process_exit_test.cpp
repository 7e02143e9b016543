/*
 * Runs each way of ending the process in a death-test child and checks how that child ended, by
 * exit status or by signal.
 */
#include "keel/base/process_exit.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace keel {
namespace {

// Each end runs in a child process: the exit-request flag is process-wide and stays set.
int ExitStatusForFlag() { return ExitRequestedFlag.load() != 0 ? 3 : 4; }

TEST(ProcessExitDeathTest, EndProcessEndsAtOnceOrOnlyAsksForTheEnd) {
  EXPECT_EXIT(EndProcess(true), ::testing::ExitedWithCode(0), "");
  // EndProcess(false) returns, so the child reports the flag through its own status: 3 when set, 4
  // when not. Neither is a status the tested functions exit with.
  EXPECT_EXIT(
      {
        EndProcess(false);
        _exit(ExitStatusForFlag());
      },
      ::testing::ExitedWithCode(3), "");
}

TEST(ProcessExitDeathTest, LoggedRequestForwardsForce) {
  EXPECT_EXIT(
      {
        RequestProcessExitLogged(false, true);
        _exit(ExitStatusForFlag());
      },
      ::testing::ExitedWithCode(3), "");
  EXPECT_EXIT(RequestProcessExitLogged(true, false), ::testing::ExitedWithCode(1), "");
}

TEST(ProcessExitDeathTest, TheFaultEndsTheProcessBySignal) {
  EXPECT_EXIT(EndProcessWithFault(), ::testing::KilledBySignal(SIGSEGV), "");
}

}  // namespace
}  // namespace keel
