#include "apps/keel-host/host_console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "keel/base/character_class.h"
#include "keel/base/thread_id.h"
#include "keel/diagnostics/console/console_registry.h"
#include "keel/diagnostics/main_log_output.h"
#include "keel/platform/console_output.h"
#include "keel/startup/sequence/process_startup.h"
#include "keel/strings/compare_no_case.h"
#include "keel/strings/string_format.h"

namespace keel_host {
namespace {

constexpr const keel::char16* kNothingHereFormat =
    u"\"%s\" is not a console variable or command that this program answers.";
constexpr const char* kPrompt = "keel> ";
constexpr const char* kSessionGreeting =
    "keel-host console: Help lists the console commands and variables (Help <word>: those whose "
    "names start with it); Exit or Quit (or Ctrl-D) leaves.\n";

bool IsFailureLevel(keel::LogLevel level) {
  return level == keel::kLogLevelFatal || level == keel::kLogLevelError;
}

// Console answers go to standard output, one line each; an error line marks the command failed.
class AnswerDevice final : public keel::LogDevice {
 public:
  void Emit(const char16_t* text, keel::LogLevel level, const keel::NameValue*) override {
    keel::ConsolePrintText(text);
    keel::ConsolePrint("\n");
    if (IsFailureLevel(level)) failed = true;
  }
  void Flush() override { std::fflush(stdout); }

  bool failed = false;
};

// Attached to the main log output while a line runs: an error the line's command logs on the
// console's thread marks it failed (errors of other threads are not the command's).
class ErrorWatch final : public keel::LogDevice {
 public:
  ErrorWatch() { keel::GetMainLogOutput().AddDevice(this); }
  ~ErrorWatch() override { keel::GetMainLogOutput().RemoveDevice(this); }
  ErrorWatch(const ErrorWatch&) = delete;
  ErrorWatch& operator=(const ErrorWatch&) = delete;

  void Emit(const char16_t*, keel::LogLevel level, const keel::NameValue*) override {
    if (IsFailureLevel(level) && keel::IsInMainThread()) failed.store(true);
  }

  std::atomic<bool> failed{false};
};

enum class HostAction { kLeave, kHelp, kNoService };

struct HostWord {
  const char16_t* name;
  HostAction action;
  // What Help shows for the word in keel-host: "<name><arguments>: <does><note>." for the
  // words keel-host answers; for the others, what a host with the service does, then
  // "; keel-host has <lacks> and answers so (the line fails<note>)."
  const char16_t* arguments;
  const char16_t* does;
  const char16_t* lacks = nullptr;
  const char16_t* note = u"";
};

constexpr const char16_t* kEndsTheSession =
    u"ends the session (and the -exec lines) through the library's exit sequence";

// The words the library registers for its host to answer. The library's help for them says
// only that; Help shows what each does here.
const HostWord kHostWords[] = {
    {u"Exit", HostAction::kLeave, u"", kEndsTheSession},
    {u"Quit", HostAction::kLeave, u"", kEndsTheSession, nullptr, u", as Exit does"},
    {u"Help", HostAction::kHelp, u" [word]",
     u"lists the console commands and variables (those whose names start with the word) with "
     u"their kinds and help"},
    {u"Exec", HostAction::kNoService, u" <file>",
     u"a host with script files runs the console lines of one", u"none", u"; -exec runs lines"},
    {u"Reconnect", HostAction::kNoService, u"",
     u"a networked host connects to its server again", u"no network"},
    {u"Disconnect", HostAction::kNoService, u"", u"a networked host leaves its server",
     u"no network"},
    {u"Pause", HostAction::kNoService, u"", u"a host with a simulation holds it still",
     u"none", u"; taskPauseWorkers holds back task workers"},
    {u"Stat", HostAction::kNoService, u" <group>",
     u"a host with statistics displays shows one", u"none",
     u"; io.Stats and io.CacheStats show the read service's"},
    {u"Obj", HostAction::kNoService, u" <words>",
     u"a host with an object system lists and inspects its objects", u"none"},
};

keel::WideString HostWordHelp(const HostWord& word) {
  if (word.action != HostAction::kNoService) {
    // A word keel-host answers: its note (Quit's) follows what it does.
    return keel::StringFormat(u"%s%s: %s%s.", word.name, word.arguments, word.does, word.note);
  }
  return keel::StringFormat(u"%s%s: %s; keel-host has %s and answers so (the line fails%s).",
                            word.name, word.arguments, word.does, word.lacks, word.note);
}

const HostWord* FindHostWord(const keel::char16* word) {
  for (const HostWord& entry : kHostWords) {
    if (keel::StringCompareNoCase(word, entry.name) == 0) return &entry;
  }
  return nullptr;
}

struct ObjectLine {
  keel::WideString name;
  const char16_t* kind;
  keel::WideString help;
};

const char16_t* KindText(keel::ConsoleObject* object) {
  if (object->AsCommand() != nullptr) return u"command";
  if (object->IsInt()) return u"int";
  if (object->IsFloat()) return u"float";
  if (object->IsString()) return u"text";
  return u"on/off";
}

// Help [word]: every console object (those whose names start with the word), by name, with
// its kind and help text.
void PrintConsoleObjects(const keel::WideString& word, keel::LogDevice& output) {
  std::vector<ObjectLine> lines;
  keel::ConsoleRegistry::Get()->ForEachObjectWithPrefix(
      keel::ConsoleRegistry::ObjectVisitor::BindLambda(
          [&lines](const char16_t* name, keel::ConsoleObject* object) {
            if ((object->GetFlags() & keel::ConsoleFlags::Unregistered) != 0) return;
            const HostWord* host = FindHostWord(name);
            lines.push_back({keel::WideString(name), KindText(object),
                             host != nullptr ? HostWordHelp(*host) : keel::WideString(object->GetHelp())});
          }),
      word.Chars());
  if (lines.empty()) {
    output.Printf(u"No console command or variable starts with \"%s\".", word.Chars());
    return;
  }
  std::sort(lines.begin(), lines.end(), [](const ObjectLine& a, const ObjectLine& b) {
    return keel::StringCompareNoCase(a.name.Chars(), b.name.Chars()) < 0;
  });
  keel::int32 width = 0;
  for (const ObjectLine& line : lines) width = std::max(width, line.name.Len());
  for (const ObjectLine& line : lines) {
    output.Printf(u"%-*s  %-7s  %s", width, line.name.Chars(), line.kind, line.help.Chars());
  }
  output.Printf(u"%d console objects.", static_cast<keel::int32>(lines.size()));
}

LineResult AnswerHostWord(const HostWord& entry, const keel::WideString& rest,
                          keel::LogDevice& output) {
  switch (entry.action) {
    case HostAction::kLeave:
      return LineResult::kLeave;
    case HostAction::kHelp:
      PrintConsoleObjects(rest, output);
      return LineResult::kDone;
    case HostAction::kNoService:
      break;
  }
  output.Log(nullptr, keel::kLogLevelError,
             keel::StringFormat(u"%s: this host has no such service.", entry.name).Chars());
  return LineResult::kFailed;
}

// The signal that ended the wait at the prompt, and the pipe its handler wakes the wait with:
// a process-directed signal may be taken by any thread, not the one waiting.
volatile sig_atomic_t g_promptSignal = 0;
int g_wakePipe[2] = {-1, -1};

extern "C" void OnPromptSignal(int number) {
  g_promptSignal = number;
  const char byte = 1;
  const ssize_t written = write(g_wakePipe[1], &byte, 1);
  (void)written;
}

// SIGINT and SIGTERM end the session only while it waits at the prompt; while a line runs they
// keep what they did before.
class PromptSignals {
 public:
  PromptSignals() {
    struct sigaction action = {};
    action.sa_handler = &OnPromptSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previousInterrupt_);
    sigaction(SIGTERM, &action, &previousTerminate_);
  }
  ~PromptSignals() {
    sigaction(SIGINT, &previousInterrupt_, nullptr);
    sigaction(SIGTERM, &previousTerminate_, nullptr);
  }
  PromptSignals(const PromptSignals&) = delete;
  PromptSignals& operator=(const PromptSignals&) = delete;

