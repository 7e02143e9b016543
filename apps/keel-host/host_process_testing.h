// Test support for keel-host: runs the built program in a child process, with its user
// directories in a scratch directory and a time limit, its standard output read through a pipe
// or, where a terminal matters, through a pseudo-terminal that also gives it its input; and
// what its crash record and log say of the run.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "keel/diagnostics/crashinfo/crash_info_properties.h"
#include "keel/diagnostics/crashinfo/crash_info_shared_record.h"
#include "keel/platform/scratch_directory_testing.h"

extern char** environ;

namespace keel_host_testing {

// Long enough for a start-up under the sanitizers on a loaded machine.
inline constexpr std::chrono::seconds kHostTimeLimit{120};

class HostProcess {
 public:
  enum class Input { kNone, kPipe, kTerminal };

  // Starts keel-host with the arguments. kNone: standard input is /dev/null and standard
  // output a pipe; kPipe: standard input is a pipe too, which Type writes and CloseInput
  // closes; kTerminal: both are a pseudo-terminal, the child's controlling terminal.
  // Standard error (the log) goes to <scratch>/stderr.txt.
  HostProcess(const keel::ScratchDirectory& scratch, const std::vector<std::string>& arguments,
              Input input = Input::kNone)
      : deadline_(std::chrono::steady_clock::now() + kHostTimeLimit) {
    std::vector<std::string> environment = {"XDG_CONFIG_HOME=" + scratch.Path(),
                                            "XDG_STATE_HOME=" + scratch.Path("state"),
                                            "XDG_RUNTIME_DIR=" + scratch.Path("runtime")};
    for (char** variable = environ; *variable != nullptr; ++variable) {
      const std::string text = *variable;
      if (text.rfind("XDG_", 0) != 0) environment.push_back(text);
    }
    std::vector<std::string> argv = {KEEL_HOST_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const std::string errorPath = scratch.Path("stderr.txt");
    int childOutput = -1;
    int childInput = -1;
    std::string terminalName;
    if (input == Input::kTerminal) {
      output_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (output_ < 0 || grantpt(output_) != 0 || unlockpt(output_) != 0) return;
      terminalName = ptsname(output_);
    } else {
      int fds[2];
      if (pipe2(fds, O_CLOEXEC) != 0) return;
      output_ = fds[0];
      childOutput = fds[1];
      if (input == Input::kPipe) {
        // A child that ended before it read everything must not end the test with SIGPIPE.
        signal(SIGPIPE, SIG_IGN);
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        childInput = fds[0];
        input_ = fds[1];
      } else {
        childInput = open("/dev/null", O_RDONLY | O_CLOEXEC);
      }
    }
    if (input == Input::kTerminal) input_ = output_;
    // Everything the child needs is made before fork: after it, only system calls.
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<char*> env;
    for (std::string& e : environment) env.push_back(e.data());
    env.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      if (input == Input::kTerminal) {
        // A new session whose controlling terminal is the slave, so that Ctrl-C on it signals
        // the program.
        setsid();
        const int slave = open(terminalName.c_str(), O_RDWR);
        if (slave < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) _exit(126);
        childInput = childOutput = slave;
      }
      const int error = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(childInput, 0);
      dup2(childOutput, 1);
      dup2(error, 2);
      execve(args[0], args.data(), env.data());
      _exit(127);
    }
    if (childOutput >= 0) close(childOutput);
    if (childInput >= 0 && input != Input::kTerminal) close(childInput);
  }
  ~HostProcess() {
    if (pid_ > 0 && !finished_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    CloseInput();
    if (output_ >= 0) close(output_);
  }
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  bool Started() const { return pid_ > 0 && output_ >= 0; }
  pid_t Pid() const { return pid_; }

  // Reads output until what came since the last call holds text (true) or the output ends or
  // the time limit passes (false).
  bool ReadUntil(const std::string& text) {
    for (;;) {
      const size_t found = output.find(text, consumed_);
      if (found != std::string::npos) {
        consumed_ = found + text.size();
        return true;
      }
      if (!ReadSome()) return false;
    }
  }
  // Types on the terminal, or writes into the input pipe: all of it, reading the output
  // meanwhile (the child answers while it reads), until the time limit.
  void Type(const std::string& text) {
    for (size_t done = 0; input_ >= 0 && done < text.size();) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline_ - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      pollfd waits[2] = {{input_, POLLOUT, 0}, {output_, POLLIN, 0}};
      const bool terminal = input_ == output_;
      if (poll(waits, terminal ? 1 : 2, static_cast<int>(left.count())) <= 0) return;
      if (!terminal && (waits[1].revents & (POLLIN | POLLHUP)) != 0 && !ReadSome()) return;
      if ((waits[0].revents & (POLLERR | POLLHUP)) != 0) return;
      if ((waits[0].revents & POLLOUT) == 0) continue;
      // At most what a pipe that polls writable takes without blocking.
      const size_t chunk = std::min<size_t>(text.size() - done, PIPE_BUF);
      const ssize_t written = write(input_, text.data() + done, chunk);
      if (written <= 0) return;
      done += static_cast<size_t>(written);
    }
  }
  // The end of the input pipe.
  void CloseInput() {
    if (input_ >= 0 && input_ != output_) close(input_);
    input_ = -1;
  }
  void Signal(int number) { kill(pid_, number); }

