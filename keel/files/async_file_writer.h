// AsyncFileWriter: the byte buffer a log file fills, written out to the file by a thread of
// its own when the process runs threads, so that a log call never waits for the disk.
#pragma once

#include <condition_variable>

#include "keel/base/lock.h"
#include "keel/base/plain_file_writer.h"
#include "keel/base/types.h"
#include "keel/tasks/runnable.h"

namespace keel {

class ThreadObject;

// The longest time, in seconds, that a queued line waits before the writer thread writes it
// out (unless the buffer fills or a flush asks for it sooner). Process-wide; default 0.1; it
// follows the console variable of that name. A writer made while the command line carries
// -LogFlushSeconds=<seconds> sets the variable first, with the command line's setter priority.
inline constexpr char16 kFlushSecondsSwitch[] = u"LogFlushSeconds";
float GetAsyncFileWriterSetting();
void SetAsyncFileWriterSetting(float seconds);

// The writer is its thread's body; that is no business of its users.
class AsyncFileWriter : private Runnable {
 public:
  static constexpr int32 kBufferBytes = 131072;

  // Takes ownership of the file. The writer has its thread when IsMultithreadingEnabled().
  explicit AsyncFileWriter(PlainFileWriter* file);
  // withThread false: no thread; the buffer is written out by the writing thread itself when
  // it is full, on Flush and on destruction.
  AsyncFileWriter(PlainFileWriter* file, bool withThread);
  // Stops and joins the thread, writes out what is left and closes the file.
  ~AsyncFileWriter() override;
  AsyncFileWriter(const AsyncFileWriter&) = delete;
  AsyncFileWriter& operator=(const AsyncFileWriter&) = delete;

  // Queues the bytes in order. When the buffer is full it waits for room: nothing is dropped.
  void Write(const void* bytes, uint64 size);
  // Returns once every byte queued before the call has been handed to the file.
  void Flush();

  bool HasThread() const { return thread_ != nullptr; }
  const char8* FileName() const { return file_->Path(); }

 private:
  // Lets a condition variable release and retake lock_.
  struct LockAdapter {
    Lock& held;
    void lock() { held.Enter(); }
    void unlock() { held.Leave(); }
  };

  // The thread's loop: it writes out what is queued until stop_ is set and nothing is left.
  uint32 Run() override;
  void Stop() override;
  // Hands the queued bytes to the file; lock_ is held, and released while writing when the
  // thread does it, so that writers can keep queueing.
  void DrainLocked(bool releaseWhileWriting);
  void WaitForRoomLocked();

  PlainFileWriter* file_;
  uint8* buffer_;  // kBufferBytes, used as a ring
  uint64 queued_ = 0;   // bytes ever queued; queued_ % kBufferBytes is the write position
  uint64 drained_ = 0;  // bytes ever handed to the file; the read position likewise
  Lock lock_;
  LockAdapter lockAdapter_{lock_};
  std::condition_variable_any wake_;  // to the thread: bytes to write, a flush, or stop
  std::condition_variable_any room_;  // to writers and flushers: bytes were written out
  int32 roomWaiters_ = 0;
  bool threadWaiting_ = false;
  bool stop_ = false;
  ThreadObject* thread_ = nullptr;
};

}  // namespace keel
