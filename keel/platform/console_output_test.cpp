#include "keel/platform/console_output.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "keel/platform/command_line_switches.h"

namespace keel {
namespace {

// Gives standard input the bytes of one case through a pipe and collects standard output,
// putting both back afterwards.
class ConsoleRedirect {
 public:
  explicit ConsoleRedirect(const std::string& input) {
    std::fflush(stdout);
    savedIn_ = dup(STDIN_FILENO);
    savedOut_ = dup(STDOUT_FILENO);
    int pipeEnds[2];
    EXPECT_EQ(pipe(pipeEnds), 0);
    EXPECT_EQ(write(pipeEnds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(pipeEnds[1]);
    dup2(pipeEnds[0], STDIN_FILENO);
    close(pipeEnds[0]);
    __fpurge(stdin);
    clearerr(stdin);
    char pattern[] = "/tmp/keel-console-test-XXXXXX";
    outFd_ = mkstemp(pattern);
    unlink(pattern);
    dup2(outFd_, STDOUT_FILENO);
  }
  ~ConsoleRedirect() { Restore(); }

  // What the prompt printed; what it left unread on standard input.
  std::string Printed() {
    std::fflush(stdout);
    std::string text;
    char buffer[256];
    ssize_t got;
    lseek(outFd_, 0, SEEK_SET);
    while ((got = read(outFd_, buffer, sizeof(buffer))) > 0) text.append(buffer, got);
    return text;
  }
  std::string Unread() {
    std::string text;
    char buffer[256];
    ssize_t got;
    while ((got = read(STDIN_FILENO, buffer, sizeof(buffer))) > 0) text.append(buffer, got);
    return text;
  }

 private:
  void Restore() {
    if (savedIn_ < 0) return;
    std::fflush(stdout);
    __fpurge(stdin);
    clearerr(stdin);
    dup2(savedIn_, STDIN_FILENO);
    dup2(savedOut_, STDOUT_FILENO);
    close(savedIn_);
    close(savedOut_);
    close(outFd_);
    savedIn_ = -1;
  }

  int savedIn_ = -1;
  int savedOut_ = -1;
  int outFd_ = -1;
};

struct PromptRun {
  bool answer;
  std::string printed;
  std::string unread;
};

// Asks with the given input; the results are checked once the console is back, so that test
// failures are not printed into the redirected output.
PromptRun Ask(const std::string& input, const char16* question) {
  ConsoleRedirect console(input);
  PromptRun run;
  run.answer = ConsoleYesNoPrompt(question);
  run.printed = console.Printed();
  run.unread = console.Unread();
  return run;
}

TEST(ConsoleOutputTest, YesNoPromptTable) {
  struct Case {
    const char* input;
    bool answer;
  };
  const Case cases[] = {
      {"y\n", true},  {"Yes please\n", true}, {"yn", true},  {"n\n", false},
      {"\n", false},  {"maybe\n", false},     {" y\n", false},
      {"", false},  // end of input: no consent
  };
  SetConsoleProgram(true);
  for (const Case& c : cases) {
    const PromptRun run = Ask(c.input, u"Delete \u00e9verything?");
    EXPECT_EQ(run.answer, c.answer) << c.input;
    EXPECT_EQ(run.printed, "Delete \xc3\xa9verything? [y/n] ") << c.input;
  }
  SetConsoleProgram(false);
}

TEST(ConsoleOutputTest, AutomaticAnswersAndNoConsoleAnswerYesWithoutReading) {
  SetConsoleProgram(true);
  SetConsoleAutomaticAnswers(true);
  const PromptRun automatic = Ask("n\n", u"Go?");
  SetConsoleAutomaticAnswers(false);
  SetConsoleProgram(false);
  // Not a console program, and standard input is a pipe: nothing is asked.
  const PromptRun noConsole = Ask("n\n", u"Go?");
  EXPECT_TRUE(automatic.answer);
  EXPECT_EQ(automatic.printed, "Go? [y/n] y (automatic)\n");
  EXPECT_EQ(automatic.unread, "n\n");
  EXPECT_TRUE(noConsole.answer);
  EXPECT_EQ(noConsole.printed, "");
  EXPECT_EQ(noConsole.unread, "n\n");
}

const char16* UnattendedCommandLine() { return u"-unattended"; }

TEST(ConsoleOutputTest, ANonInteractiveRunAnswersYes) {
  // The non-interactive decision is made once per process: a fresh child makes it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SetCommandLineSource(&UnattendedCommandLine);
        SetConsoleProgram(true);
        const PromptRun run = Ask("n\n", u"Go?");
        std::exit(run.answer && run.unread == "n\n" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ConsoleOutputTest, PrintingAndModeText) {
  int32 result = 0;
  std::string printed;
  {
    ConsoleRedirect console("");
    result = ConsolePrint("%d %s %.1f", 7, "x", 2.5);
    ConsolePrintText(u" \u6771");
    ConsolePrintText(nullptr);
    printed = console.Printed();
  }
  EXPECT_EQ(result, 7);
  EXPECT_EQ(printed, "7 x 2.5 \xe6\x9d\xb1");
  SetConsoleProgram(true);
  EXPECT_EQ(std::u16string(PromptModeText()), u"console");
  SetConsoleProgram(false);
  EXPECT_EQ(std::u16string(PromptModeText()), u"no console");
}

}  // namespace
}  // namespace keel
