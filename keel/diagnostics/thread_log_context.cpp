/*
 * Gives each thread its own log level and channel name, and swaps them for the length of a scope.
 */
#include "keel/diagnostics/thread_log_context.h"

#include "keel/base/per_thread_singleton.h"

namespace keel {

ThreadLogContext* GetThreadLogContext() { return &PerThreadSingleton<ThreadLogContext>::Get(); }

ScopedThreadLogContext::ScopedThreadLogContext(const NameValue& channelName, LogLevel level) {
  ThreadLogContext* context = GetThreadLogContext();
  savedLevel_ = context->level;
  savedChannelName_ = context->channelName;
  context->channelName = channelName;
  context->level = level;
}

ScopedThreadLogContext::~ScopedThreadLogContext() {
  // Looked up again here, so a scope must end on the thread that began it, and nested scopes
  // innermost first.
  ThreadLogContext* context = GetThreadLogContext();
  context->level = savedLevel_;
  context->channelName = savedChannelName_;
}

}  // namespace keel
