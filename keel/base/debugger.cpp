#include "keel/base/debugger.h"

#include <signal.h>

#include <cstdlib>
#include <cstring>

#include "keel/base/internal/read_system_file.h"

namespace keel {

bool IsDebuggerPresent() {
  // This runs on failure paths: the file is read with plain system calls.
  char buffer[4096];
  if (ReadSystemFile("/proc/self/status", buffer, sizeof(buffer)) == 0) return false;
  const char* field = std::strstr(buffer, "TracerPid:");
  if (field == nullptr) return false;
  return std::strtol(field + 10, nullptr, 10) != 0;
}

void DebugBreak() { raise(SIGTRAP); }

}  // namespace keel
