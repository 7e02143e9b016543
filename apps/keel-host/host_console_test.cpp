// keel-host's console session and exit codes, seen from outside: the built program runs in a
// child process, at a pseudo-terminal where a terminal matters, and what it answers on
// standard output and the code it exits with are read.
#include <gtest/gtest.h>

#include <signal.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "apps/keel-host/host_process_testing.h"

namespace {

using keel_host_testing::ACrashRecordIsLeft;
using keel_host_testing::EndedThroughStopProcess;
using keel_host_testing::HostProcess;
using keel_host_testing::HostResult;
using keel_host_testing::RecordedConsoleLine;
using keel_host_testing::RunHost;

constexpr const char* kPrompt = "keel> ";
// A line that runs for seconds on every worker.
constexpr const char* kLongLine = "taskParallelWork 40000";
constexpr const char16_t* kLongLineText = u"taskParallelWork 40000";
constexpr const char* kEndedWithoutCleanExit = "ended without its clean exit";

// Waits until the host has started running the line (its crash record names it), as long as a
// loaded machine needs.
bool WaitUntilRunning(const keel::ScratchDirectory& scratch, const HostProcess& host,
                      const std::u16string& line) {
  const auto deadline = std::chrono::steady_clock::now() + keel_host_testing::kHostTimeLimit;
  while (RecordedConsoleLine(scratch, host.Pid()) != line) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    usleep(5000);
  }
  return true;
}

