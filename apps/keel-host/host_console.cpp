#include "apps/keel-host/host_console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "keel/base/character_class.h"
#include "keel/base/text_conversion.h"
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

// The stop signal taken (the first SIGINT or SIGTERM), whether a line or self-test runs, and
// the pipe the handler wakes a wait for input with: a process-directed signal may be taken by
// any thread, not the one waiting.
std::atomic<int> g_stopSignal{0};
std::atomic<int> g_workRunning{0};
int g_wakePipe[2] = {-1, -1};

const char* SignalName(int number) { return number == SIGINT ? "SIGINT" : "SIGTERM"; }

void WriteAll(int fd, const char* text) {
  for (size_t left = std::strlen(text); left > 0;) {
    const ssize_t written = write(fd, text, left);
    if (written <= 0) return;
    text += written;
    left -= static_cast<size_t>(written);
  }
}

// Async-signal-safe: atomics, write, signal and raise only.
extern "C" void OnStopSignal(int number) {
  int none = 0;
  if (g_stopSignal.compare_exchange_strong(none, number)) {
    const char byte = 1;
    const ssize_t woken = write(g_wakePipe[1], &byte, 1);
    (void)woken;
    if (g_workRunning.load() != 0) {
      WriteAll(STDOUT_FILENO, number == SIGINT
                                  ? "\nSIGINT: the run ends when the work under way returns "
                                    "(another SIGINT ends it at once, without the exit sequence).\n"
                                  : "\nSIGTERM: the run ends when the work under way returns "
                                    "(another SIGTERM ends it at once, without the exit "
                                    "sequence).\n");
    }
    return;
  }
  // The work under way does not return, and whoever sent this insists: the signal does what it
  // would have done.
  if (g_workRunning.load() != 0) {
    signal(number, SIG_DFL);
    raise(number);
  }
}

struct sigaction g_previousInterrupt = {};
struct sigaction g_previousTerminate = {};

// The lines of standard input, read as they come in (never ahead of a line into a buffer that
// a wait could not see), each at most keel::kConsoleLineBytes bytes: the rest of a longer line
// is dropped. A stop signal ends a wait at once.
class InputLines {
 public:
  enum class Next { kLine, kEnd, kSignal };

  Next Read(keel::WideString& line) {
    for (;;) {
      if (g_stopSignal.load() != 0) return Next::kSignal;
      const size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        TakeLine(end, end + 1, line);
        return Next::kLine;
      }
      if (ended_) {
        if (pending_.empty()) return Next::kEnd;
        TakeLine(pending_.size(), pending_.size(), line);
        return Next::kLine;
      }
      Fill();
    }
  }

 private:
  void TakeLine(size_t end, size_t next, keel::WideString& line) {
    size_t length = end;
    if (length > 0 && pending_[length - 1] == '\r') --length;
    line = Utf8ToWide(pending_.data(), length);
    pending_.erase(0, next);
  }

  // Waits until input, its end or a stop signal comes, and takes what input came.
  void Fill() {
    pollfd waits[2] = {{STDIN_FILENO, POLLIN, 0}, {g_wakePipe[0], POLLIN, 0}};
    const int ready = poll(waits, g_wakePipe[0] >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno != EINTR) ended_ = true;
      return;
    }
    if ((waits[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) return;
    char buffer[65536];
    const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
    if (count < 0) {
      if (errno != EINTR && errno != EAGAIN) ended_ = true;
      return;
    }
    if (count == 0) {
      ended_ = true;
      return;
    }
    const auto limit = static_cast<size_t>(keel::kConsoleLineBytes);
    for (const char* at = buffer; at < buffer + count;) {
      const char* newline = static_cast<const char*>(std::memchr(at, '\n', buffer + count - at));
      const char* stop = newline != nullptr ? newline : buffer + count;
      // What exceeds the limit of the line being read is dropped; its line break is kept.
      const size_t lastBreak = pending_.rfind('\n');
      const size_t lineStart = lastBreak == std::string::npos ? 0 : lastBreak + 1;
      const size_t room = limit - std::min(limit, pending_.size() - lineStart);
      pending_.append(at, std::min(room, static_cast<size_t>(stop - at)));
      if (newline == nullptr) break;
      pending_.push_back('\n');
      at = newline + 1;
    }
  }

  std::string pending_;  // whole lines, then the start of the one being read
  bool ended_ = false;
};

}  // namespace

