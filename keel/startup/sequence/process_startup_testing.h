// Test support for the start-up sequence: a scratch directory in place of the user's XDG
// directories (configuration, state, cache and runtime files), and the number of threads the
// process has.
#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "keel/platform/scratch_directory_testing.h"

namespace keel {

// Points the four XDG variables into one scratch directory for as long as it lives.
class ScratchUserDirectories {
 public:
  ScratchUserDirectories() {
    setenv("XDG_CONFIG_HOME", scratch_.Path("config").c_str(), 1);
    setenv("XDG_STATE_HOME", scratch_.Path("state").c_str(), 1);
    setenv("XDG_CACHE_HOME", scratch_.Path("cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", scratch_.Path("runtime").c_str(), 1);
  }
  const ScratchDirectory& Scratch() const { return scratch_; }

 private:
  ScratchDirectory scratch_;
};

// The threads of this process now, as the kernel lists them.
inline int ProcessThreadCount() {
  int count = 0;
  if (DIR* directory = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(directory)) count += entry->d_name[0] != '.' ? 1 : 0;
    closedir(directory);
  }
  return count;
}

// Runs a thread that does nothing to its end. join() returns once the thread has cleared its id,
// a moment before the kernel takes it off /proc/self/task, so a count taken right after the join
// may still see it: this waits, within a generous bound, until the kernel no longer lists it.
inline void RunThreadToItsEnd() {
  std::atomic<pid_t> id{0};
  std::thread([&id] { id = gettid(); }).join();
  const std::string entry = "/proc/self/task/" + std::to_string(id.load());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (access(entry.c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace keel
