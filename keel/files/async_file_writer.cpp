#include "keel/files/async_file_writer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

#include "keel/base/check.h"
#include "keel/base/thread_id.h"
#include "keel/diagnostics/console/console_handles.h"
#include "keel/memory/memory_front_end.h"
#include "keel/platform/command_line_switches.h"
#include "keel/platform/run_time_switches.h"
#include "keel/strings/string_format.h"
#include "keel/tasks/thread_object.h"

namespace keel {
namespace {

std::atomic<float> g_asyncFileWriterSetting{0.1f};

// The thread is woken early once this much waits, so that it writes large pieces but the
// writers seldom find the buffer full.
constexpr uint64 kWakeThreshold = AsyncFileWriter::kBufferBytes / 4;

void OnFlushSecondsChanged(ConsoleVariable* variable) {
  SetAsyncFileWriterSetting(variable->GetFloat());
}

ConsoleVariableHandle g_flushSecondsVariable(
    kFlushSecondsSwitch, 0.1f,
    u"The longest time, in seconds, that a line waits before the log file writer writes it out.",
    ConsoleVariable::ChangeCallback::BindFunction(&OnFlushSecondsChanged));

}  // namespace

float GetAsyncFileWriterSetting() {
  return g_asyncFileWriterSetting.load(std::memory_order_relaxed);
}

void SetAsyncFileWriterSetting(float seconds) {
  g_asyncFileWriterSetting.store(seconds, std::memory_order_relaxed);
}

AsyncFileWriter::AsyncFileWriter(PlainFileWriter* file)
    : AsyncFileWriter(file, IsMultithreadingEnabled()) {}

AsyncFileWriter::AsyncFileWriter(PlainFileWriter* file, bool withThread)
    : file_(file), buffer_(static_cast<uint8*>(MemoryAlloc(kBufferBytes))) {
  KEEL_CHECK_MSG(file_ != nullptr, "an asynchronous file writer needs a file");
  KEEL_CHECK_MSG(buffer_ != nullptr, "no memory for the log file buffer");
  float seconds = 0;
  if (CommandLineSwitchValue(CurrentCommandLine(), kFlushSecondsSwitch, &seconds)) {
    // The console variable takes the value, so that it reports what the writer uses, with the
    // command line's priority, so that configuration cannot replace it behind the user's back.
    // Console variables are set on the main thread only: elsewhere only the writer's setting
    // changes.
    ConsoleVariable* variable = g_flushSecondsVariable.AsVariable();
    if (IsInMainThread() && variable != nullptr) {
      variable->Set(StringFormat(u"%g", static_cast<double>(seconds)).Chars(),
                    SetterFlags(SetterPriority::CommandLine));
    } else {
      SetAsyncFileWriterSetting(seconds);
    }
  }
  // Without a thread the writer still works, only synchronously.
  if (withThread) thread_ = ThreadObject::Create(this, u"LogFileWriter");
}

AsyncFileWriter::~AsyncFileWriter() {
  // The thread writes out everything queued before it sees the stop.
  if (thread_ != nullptr) {
    thread_->Kill(true);
    delete thread_;
    thread_ = nullptr;
  }
  lock_.Enter();
  if (drained_ != queued_) DrainLocked(false);
  lock_.Leave();
  delete file_;
  MemoryFree(buffer_);
}

void AsyncFileWriter::Write(const void* bytes, uint64 size) {
  ScopedLock hold(lock_);
  // A write never mixes with another one: it waits until the buffer has room for all of it.
  // One larger than the whole buffer waits until the buffer is empty and goes to the file
  // directly, while the lock keeps every other write out.
  const uint64 room = size <= kBufferBytes ? size : kBufferBytes;
  while (kBufferBytes - (queued_ - drained_) < room) {
    if (HasThread()) {
      WaitForRoomLocked();
    } else {
      DrainLocked(false);
    }
  }
  if (size > kBufferBytes) {
    file_->Write(bytes, size);
    return;
  }
  const uint8* source = static_cast<const uint8*>(bytes);
  const uint64 at = queued_ % kBufferBytes;
  const uint64 first = std::min<uint64>(size, kBufferBytes - at);
  std::memcpy(buffer_ + at, source, first);
  std::memcpy(buffer_, source + first, size - first);
  queued_ += size;
  if (threadWaiting_ && queued_ - drained_ >= kWakeThreshold) wake_.notify_one();
}

void AsyncFileWriter::Flush() {
  ScopedLock hold(lock_);
  if (!HasThread()) {
    if (drained_ != queued_) DrainLocked(false);
    return;
  }
  const uint64 target = queued_;
  while (drained_ < target) WaitForRoomLocked();
}

void AsyncFileWriter::WaitForRoomLocked() {
  // The thread waits only while the buffer is empty, so waking it is needed only then; a
  // thread that is writing looks at the buffer again when it is done.
  if (threadWaiting_) wake_.notify_one();
  ++roomWaiters_;
  room_.wait(lockAdapter_);
  --roomWaiters_;
}

void AsyncFileWriter::DrainLocked(bool releaseWhileWriting) {
  const uint64 start = drained_;
  const uint64 end = queued_;
  const uint64 at = start % kBufferBytes;
  const uint64 first = std::min<uint64>(end - start, kBufferBytes - at);
  // Writers only fill the free part of the ring, so [start, end) stays as it is meanwhile.
  if (releaseWhileWriting) lock_.Leave();
  // A file that refuses bytes (a full disk) loses them; the log must not stop the program.
  file_->Write(buffer_ + at, first);
  if (end - start > first) file_->Write(buffer_, end - start - first);
  if (releaseWhileWriting) lock_.Enter();
  drained_ = end;
  if (roomWaiters_ > 0) room_.notify_all();
}

void AsyncFileWriter::Stop() {
  ScopedLock hold(lock_);
  stop_ = true;
  wake_.notify_one();
}

uint32 AsyncFileWriter::Run() {
  ScopedLock hold(lock_);
  for (;;) {
    if (drained_ != queued_) {
      DrainLocked(true);
      continue;
    }
    if (stop_) return 0;
    const float seconds = std::max(GetAsyncFileWriterSetting(), 0.001f);
    threadWaiting_ = true;
    wake_.wait_for(lockAdapter_, std::chrono::duration<float>(seconds));
    threadWaiting_ = false;
  }
}

}  // namespace keel
