// ThreadLogContext: the level and channel name a thread's message and multi-line logging runs
// under, and ScopedThreadLogContext, which sets them for a scope and puts the old ones back.
#pragma once

#include "keel/base/log_level.h"
#include "keel/base/name_value.h"

namespace keel {

// Also met as {verbosity, categoryName}.
struct ThreadLogContext {
  LogLevel level = kLogLevelLog;
  NameValue channelName;
};

// The calling thread's record, made on first use and freed when the thread ends.
ThreadLogContext* GetThreadLogContext();

class ScopedThreadLogContext {
 public:
  ScopedThreadLogContext(const NameValue& channelName, LogLevel level);
  ~ScopedThreadLogContext();
  ScopedThreadLogContext(const ScopedThreadLogContext&) = delete;
  ScopedThreadLogContext& operator=(const ScopedThreadLogContext&) = delete;

 private:
  LogLevel savedLevel_;
  NameValue savedChannelName_;
};

}  // namespace keel
