#include "keel/base/debugger.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace keel {

bool IsDebuggerPresent() {
  // Read with plain system calls: this runs on failure paths, where stdio or the heap may be
  // what broke.
  const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[4096];
  const ssize_t length = read(fd, buffer, sizeof(buffer) - 1);
  close(fd);
  if (length <= 0) return false;
  buffer[length] = '\0';
  const char* field = std::strstr(buffer, "TracerPid:");
  if (field == nullptr) return false;
  return std::strtol(field + 10, nullptr, 10) != 0;
}

void DebugBreak() { raise(SIGTRAP); }

}  // namespace keel