// keel-host with the text as its standard input, a pipe closed after it.
HostResult RunHostWithInput(const keel::ScratchDirectory& scratch, const std::string& text,
                            const std::vector<std::string>& arguments = {}) {
  HostProcess host(scratch, arguments, HostProcess::Input::kPipe);
  host.Type(text);
  host.CloseInput();
  const int exitCode = host.Finish();
  return {exitCode, host.output};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every way out of a session at the terminal ends through the library's exit sequence; a
// signal says so in the exit code. A switch does not keep the terminal from being read.
TEST(HostConsoleTest, EveryWayOutOfATerminalSessionStopsTheProcess) {
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    const char* typed;  // null: SIGTERM is sent
    int exitCode;
  } cases[] = {
      {"Exit", {}, "Exit\n", 0},
      {"quit in other case", {"-nothreading"}, "quit\n", 0},
      {"Ctrl-D", {"-LogCmds=Host Verbose"}, "\x04", 0},
      {"Ctrl-C", {}, "\x03", 128 + SIGINT},
      {"SIGTERM", {"-nohangmonitor"}, nullptr, 128 + SIGTERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    keel::ScratchDirectory scratch;
    HostProcess host(scratch, c.arguments, HostProcess::Input::kTerminal);
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(host.ReadUntil(kPrompt)) << host.output;
    // The first line says how to get help and how to leave.
    EXPECT_NE(host.output.find("Help lists the console commands and variables"),
              std::string::npos)
        << host.output;
    EXPECT_NE(host.output.find("Exit or Quit (or Ctrl-D) leaves"), std::string::npos);
    host.Type("io.Mounts\n");
    ASSERT_TRUE(host.ReadUntil("0 containers mounted")) << host.output;
    ASSERT_TRUE(host.ReadUntil(kPrompt)) << host.output;
    if (c.typed != nullptr) {
      host.Type(c.typed);
    } else {
      host.Signal(SIGTERM);
    }
    EXPECT_EQ(host.Finish(), c.exitCode) << host.output;
    EXPECT_TRUE(EndedThroughStopProcess(scratch)) << scratch.Read("stderr.txt");
  }
}

// SIGINT or SIGTERM while a line runs ends the run through the exit sequence when the line
// returns, wherever the line came from: its answer comes, no further line runs, the exit code
// is 128 + the signal, and the next run finds no run that ended without its clean exit.
TEST(HostConsoleTest, AStopSignalWhileALineRunsEndsTheRunWhenTheLineReturns) {
  const struct {
    const char* name;
    HostProcess::Input input;
    bool exec;      // the lines come from -exec, else from standard input
    int signal;
    bool ctrlC;     // typed at the terminal, else sent
  } cases[] = {
      {"Ctrl-C at the terminal", HostProcess::Input::kTerminal, false, SIGINT, true},
      {"SIGTERM at the terminal", HostProcess::Input::kTerminal, false, SIGTERM, false},
      {"SIGINT to piped lines", HostProcess::Input::kPipe, false, SIGINT, false},
      {"SIGTERM to -exec lines", HostProcess::Input::kNone, true, SIGTERM, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    keel::ScratchDirectory scratch;
    std::vector<std::string> arguments;
    if (c.exec) arguments.push_back(std::string("-exec=") + kLongLine + "; io.Mounts");
    HostProcess host(scratch, arguments, c.input);
    ASSERT_TRUE(host.Started());
    if (c.input == HostProcess::Input::kTerminal) {
      ASSERT_TRUE(host.ReadUntil(kPrompt)) << host.output;
    }
    if (!c.exec) host.Type(std::string(kLongLine) + "\nio.Mounts\n");
    ASSERT_TRUE(WaitUntilRunning(scratch, host, kLongLineText)) << scratch.Read("stderr.txt");
    if (c.ctrlC) {
      host.Type("\x03");
    } else {
      host.Signal(c.signal);
    }
    const std::string name = c.signal == SIGINT ? "SIGINT" : "SIGTERM";
    ASSERT_TRUE(host.ReadUntil(name + ": the run ends when the work under way returns")) << host.output;
    ASSERT_TRUE(host.ReadUntil("ParallelFor: 40000 indices ran on ")) << host.output;
    ASSERT_TRUE(host.ReadUntil(name + ": leaving.")) << host.output;
    EXPECT_EQ(host.Finish(), 128 + c.signal) << host.output;
    EXPECT_EQ(host.output.find("0 containers mounted"), std::string::npos) << host.output;
    EXPECT_TRUE(EndedThroughStopProcess(scratch)) << scratch.Read("stderr.txt");
    EXPECT_FALSE(ACrashRecordIsLeft(scratch));
    const HostResult next = RunHost(scratch, {"-exec=io.Mounts"});
    EXPECT_EQ(next.exitCode, 0);
    EXPECT_EQ(scratch.Read("stderr.txt").find(kEndedWithoutCleanExit), std::string::npos)
        << scratch.Read("stderr.txt");
  }
}

// A second signal while the line still runs ends the process at once by the signal's own
// action: no exit sequence, so its crash record stays and the next run reports the run.
TEST(HostConsoleTest, ASecondSignalWhileTheLineStillRunsEndsTheProcessAtOnce) {
  keel::ScratchDirectory scratch;
  HostProcess host(scratch, {}, HostProcess::Input::kTerminal);
  ASSERT_TRUE(host.ReadUntil(kPrompt)) << host.output;
  // Minutes of work: only the second signal can end it in time.
  host.Type("taskParallelWork 1000000\n");
  ASSERT_TRUE(WaitUntilRunning(scratch, host, u"taskParallelWork 1000000"));
  host.Type("\x03");
  ASSERT_TRUE(host.ReadUntil("another SIGINT ends it at once, without the exit sequence"))
      << host.output;
  host.Type("\x03");
  EXPECT_EQ(host.Finish(), 128 + SIGINT);
  EXPECT_EQ(host.output.find("ParallelFor:"), std::string::npos) << host.output;
  EXPECT_FALSE(EndedThroughStopProcess(scratch));
  EXPECT_TRUE(ACrashRecordIsLeft(scratch));
  RunHost(scratch, {"-exec=io.Mounts"});
  EXPECT_NE(scratch.Read("stderr.txt").find(kEndedWithoutCleanExit), std::string::npos)
      << scratch.Read("stderr.txt");
  EXPECT_FALSE(ACrashRecordIsLeft(scratch));
}

// A stop signal during a run of every self-test ends it between two tests, through the exit
// sequence, without the summary of a finished run.
TEST(HostConsoleTest, AStopSignalEndsASelfTestRunBetweenTests) {
  keel::ScratchDirectory scratch;
  HostProcess host(scratch, {"-RunSelfTests"});
  ASSERT_TRUE(host.ReadUntil("passed ")) << host.output;
  host.Signal(SIGTERM);
  ASSERT_TRUE(host.ReadUntil("SIGTERM: leaving.")) << host.output;
  EXPECT_EQ(host.Finish(), 128 + SIGTERM);
  EXPECT_EQ(host.output.find("Self-tests: "), std::string::npos) << host.output;
  EXPECT_TRUE(EndedThroughStopProcess(scratch)) << scratch.Read("stderr.txt");
  EXPECT_FALSE(ACrashRecordIsLeft(scratch));
}

// Lines piped into the host run as typed ones, without greeting or prompt, until Exit, Quit or
// the end of the input: a line break of either kind, the last line without one. A failed line
// makes the exit code 1 and is listed last.
TEST(HostConsoleTest, PipedLinesRunAsTypedLines) {
  const struct {
    const char* input;
    int exitCode;
    const char* output;
  } cases[] = {
      {"", 0, ""},
      {"io.Mounts\r\nblockCache.Flush", 0,
       "0 containers mounted\nNo block cache exists yet: nothing to flush.\n"},
      {"Help io.Mount\nExit\nio.Mounts\n", 0,
       "io.Mount   command  io.Mount <table> [order]: mounts a container for reads.\n"
       "io.Mounts  command  Lists the containers the read service has mounted.\n"
       "2 console objects.\n"},
      {"io.Mounts\nnothing.here\n\n  \nquit\nio.Mounts\n", 1,
       "0 containers mounted\n\"nothing.here\" is not a console variable or command that this "
       "program answers.\ninput: 1 of 3 lines failed: nothing.here\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    keel::ScratchDirectory scratch;
    const HostResult result = RunHostWithInput(scratch, c.input);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.output, c.output);
    EXPECT_TRUE(EndedThroughStopProcess(scratch));
  }
}

// Each piped line runs as it comes, not once the input ends; thousands of lines all run, and a
// line longer than the console reads keeps its start and does not swallow the next.
TEST(HostConsoleTest, PipedLinesRunAsTheyComeAndAllOfThem) {
  keel::ScratchDirectory scratch;
  {
    HostProcess host(scratch, {}, HostProcess::Input::kPipe);
    host.Type("io.Mounts\n");
    ASSERT_TRUE(host.ReadUntil("0 containers mounted\n")) << host.output;
    host.Type("Exit\n");
    EXPECT_EQ(host.Finish(), 0);
    EXPECT_EQ(host.output, "0 containers mounted\n");
  }
  std::string lines;
  for (int i = 0; i < 2000; ++i) lines += "raceTestDelays 0\n";
  lines += std::string(70000, 'x') + "\nio.Mounts\n";
  const HostResult many = RunHostWithInput(scratch, lines);
  EXPECT_EQ(many.exitCode, 1);
  const std::vector<std::string> answers = Lines(many.output);
  ASSERT_EQ(answers.size(), 2003u);
  EXPECT_EQ(std::count(answers.begin(), answers.end(), "raceTestDelays = 0"), 2000);
  const std::string cut = "\"" + std::string(65536, 'x') + "\" is not a console variable";
  EXPECT_EQ(answers[2000].rfind(cut, 0), 0u);
  EXPECT_EQ(answers[2001], "0 containers mounted");
  EXPECT_EQ(answers[2002].rfind("input: 1 of 2002 lines failed: xxx", 0), 0u);
}

TEST(HostConsoleTest, HelpAtTheTerminalListsTheObjectsOfAWord) {
  keel::ScratchDirectory scratch;
  HostProcess host(scratch, {}, HostProcess::Input::kTerminal);
  ASSERT_TRUE(host.ReadUntil(kPrompt)) << host.output;
  host.Type("Help taskPause\n");
  ASSERT_TRUE(host.ReadUntil("1 console objects.")) << host.output;
  EXPECT_NE(host.output.find("taskPauseWorkers  command  taskPauseWorkers <count>: holds back"),
            std::string::npos)
      << host.output;
  host.Type("Exit\n");
  EXPECT_EQ(host.Finish(), 0);
}

// Help lists name, kind and help text of every console object whose name starts with the word
// (without case), one line each, and says how many.
TEST(HostConsoleTest, HelpListsTheConsoleObjects) {
  keel::ScratchDirectory scratch;
  const HostResult task = RunHost(scratch, {"-exec=Help TASK"});
  EXPECT_EQ(task.exitCode, 0);
  const std::vector<std::string> lines = Lines(task.output);
  ASSERT_GE(lines.size(), 4u) << task.output;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_EQ(lines[i].rfind("task", 0), 0u) << lines[i];
  }
  EXPECT_EQ(lines.back(), std::to_string(lines.size() - 1) + " console objects.");
  EXPECT_NE(task.output.find("taskWorkerMode "), std::string::npos);
  EXPECT_NE(task.output.find("  command  taskWorkerMode [spin|yield]"), std::string::npos);
  const auto variable = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("taskForcedWorkersPerSet ", 0) == 0;
  });
  ASSERT_NE(variable, lines.end()) << task.output;
  EXPECT_NE(variable->find(" int      Workers per set of a task"), std::string::npos) << *variable;

  const HostResult all = RunHost(scratch, {"-exec=Help"});
  EXPECT_GT(Lines(all.output).size(), lines.size());
  EXPECT_NE(all.output.find("LogFlushSeconds"), std::string::npos);
  EXPECT_NE(all.output.find("float"), std::string::npos);
  EXPECT_NE(all.output.find("blockCache.Flush"), std::string::npos);

  const HostResult none = RunHost(scratch, {"-exec=Help zzz"});
  EXPECT_EQ(none.output, "No console command or variable starts with \"zzz\".\n");
}

