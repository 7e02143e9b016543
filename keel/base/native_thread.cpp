#include "keel/base/native_thread.h"

#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "keel/base/check.h"
#include "keel/base/text_conversion.h"
#include "keel/base/thread_id.h"

namespace keel {
namespace {

// What pthread_setname_np keeps: 15 bytes and the terminator.
constexpr int32 kThreadNameBytes = 15;
constexpr uint64 kStackRounding = 4096;

// The nice value of each ThreadPriority code; lower runs first.
int NiceValueOf(int32 priority) {
  switch (priority) {
    case kThreadPriorityAboveNormal: return -2;
    case kThreadPriorityBelowNormal: return 2;
    case kThreadPriorityHighest: return -5;
    case kThreadPriorityLowest: return 10;
    case kThreadPrioritySlightlyBelowNormal: return 1;
    case kThreadPriorityTimeCritical: return -10;
    default: return 0;
  }
}

// The stack of a thread NativeThread started, as its creator read it; not known on any other
// thread (the main thread, one a third-party library started).
thread_local bool t_stackBoundsKnown = false;
thread_local uintptr_t t_stackLowest = 0;
thread_local uint64 t_stackBytes = 0;

// The stack of the given thread, both 0 when the system does not tell. The system's query
// allocates from the C runtime heap (the thread's processor set), on the calling thread.
void ReadStackBounds(pthread_t thread, uintptr_t* lowest, uint64* bytes) {
  *lowest = 0;
  *bytes = 0;
  pthread_attr_t attributes;
  if (pthread_getattr_np(thread, &attributes) != 0) return;
  void* address = nullptr;
  size_t size = 0;
  if (pthread_attr_getstack(&attributes, &address, &size) == 0) {
    *lowest = reinterpret_cast<uintptr_t>(address);
    *bytes = size;
  }
  pthread_attr_destroy(&attributes);
}

int32 TextLength(const char16* text) {
  int32 length = 0;
  while (text[length] != 0) ++length;
  return length;
}

}  // namespace

NativeThread::~NativeThread() {
  if (!joinable_) return;
  if (IsCurrentThread()) {
    Detach();
  } else {
    Join();
  }
}

bool NativeThread::Start(void (*entry)(void* context), void* context, uint64 stackSize) {
  if (joinable_) return false;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  if (stackSize != 0) {
    uint64 size = (stackSize + kStackRounding - 1) / kStackRounding * kStackRounding;
    const long minimum = sysconf(_SC_THREAD_STACK_MIN);
    if (minimum > 0 && size < static_cast<uint64>(minimum)) size = static_cast<uint64>(minimum);
    pthread_attr_setstacksize(&attributes, size);  // a refused size keeps the default
  }
  entry_ = entry;
  context_ = context;
  stackRead_.store(false, std::memory_order_relaxed);
  const int result = pthread_create(&handle_, &attributes, &NativeThread::Launch, this);
  pthread_attr_destroy(&attributes);
  if (result != 0) return false;
  joinable_ = true;
  // Read here, on the creating thread: a thread whose code never calls the C runtime heap
  // takes none of its arenas' address space.
  ReadStackBounds(handle_, &stackLowest_, &stackBytes_);
  stackRead_.store(true, std::memory_order_release);
  stackRead_.notify_one();
  return true;
}

// pthread entries return a pointer; the library's entries return nothing. The entry, its
// context and the stack's bounds are read before the body runs, which may destroy this object
// (once its owner has seen Start return).
void* NativeThread::Launch(void* self) {
  auto* thread = static_cast<NativeThread*>(self);
  thread->stackRead_.wait(false, std::memory_order_acquire);
  t_stackLowest = thread->stackLowest_;
  t_stackBytes = thread->stackBytes_;
  t_stackBoundsKnown = true;
  void (*entry)(void*) = thread->entry_;
  void* context = thread->context_;
  entry(context);
  return nullptr;
}

void NativeThread::Join() {
  if (!joinable_) return;
  KEEL_CHECK_MSG(!IsCurrentThread(), "a thread cannot join itself");
  pthread_join(handle_, nullptr);
  joinable_ = false;
}

void NativeThread::Detach() {
  if (!joinable_) return;
  pthread_detach(handle_);
  joinable_ = false;
}

bool NativeThread::IsCurrentThread() const {
  return joinable_ && pthread_equal(handle_, pthread_self()) != 0;
}

void SetCurrentThreadName(const char16* name) {
  if (name == nullptr || name[0] == 0) return;
  char8 bytes[kThreadNameBytes + 1] = {};
  char8* cursor = bytes;
  // The walk stops before a character whose bytes do not fit, so the cut is a clean one.
  Utf16ToUtf8(&cursor, kThreadNameBytes, name, TextLength(name));
  *cursor = 0;
  pthread_setname_np(pthread_self(), bytes);
}

void GetCurrentThreadName(char8* out, int32 capacity) {
  if (capacity <= 0) return;
  out[0] = 0;
  if (pthread_getname_np(pthread_self(), out, static_cast<size_t>(capacity)) != 0) out[0] = 0;
}

uint64 CurrentThreadStackSize() {
  uintptr_t lowest = 0;
  uint64 bytes = 0;
  CurrentThreadStackBounds(&lowest, &bytes);
  return bytes;
}

void CurrentThreadStackBounds(uintptr_t* lowest, uint64* bytes) {
  if (t_stackBoundsKnown) {
    *lowest = t_stackLowest;
    *bytes = t_stackBytes;
    return;
  }
  ReadStackBounds(pthread_self(), lowest, bytes);
}

void SetCurrentThreadPriority(int32 priority) {
  // Each Linux thread has its own nice value, addressed by its thread id.
  setpriority(PRIO_PROCESS, static_cast<id_t>(CurrentThreadId()), NiceValueOf(priority));
}

bool SetCurrentThreadAffinity(uint64 mask) {
  if (mask == kAllProcessorsMask) return true;
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return false;
  cpu_set_t wanted;
  CPU_ZERO(&wanted);
  for (int cpu = 0; cpu < 64; ++cpu) {
    if ((mask >> cpu) & 1 && CPU_ISSET(cpu, &allowed)) CPU_SET(cpu, &wanted);
  }
  if (CPU_COUNT(&wanted) == 0) return false;
  return pthread_setaffinity_np(pthread_self(), sizeof(wanted), &wanted) == 0;
}

void SleepSeconds(float seconds) {
  if (!(seconds > 0.0f)) {
    sched_yield();
    return;
  }
  timespec wait;
  wait.tv_sec = static_cast<time_t>(seconds);
  wait.tv_nsec = static_cast<long>((seconds - static_cast<float>(wait.tv_sec)) * 1e9f);
  if (wait.tv_nsec >= 1000000000L) wait.tv_nsec = 999999999L;
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

}  // namespace keel
