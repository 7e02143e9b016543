#include "keel/base/thread_stack_sampler.h"

#include <errno.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "keel/base/stack_trace.h"
#include "keel/base/thread_id.h"

namespace keel {
namespace {

constexpr int32 kMaxSampledFrames = 128;
// The handler's own frame and the signal trampoline.
constexpr int32 kHandlerFrames = 2;
// A request the handler has taken and is answering.
constexpr uint32 kBusy = 0xFFFFFFFFu;

int SampleSignal() { return SIGRTMIN + 3; }

pthread_mutex_t g_captureMutex = PTHREAD_MUTEX_INITIALIZER;
sem_t g_answered;
// The request a handler may answer (0: none), and the thread it is for.
std::atomic<uint32> g_activeRequest{0};
std::atomic<uint32> g_targetThread{0};
uint32 g_nextRequest = 0;
uint64 g_frames[kMaxSampledFrames];
int32 g_frameCount = 0;

void OnSampleSignal(int, siginfo_t*, void*) {
  const int savedErrno = errno;
  uint32 request = g_activeRequest.load(std::memory_order_acquire);
  if (request != 0 && request != kBusy &&
      g_targetThread.load(std::memory_order_acquire) == CurrentThreadId() &&
      g_activeRequest.compare_exchange_strong(request, kBusy, std::memory_order_acq_rel)) {
    g_frameCount = CaptureCallStack(g_frames, kMaxSampledFrames, kHandlerFrames);
    g_activeRequest.store(0, std::memory_order_release);
    sem_post(&g_answered);
  }
  errno = savedErrno;
}

// Under the capture mutex.
void InstallOnce() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // The unwinder loads what it needs on its first use; that must not happen in the handler.
  uint64 warm[4];
  CaptureCallStack(warm, 4);
  sem_init(&g_answered, 0, 0);
  struct sigaction action;
  std::memset(&action, 0, sizeof(action));
  action.sa_sigaction = &OnSampleSignal;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SampleSignal(), &action, nullptr);
}

bool WaitAnswered(uint32 timeoutMs) {
  timespec deadline;
  clock_gettime(CLOCK_REALTIME, &deadline);
  deadline.tv_sec += timeoutMs / 1000;
  deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  for (;;) {
    if (sem_timedwait(&g_answered, &deadline) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

int32 CaptureThreadCallStack(uint32 threadId, uint64* frames, int32 maxFrames, uint32 timeoutMs) {
  if (maxFrames <= 0) return 0;
  if (threadId == CurrentThreadId()) {
    // This function's own frame is dropped by hand, so the capture is no tail call that would
    // take the caller's frame with it.
    int32 count = CaptureCallStack(frames, maxFrames, 0);
    if (count > 0) {
      std::memmove(frames, frames + 1, sizeof(uint64) * static_cast<size_t>(count - 1));
      frames[--count] = 0;
    }
    return count;
  }
  std::memset(frames, 0, sizeof(uint64) * static_cast<size_t>(maxFrames));
  pthread_mutex_lock(&g_captureMutex);
  InstallOnce();
  uint32 request = ++g_nextRequest;
  if (request == 0 || request == kBusy) request = g_nextRequest = 1;
  g_targetThread.store(threadId, std::memory_order_release);
  g_activeRequest.store(request, std::memory_order_release);
  int32 written = 0;
  const bool sent = syscall(SYS_tgkill, getpid(), static_cast<pid_t>(threadId), SampleSignal()) == 0;
  bool answered = sent && WaitAnswered(timeoutMs);
  if (!answered) {
    // Withdraw the request; a handler that has taken it already is answering and is waited for.
    uint32 expected = request;
    if (!g_activeRequest.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) {
      while (sem_wait(&g_answered) != 0 && errno == EINTR) {
      }
      answered = true;
    }
  }
  if (answered) {
    written = std::min(g_frameCount, maxFrames);
    std::memcpy(frames, g_frames, sizeof(uint64) * static_cast<size_t>(written));
  }
  pthread_mutex_unlock(&g_captureMutex);
  return written;
}

}  // namespace keel