// The words the library leaves to its host: the services keel-host does not have say so.
TEST(HostConsoleTest, TheServicesThisHostHasNotAreAnsweredSo) {
  keel::ScratchDirectory scratch;
  for (const char* word : {"Exec", "Reconnect", "Disconnect", "Pause", "Stat", "Obj"}) {
    const HostResult result = RunHost(scratch, {std::string("-exec=") + word + " x"});
    EXPECT_EQ(Lines(result.output).at(0), std::string(word) + ": this host has no such service.");
    EXPECT_EQ(result.exitCode, 1) << word;
  }
}

// A numeric console variable given a word keeps its value (and its setter).
TEST(HostConsoleTest, AWordForANumberLeavesTheVariableAsItWas) {
  keel::ScratchDirectory scratch;
  const HostResult before = RunHost(scratch, {"-exec=LogFlushSeconds"});
  const HostResult after = RunHost(scratch, {"-exec=LogFlushSeconds abc; LogFlushSeconds"});
  EXPECT_EQ(after.exitCode, 1);
  const std::vector<std::string> lines = Lines(after.output);
  ASSERT_EQ(lines.size(), 3u) << after.output;
  EXPECT_EQ(lines[1] + "\n", before.output);
  EXPECT_NE(lines[1].find("(last set by no setter)"), std::string::npos) << lines[1];
}

