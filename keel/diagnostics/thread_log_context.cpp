#include "keel/diagnostics/thread_log_context.h"

#include "keel/base/check.h"
#include "keel/base/thread_local_slot.h"

namespace keel {
namespace {

void FreeThreadLogContext(void* context) { delete static_cast<ThreadLogContext*>(context); }

// Made on first use rather than by a start-up initialiser, so a thread that logs from an
// earlier initialiser finds it too.
uint32 ThreadLogContextSlot() {
  static const uint32 slot = AllocThreadLocalSlot(&FreeThreadLogContext);
  KEEL_CHECK_MSG(slot != kNoThreadLocalSlot, "no thread-local slot for the log context");
  return slot;
}

}  // namespace

ThreadLogContext* GetThreadLogContext() {
  const uint32 slot = ThreadLogContextSlot();
  auto* context = static_cast<ThreadLogContext*>(GetThreadLocalValue(slot));
  if (context == nullptr) {
    context = new ThreadLogContext();
    KEEL_CHECK_MSG(context != nullptr, "no memory for a thread's log context");
    SetThreadLocalValue(slot, context);
  }
  return context;
}

ScopedThreadLogContext::ScopedThreadLogContext(const NameValue& channelName, LogLevel level) {
  ThreadLogContext* context = GetThreadLogContext();
  savedLevel_ = context->level;
  savedChannelName_ = context->channelName;
  context->channelName = channelName;
  context->level = level;
}

ScopedThreadLogContext::~ScopedThreadLogContext() {
  ThreadLogContext* context = GetThreadLogContext();
  context->level = savedLevel_;
  context->channelName = savedChannelName_;
}

}  // namespace keel
