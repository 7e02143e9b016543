// Call stacks of threads: the record of one thread's stack, the capture of every registered
// thread's stack for reports, and the capture of the calling thread's stack into a sink.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/growable_array.h"
#include "keel/strings/wide_string.h"

namespace keel {

struct ThreadStackRecord {
  static constexpr int32 kMaxFrames = 100;

  uint32 threadId = 0;
  WideString threadName;
  GrowableArray<uint64, kMaxFrames> frames;

  // Fills the record for the thread; another thread is interrupted briefly to walk its stack
  // (no frames when it does not answer).
  static void Capture(uint32 callerThreadId, uint32 threadId, const char16* name,
                      ThreadStackRecord* record);
};

// Replaces records with one per thread: the main thread first, then every thread registered at
// one moment (taken under the registry's lock).
void CaptureAllThreadStacks(GrowableArray<ThreadStackRecord>* records);

// Takes the frames of a capture.
class StackFrameSink {
 public:
  virtual void OnFrames(const uint64* frames, int32 count) = 0;

 protected:
  ~StackFrameSink() = default;
};
// Captures the calling thread's stack (at most 100 frames) and hands the sink the frames after
// skipFrames, not counting this function itself.
void CaptureStackToSink(StackFrameSink* sink, int32 skipFrames);

}  // namespace keel