 private:
  struct sigaction previousInterrupt_ = {};
  struct sigaction previousTerminate_ = {};
};

// Waits at the prompt until a line (or the end of input) can be read: true, or until SIGINT or
// SIGTERM came: false.
bool WaitForInput() {
  for (;;) {
    if (g_promptSignal != 0) return false;
    pollfd waits[2] = {{STDIN_FILENO, POLLIN, 0}, {g_wakePipe[0], POLLIN, 0}};
    const int ready = poll(waits, 2, -1);
    if (g_promptSignal != 0) return false;
    if (ready < 0 && errno != EINTR) return true;  // the read that follows reports the end
    if (ready > 0 && (waits[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) return true;
  }
}

}  // namespace

LineResult RunConsoleLine(const keel::WideString& line) {
  const keel::WideString trimmed = line.Trim();
  if (trimmed.IsEmpty()) return LineResult::kDone;
  keel::RunProcessFrame();
  AnswerDevice output;
  LineResult result = LineResult::kDone;
  {
    ErrorWatch watch;
    if (keel::ConsoleRegistry::Get()->ProcessConsoleInput(trimmed.Chars(), output, nullptr)) {
      result = output.failed || watch.failed.load() ? LineResult::kFailed : LineResult::kDone;
    } else {
      const char16_t* chars = trimmed.Chars();
      keel::int32 end = 0;
      while (end < trimmed.Len() && !keel::IsWhiteSpace(chars[end])) ++end;
      const HostWord* entry = FindHostWord(trimmed.Left(end).Chars());
      if (entry != nullptr) {
        result = AnswerHostWord(*entry, trimmed.DropFirst(end).Trim(), output);
      } else {
        output.Log(nullptr, keel::kLogLevelError,
                   keel::StringFormat(kNothingHereFormat, trimmed.Chars()).Chars());
        result = LineResult::kFailed;
      }
    }
  }
  output.Flush();
  return result;
}

int RunTerminalSession() {
  if (g_wakePipe[0] < 0 && pipe2(g_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_wakePipe[0] = g_wakePipe[1] = -1;
  }
  keel::ConsolePrint("%s", kSessionGreeting);
  keel::WideString line;
  for (;;) {
    bool input = false;
    // Nobody hangs while waiting for the next line.
    keel::SuspendMainThreadHangWatch();
    {
      // Taken before the prompt shows: whoever sees it may send the signal at once.
      PromptSignals signals;
      keel::ConsolePrint("%s", kPrompt);
      std::fflush(stdout);
      input = WaitForInput();
    }
    const bool read = input && keel::ConsoleReadLine(line);
    keel::ResumeMainThreadHangWatch();
    if (!input) {
      keel::ConsolePrint("\n%s: leaving.\n", g_promptSignal == SIGINT ? "SIGINT" : "SIGTERM");
      std::fflush(stdout);
      return g_promptSignal;
    }
    if (!read) {
      keel::ConsolePrint("\n");
      std::fflush(stdout);
      return 0;
    }
    if (RunConsoleLine(line) == LineResult::kLeave) return 0;
  }
}

}  // namespace keel_host
