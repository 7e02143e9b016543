// TraceHook: the optional process-wide receiver of named begin and end events, by which a
// profiler sees what the library is doing; without one the events cost one load.
#pragma once

#include "keel/base/types.h"

namespace keel {

class TraceHook {
 public:
  virtual ~TraceHook() = default;
  virtual void BeginEvent(const char16* name) = 0;
  virtual void EndEvent() = 0;
  // Gives the calling thread a name in the hook's records; a hook may keep no names.
  virtual void NameThread(const char16* name) { (void)name; }
};

// Null when none is installed. Installing answers the previous hook; the caller keeps the hook
// alive until it takes it out again.
TraceHook* TraceHookGet();
TraceHook* SetTraceHook(TraceHook* hook);

// Forward to the installed hook; nothing without one.
void TraceHookBeginEvent(const char16* name);
void TraceHookEndEvent();
// Names the calling thread for the installed hook; false, doing nothing, without one.
bool TraceHookNameThread(const char16* name);
// The 8-bit name widened first, "?" for bytes of 0x80 and above; a null name is empty.
void TraceHookBeginEventNarrow(const char8* name);

// An event on the installed hook for the length of a scope.
class ScopedTraceEvent {
 public:
  explicit ScopedTraceEvent(const char16* name) { TraceHookBeginEvent(name); }
  explicit ScopedTraceEvent(const char8* name) { TraceHookBeginEventNarrow(name); }
  ~ScopedTraceEvent() { TraceHookEndEvent(); }
  ScopedTraceEvent(const ScopedTraceEvent&) = delete;
  ScopedTraceEvent& operator=(const ScopedTraceEvent&) = delete;
};

}  // namespace keel