keel::WideString Utf8ToWide(const char* bytes, size_t length) {
  if (length == 0) return keel::WideString();
  const auto* units = reinterpret_cast<const keel::uint8*>(bytes);
  const auto count = static_cast<keel::int32>(length);
  keel::int32 wide = 0;
  keel::Utf8ToUtf16Length(&wide, 0x7fffffff, units, count);
  keel::WideString text(wide, u' ');
  keel::char16* cursor = text.Data();
  keel::Utf8ToUtf16(&cursor, wide, units, count);
  return text;
}

StopSignals::StopSignals() {
  g_stopSignal.store(0);
  if (g_wakePipe[0] < 0 && pipe2(g_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_wakePipe[0] = g_wakePipe[1] = -1;
  }
  struct sigaction action = {};
  action.sa_handler = &OnStopSignal;
  sigemptyset(&action.sa_mask);
  // The work a signal interrupts goes on: it ends the run only between lines.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &g_previousInterrupt);
  sigaction(SIGTERM, &action, &g_previousTerminate);
}

StopSignals::~StopSignals() {
  sigaction(SIGINT, &g_previousInterrupt, nullptr);
  sigaction(SIGTERM, &g_previousTerminate, nullptr);
}

int TakenStopSignal() { return g_stopSignal.load(); }

int LeaveOnStopSignal() {
  const int number = g_stopSignal.load();
  keel::ConsolePrint("\n%s: leaving.\n", SignalName(number));
  std::fflush(stdout);
  return 128 + number;
}

StopSignalWork::StopSignalWork() { g_workRunning.fetch_add(1); }
StopSignalWork::~StopSignalWork() { g_workRunning.fetch_sub(1); }

bool LineBatch::Run(const keel::WideString& line) {
  if (line.Trim().IsEmpty()) return true;
  ++ran_;
  const LineResult result = RunConsoleLine(line);
  if (result == LineResult::kFailed) failed_.Add(line.Trim());
  return result != LineResult::kLeave;
}

int LineBatch::Finish(const keel::char16* source) {
  if (failed_.Count() == 0) return 0;
  keel::WideString list;
  for (const keel::WideString& line : failed_) {
    list.AppendFormatted(list.IsEmpty() ? u"%s" : u"; %s", line.Chars());
  }
  keel::ConsolePrintText(keel::StringFormat(u"%s: %d of %d lines failed: %s", source,
                                            failed_.Count(), ran_, list.Chars())
                             .Chars());
  keel::ConsolePrint("\n");
  std::fflush(stdout);
  return 1;
}

LineResult RunConsoleLine(const keel::WideString& line) {
  const keel::WideString trimmed = line.Trim();
  if (trimmed.IsEmpty()) return LineResult::kDone;
  const StopSignalWork work;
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

int RunInputSession() {
  const bool terminal = keel::IsConsoleInputTerminal();
  if (terminal) keel::ConsolePrint("%s", kSessionGreeting);
  InputLines input;
  LineBatch batch;
  keel::WideString line;
  for (;;) {
    if (terminal) {
      keel::ConsolePrint("%s", kPrompt);
      std::fflush(stdout);
    }
    // Nobody hangs while waiting for the next line.
    keel::SuspendMainThreadHangWatch();
    const InputLines::Next next = input.Read(line);
    keel::ResumeMainThreadHangWatch();
    if (next == InputLines::Next::kSignal) return LeaveOnStopSignal();
    if (next == InputLines::Next::kEnd) {
      if (terminal) {
        keel::ConsolePrint("\n");
        std::fflush(stdout);
      }
      break;
    }
    const bool goOn = batch.Run(line);
    if (TakenStopSignal() != 0) return LeaveOnStopSignal();
    if (!goOn) break;
  }
  // At a terminal each failed line was answered where it was typed.
  return terminal ? 0 : batch.Finish(u"input");
}

}  // namespace keel_host