// Help says what each of the words the host answers itself does here, not only that the host
// answers it.
TEST(HostConsoleTest, HelpSaysWhatTheHostsOwnWordsDo) {
  keel::ScratchDirectory scratch;
  const HostResult help = RunHost(scratch, {"-exec=Help"});
  EXPECT_EQ(help.output.find("Answered by the host."), std::string::npos) << help.output;
  for (const char* word :
       {"Exit", "Quit", "Help", "Exec", "Reconnect", "Disconnect", "Pause", "Stat", "Obj"}) {
    SCOPED_TRACE(word);
    const std::vector<std::string> lines = Lines(help.output);
    const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& text) {
      return text.rfind(std::string(word) + " ", 0) == 0;
    });
    ASSERT_NE(line, lines.end());
    const std::string own = std::string("  command  ") + word;
    ASSERT_NE(line->find(own), std::string::npos) << *line;
    // "<word>: what it does", or "<word> <arguments>: what it does".
    const std::string rest = line->substr(line->find(own) + own.size());
    ASSERT_FALSE(rest.empty()) << *line;
    EXPECT_TRUE(rest[0] == ':' || rest[0] == ' ') << *line;
    EXPECT_GT(rest.size(), 20u) << *line;
  }
  const HostResult exitHelp = RunHost(scratch, {"-exec=Help Exit"});
  EXPECT_NE(exitHelp.output.find("Exit: ends the session"), std::string::npos) << exitHelp.output;
  // The texts are put together from their parts: a word with a note, and one without service.
  for (const char* text :
       {"Quit: ends the session (and the -exec lines) through the library's exit sequence, as "
        "Exit does.",
        "Stat <group>: a host with statistics displays shows one; keel-host has none and answers "
        "so (the line fails; io.Stats and io.CacheStats show the read service's).",
        "Reconnect: a networked host connects to its server again; keel-host has no network and "
        "answers so (the line fails)."}) {
    EXPECT_NE(help.output.find(text), std::string::npos) << text;
  }
}

