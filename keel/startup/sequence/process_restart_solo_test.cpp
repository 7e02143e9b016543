// Starting and stopping the library again and again in one process, as a test harness that
// starts it per test does: every start after a clean stop behaves as the first, and no stop
// leaves a pooled event behind.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "keel/callbacks/timed_callback_queue.h"
#include "keel/diagnostics/assertion_report.h"
#include "keel/diagnostics/console/console_registry.h"
#include "keel/diagnostics/console/console_variable.h"
#include "keel/startup/sequence/process_startup.h"
#include "keel/startup/sequence/process_startup_testing.h"
#include "keel/startup/sequence/startup_log_files.h"
#include "keel/tasks/async_launch.h"
#include "keel/tasks/sync_event_pool.h"

namespace keel {
namespace {

std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines of the log at error level or worse ("<channel>: Error: ...", "... Fatal: ...").
std::string ErrorLines(const std::string& log) {
  std::istringstream lines(log);
  std::string found;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("Error: ") != std::string::npos || line.find("Fatal: ") != std::string::npos ||
        line.find("Ensure failed") != std::string::npos) {
      found += line + "\n";
    }
  }
  return found;
}

int Occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(ProcessRestartTest, FiveStartsAfterCleanStopsEachBehaveAsTheFirst) {
  ScratchUserDirectories directories;
  const int64 failedEnsures = GetEnsureFailureCount();
  constexpr int kRounds = 5;
  int32 firstTimedCallbacks = -1;
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(StartProcess(u"-unattended"));
    // What a start registers it registers once: nothing piles up from the earlier runs.
    const int32 timedCallbacks = CoreTimedCallbackQueue::Get().EntryCount();
    if (round == 1) firstTimedCallbacks = timedCallbacks;
    EXPECT_EQ(timedCallbacks, firstTimedCallbacks);
    if (round == kRounds) {
      // Console lines notify the change sinks; the registry's configuration check comes with
      // its eleventh notification and finds the values configuration gave.
      ConsoleRegistry& registry = *ConsoleRegistry::Get();
      for (int line = 0; line < 6; ++line) registry.NotifyChangeSinks();
      ConsoleVariable* restricted = registry.FindVariable(u"console.ConfigCheckRestricted");
      ASSERT_NE(restricted, nullptr) << "the check ran";
      EXPECT_EQ(restricted->GetInt(), 24);
      EXPECT_EQ(registry.FindVariable(u"console.ConfigCheckAdopted")->GetInt(), 1);
      EXPECT_EQ(registry.FindVariable(u"console.ConfigCheckFirst")->GetInt(), 1);
    }
    // A future the program keeps past the stop gives its pooled event back afterwards.
    Promise promise;
    Future future = promise.GetFuture();
    promise.Complete(0);
    StopProcess();
    EXPECT_EQ(SyncEventPool::IdleEventCount(), 0) << "every idle event is freed by the stop";
    future.Reset();
    EXPECT_EQ(SyncEventPool::IdleEventCount(), 0) << "an event given back later is deleted";

    const std::string log = ReadTextFile(NarrowTestText(ApplicationFilePath()));
    EXPECT_NE(log.find("self-tests registered"), std::string::npos) << "the round's whole log";
    EXPECT_EQ(ErrorLines(log), "");
    EXPECT_EQ(Occurrences(log, "Crash information: session "), 1) << log;
  }
  EXPECT_EQ(GetEnsureFailureCount(), failedEnsures);
}

}  // namespace
}  // namespace keel
