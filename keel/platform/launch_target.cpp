#include "keel/platform/launch_target.h"

#include <errno.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include "keel/base/lock.h"
#include "keel/base/text_functions.h"
#include "keel/containers/growable_array.h"
#include "keel/strings/conversion_buffers.h"

extern char** environ;

namespace keel {
namespace {

std::atomic<LaunchSpawnHook> g_hook{nullptr};

// An opener that was started and not reaped yet. Its pidfd names that very process, so that a
// pid the host has reaped and the system has given to another child is never waited for.
struct LaunchedChild {
  pid_t pid;
  int pidfd;  // -1 when the kernel gave none: the pid alone is waited for
};

// The launched children, reaped without waiting at each later launch: the process's SIGCHLD
// handling and its other children stay the host's.
class LaunchedChildren {
 public:
  void Add(pid_t pid) {
    const LaunchedChild child{pid, static_cast<int>(syscall(SYS_pidfd_open, pid, 0))};
    ScopedLock hold(lock_);
    children_.Add(child);
  }

  void ReapEnded() {
    ScopedLock hold(lock_);
    for (int32 i = 0; i < children_.Count();) {
      if (HasEnded(children_[i])) {
        if (children_[i].pidfd >= 0) close(children_[i].pidfd);
        children_.RemoveAtUnordered(i);
      } else {
        ++i;
      }
    }
  }

 private:
  // Reaps the child when it has ended; also true when it is no longer there to reap (the host
  // waited for it itself).
  static bool HasEnded(const LaunchedChild& child) {
    siginfo_t info{};
    const int result = child.pidfd >= 0 ? waitid(P_PIDFD, static_cast<id_t>(child.pidfd), &info, WEXITED | WNOHANG)
                                        : waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG);
    if (result == 0) return info.si_pid != 0;
    return errno != EINTR;
  }

  Lock lock_;
  GrowableArray<LaunchedChild> children_;
};

LaunchedChildren& Launched() {
  static LaunchedChildren children;
  return children;
}

}  // namespace

bool LaunchExternalTarget(const char16* target) {
  if (target == nullptr || target[0] == 0 || target[0] == u'-') return false;
  const Utf8ConversionBuffer converted(target, static_cast<int32>(TextLength(target)) + 1);
  if (converted.Data() == nullptr) return false;
  const char* arguments[] = {kLaunchOpenerProgram, converted.Data(), nullptr};
  if (LaunchSpawnHook hook = g_hook.load(std::memory_order_acquire)) return hook(arguments);
  Launched().ReapEnded();
  pid_t child = 0;
  if (posix_spawnp(&child, kLaunchOpenerProgram, nullptr, nullptr, const_cast<char* const*>(arguments),
                   environ) != 0) {
    return false;
  }
  Launched().Add(child);
  return true;
}

LaunchSpawnHook SetLaunchSpawnHook(LaunchSpawnHook hook) {
  return g_hook.exchange(hook, std::memory_order_acq_rel);
}

}  // namespace keel