// A console command answers once: on standard output, not again in the log that goes to
// standard error (a terminal shows both).
TEST(HostConsoleTest, ThePauseCommandAnswersOnce) {
  keel::ScratchDirectory scratch;
  const HostResult result = RunHost(scratch, {"-exec=taskPauseWorkers 1; taskPauseWorkers 0"});
  EXPECT_EQ(result.output, "Task workers paused per set: 1.\nTask workers paused per set: 0.\n");
  EXPECT_EQ(scratch.Read("stderr.txt").find("Task workers paused per set"), std::string::npos)
      << scratch.Read("stderr.txt");
}

// -ListSelfTests says how its count relates to the count of registered tests that the
// start-up log gives.
TEST(HostConsoleTest, TheSelfTestListSaysHowItsCountRelatesToTheLogs) {
  keel::ScratchDirectory scratch;
  const HostResult list = RunHost(scratch, {"-ListSelfTests"});
  EXPECT_EQ(list.exitCode, 0);
  const std::vector<std::string> lines = Lines(list.output);
  ASSERT_GE(lines.size(), 2u) << list.output;
  const std::string expected =
      std::to_string(lines.size() - 1) + " self-tests may run in this process; ";
  EXPECT_EQ(lines.back().rfind(expected, 0), 0u) << lines.back();
  const std::string log = scratch.Read("stderr.txt");
  const size_t at = log.find(" self-tests registered.");
  ASSERT_NE(at, std::string::npos) << log;
  const size_t start = log.rfind(' ', at - 1) + 1;
  const std::string registered = log.substr(start, at - start);
  EXPECT_NE(lines.back().find("; " + registered + " are registered (the start-up log's count)"),
            std::string::npos)
      << lines.back() << " / " << registered;
}

// Exit among -exec lines ends the run there, through the exit sequence.
TEST(HostConsoleTest, ExitEndsTheExecLines) {
  keel::ScratchDirectory scratch;
  const HostResult result = RunHost(scratch, {"-exec=io.Mounts; Exit; io.Settings"});
  EXPECT_EQ(result.output, "0 containers mounted\n");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(EndedThroughStopProcess(scratch));
}

