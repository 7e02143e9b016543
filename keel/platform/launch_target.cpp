#include "keel/platform/launch_target.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>

#include "keel/base/text_functions.h"
#include "keel/strings/conversion_buffers.h"

extern char** environ;

namespace keel {
namespace {

std::atomic<LaunchSpawnHook> g_hook{nullptr};

// Children are not waited for; letting the kernel reap them keeps no zombie behind. Set once,
// at the first launch, so programs that never launch keep their own SIGCHLD handling.
void ReapChildrenAutomatically() {
  static const bool done = [] {
    struct sigaction current {};
    if (sigaction(SIGCHLD, nullptr, &current) == 0 && current.sa_handler == SIG_DFL &&
        (current.sa_flags & SA_SIGINFO) == 0) {
      struct sigaction reap {};
      reap.sa_handler = SIG_DFL;
      reap.sa_flags = SA_NOCLDWAIT;
      sigaction(SIGCHLD, &reap, nullptr);
    }
    return true;
  }();
  (void)done;
}

}  // namespace

bool LaunchExternalTarget(const char16* target) {
  if (target == nullptr || target[0] == 0 || target[0] == u'-') return false;
  const Utf8ConversionBuffer converted(target, static_cast<int32>(TextLength(target)) + 1);
  if (converted.Data() == nullptr) return false;
  const char* arguments[] = {kLaunchOpenerProgram, converted.Data(), nullptr};
  if (LaunchSpawnHook hook = g_hook.load(std::memory_order_acquire)) return hook(arguments);
  ReapChildrenAutomatically();
  pid_t child = 0;
  return posix_spawnp(&child, kLaunchOpenerProgram, nullptr, nullptr,
                      const_cast<char* const*>(arguments), environ) == 0;
}

LaunchSpawnHook SetLaunchSpawnHook(LaunchSpawnHook hook) {
  return g_hook.exchange(hook, std::memory_order_acq_rel);
}

}  // namespace keel
