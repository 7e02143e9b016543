/*
 * Captures call stacks as arrays of at most 100 frames. The capture of all threads first copies
 * ids and names from the registry, then walks each stack with the registry's lock released; the
 * sink variant walks only the calling thread and passes its frames on.
 */
#include "keel/tasks/thread_stacks.h"

#include <algorithm>

#include "keel/base/check.h"
#include "keel/base/stack_trace.h"
#include "keel/base/thread_id.h"
#include "keel/base/thread_stack_sampler.h"
#include "keel/tasks/thread_object.h"
#include "keel/tasks/thread_registry.h"

namespace keel {

void ThreadStackRecord::Capture(uint32 callerThreadId, uint32 threadId, const char16* name,
                                ThreadStackRecord* record) {
  record->threadId = threadId;
  // The name may be the record's own text; assigning that to itself is left out.
  if (name != record->threadName.Chars()) record->threadName = WideString(name);
  uint64 frames[kMaxFrames] = {};
  const int32 count = threadId == callerThreadId
                          ? CaptureCallStack(frames, kMaxFrames, 1)
                          : CaptureThreadCallStack(threadId, frames, kMaxFrames);
  record->frames.Reset();
  for (int32 i = 0; i < count; ++i) record->frames.Add(frames[i]);
}

void CaptureAllThreadStacks(GrowableArray<ThreadStackRecord>* records) {
  const uint32 caller = CurrentThreadId();
  records->Clear(0);
  ThreadRegistry& registry = GetThreadRegistry();
  // Ids and names as the registry holds them at one moment; the stacks are walked afterwards.
  GrowableArray<uint32> ids;
  GrowableArray<WideString> names;
  // No object pointer is kept past the walk, since a thread may leave the registry and be deleted
  // before its stack is taken.
  registry.ForEachThread([&](uint32 id, ThreadObject* thread) {
    ids.Add(id);
    names.Add(thread != nullptr ? thread->Name() : WideString());
  });
  records->SetCapacityExact(ids.Count() + 1);
  const uint32 mainId = MainThreadId();
  ThreadStackRecord* main = new (*records) ThreadStackRecord;
  const WideString mainName = ThreadNameById(mainId);
  ThreadStackRecord::Capture(caller, mainId, mainName.Chars(), main);
  for (int32 i = 0; i < ids.Count(); ++i) {
    ThreadStackRecord* record = new (*records) ThreadStackRecord;
    ThreadStackRecord::Capture(caller, ids[i], names[i].Chars(), record);
  }
}

void CaptureStackToSink(StackFrameSink* sink, int32 skipFrames) {
  KEEL_CHECK_MSG(sink != nullptr, "a stack capture without a sink");
  uint64 frames[ThreadStackRecord::kMaxFrames] = {};
  const int32 count = CaptureCallStack(frames, ThreadStackRecord::kMaxFrames, 0);
  // The capturing call itself is not the caller's business.
  const int32 skip = std::min(skipFrames + 1, count);
  // With skipFrames 2 and 10 frames, skip is 3 and the sink gets 7; with skipFrames 20 it is cut
  // to 10 and the sink is still called, with a count of 0.
  sink->OnFrames(frames + skip, count - skip);
}

}  // namespace keel