// A line that names nothing, or whose command could not do what it was asked, makes the exit
// code 1, and the failed lines are listed at the end.
TEST(HostConsoleTest, FailedExecLinesGiveAFailingExitCode) {
  const struct {
    const char* line;
    int exitCode;
    const char* answer;  // the start of the first line of output
  } cases[] = {
      {"io.Mounts", 0, "0 containers mounted"},
      {"nothing.here", 1, "\"nothing.here\" is not a console variable or command"},
      {"io.Mount /nonexistent", 1, "OpenFailed"},
      {"taskPauseWorkers -1", 1, "taskPauseWorkers: -1 is out of range; 0 to "},
      {"taskPauseWorkers 999", 1, "taskPauseWorkers: 999 is out of range; 0 to "},
      {"taskPauseWorkers some", 1, "taskPauseWorkers takes a count of workers, not \"some\"."},
      {"taskPauseWorkers 0", 0, "Task workers paused per set: 0."},
      {"taskWorkerMode fast", 1, "taskWorkerMode: \"fast\" is not a mode"},
      {"taskWorkerMode spin", 0, "Task workers: mode spin"},
      {"fileBudgets", 0, "No file budget owner exists."},
      {"fileBudgetZeroFile /tmp/keel/zero 99999999999", 1, "-exec: 1 of 1 lines failed"},
      {"blockCache.Flush", 0, "No block cache exists yet: nothing to flush."},
      // A set that is refused fails the line: a read-only variable, a value of another kind.
      {"flushTimeWarningSeconds 3", 1, "flushTimeWarningSeconds is read-only; it stays "},
      {"LogFlushSeconds abc", 1, "LogFlushSeconds takes a number, not \"abc\"; it stays "},
      {"taskForcedWorkersPerSet 1.5x", 1, "taskForcedWorkersPerSet takes a whole number, not "},
      {"LogFlushSeconds 0.5", 0, "LogFlushSeconds = 0.5"},
      // A number beyond what the variable holds is refused, not saturated: past the int32
      // range, and below 0 for a size.
      {"taskForcedWorkersPerSet 99999999999999", 1,
       "taskForcedWorkersPerSet takes a whole number from -2147483648 to 2147483647, not "
       "\"99999999999999\"; it stays 1."},
      {"recentBlockCacheMegabytes -5", 1,
       "recentBlockCacheMegabytes takes a whole number from 0 to 2147483647, not \"-5\"; it "
       "stays 0."},
      // A setting the read service reads when it starts says when a new value counts.
      {"recentBlockCacheMegabytes 8", 0,
       "recentBlockCacheMegabytes = 8 (read when its service starts: the new value takes effect "
       "at the next start)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    keel::ScratchDirectory scratch;
    const HostResult result = RunHost(scratch, {std::string("-exec=") + c.line});
    EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
    EXPECT_EQ(result.output.rfind(c.answer, 0), 0u) << result.output;
    const std::string summary = std::string("-exec: 1 of 1 lines failed: ") + c.line + "\n";
    const bool listed = result.output.size() >= summary.size() &&
                        result.output.compare(result.output.size() - summary.size(),
                                              std::string::npos, summary) == 0;
    EXPECT_EQ(listed, c.exitCode != 0) << result.output;
  }
}

// The count the pause command takes stops below the workers of a set: all of them is out of
// range, one fewer is held back.
TEST(HostConsoleTest, ThePauseCommandStopsBelowTheWorkersOfASet) {
  keel::ScratchDirectory scratch;
  const HostResult probe = RunHost(scratch, {"-exec=taskPauseWorkers 999"});
  const std::string marker = " of the ";
  const size_t at = probe.output.find(marker);
  ASSERT_NE(at, std::string::npos) << probe.output;
  const int workers = std::stoi(probe.output.substr(at + marker.size()));
  ASSERT_GE(workers, 1);
  const std::string all = std::to_string(workers);
  const HostResult allOfThem = RunHost(scratch, {"-exec=taskPauseWorkers " + all});
  EXPECT_EQ(allOfThem.exitCode, 1);
  EXPECT_EQ(allOfThem.output.rfind("taskPauseWorkers: " + all + " is out of range", 0), 0u);
  const std::string fewer = std::to_string(workers - 1);
  const HostResult oneFewer = RunHost(scratch, {"-exec=taskPauseWorkers " + fewer + "; taskPauseWorkers 0"});
  EXPECT_EQ(oneFewer.exitCode, 0) << oneFewer.output;
  EXPECT_EQ(oneFewer.output, "Task workers paused per set: " + fewer +
                                 ".\nTask workers paused per set: 0.\n");
}

TEST(HostConsoleTest, SelfTestRunsReportEachTestAndASummary) {
  keel::ScratchDirectory scratch;
  const HostResult none = RunHost(scratch, {"-RunSelfTests=NoSuchTest*"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.output,
            "No self-test matches \"NoSuchTest*\" (-ListSelfTests lists their command texts).\n");
  const HostResult one = RunHost(scratch, {"-RunSelfTests=strings.appendint"});
  EXPECT_EQ(one.exitCode, 0);
  const std::vector<std::string> lines = Lines(one.output);
  ASSERT_EQ(lines.size(), 2u) << one.output;
  EXPECT_EQ(lines[0].rfind("passed Strings.AppendInt (", 0), 0u);
  EXPECT_EQ(lines[1], "Self-tests: 1 run, 1 passed, 0 failed.");
}

}  // namespace