  // Reads the rest of the output and waits for the program to end; the exit code, 128 + the
  // signal that killed it, or -1 when it had to be killed at the time limit.
  int Finish() {
    while (ReadSome()) {
    }
    for (;;) {
      int status = 0;
      const pid_t done = waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        finished_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() > deadline_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        finished_ = true;
        return -1;
      }
      usleep(10000);
    }
  }

  std::string output;

 private:
  // One read of what is there, waiting for it until the deadline; false at the end.
  bool ReadSome() {
    if (output_ < 0) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline_ - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd wait = {output_, POLLIN, 0};
    if (poll(&wait, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[4096];
    const ssize_t n = read(output_, buffer, sizeof buffer);
    if (n <= 0) return false;  // a pipe at its end; a terminal whose other side closed (EIO)
    output.append(buffer, static_cast<size_t>(n));
    return true;
  }

  std::chrono::steady_clock::time_point deadline_;
  pid_t pid_ = -1;
  int output_ = -1;
  int input_ = -1;  // the pipe's write end, or the terminal (output_)
  size_t consumed_ = 0;
  bool finished_ = false;
};

// The exit code and standard output of keel-host run with the arguments, not at a terminal.
struct HostResult {
  int exitCode;
  std::string output;
};

inline HostResult RunHost(const keel::ScratchDirectory& scratch,
                          const std::vector<std::string>& arguments) {
  HostProcess host(scratch, arguments);
  const int exitCode = host.Finish();
  return {exitCode, host.output};
}

// Whether the run ended through the library's exit sequence, which closes the main log file
// with a last line.
inline bool EndedThroughStopProcess(const keel::ScratchDirectory& scratch) {
  std::string log = scratch.Read("state/keel/logs/keel.log");
  while (!log.empty() && (log.back() == '\n' || log.back() == '\r')) log.pop_back();
  const size_t lastLine = log.rfind('\n');
  return log.compare(lastLine == std::string::npos ? 0 : lastLine + 1, 15, "Log file closed") == 0;
}

// The console line the run's crash record holds as the last one it started running (the
// library records a line before it runs it), or "" while there is none.
inline std::u16string RecordedConsoleLine(const keel::ScratchDirectory& scratch, pid_t pid) {
  const std::string bytes = scratch.Read("runtime/keel/crashinfo-" + std::to_string(pid) + ".rec");
  if (bytes.size() != keel::kSharedRecordBytes) return u"";
  keel::CrashInfoProperties properties;
  std::memcpy(&properties, bytes.data() + keel::kSharedPropertiesOffset, sizeof(properties));
  properties.notifiedTextA[63] = 0;
  return properties.notifiedTextA;
}

// Whether a crash record of some run is left in the runtime directory (a run that ended
// without the exit sequence leaves its own).
inline bool ACrashRecordIsLeft(const keel::ScratchDirectory& scratch) {
  const std::string directory = scratch.Path("runtime/keel");
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    if (entry.path().extension() == ".rec") return true;
  }
  return false;
}

}  // namespace keel_host_testing
