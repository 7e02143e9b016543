// For tests that run part of their work in a child process: waiting for the child with a
// generous bound, so that a child hung at a lock or an allocation fails the test instead of it.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace keel::testing {

// The child's exit status, or -1 when it did not exit normally or has not ended within a
// generous bound (it is killed then): two minutes, since a child that fills a limit of address
// space takes a quarter of one on a busy machine.
inline int WaitForChild(pid_t child) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace keel::testing
