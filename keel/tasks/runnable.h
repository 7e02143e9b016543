// Runnable: the interface of thread bodies, which a ThreadObject runs on a thread of its own
// or, without threads, drives step by step through its single-thread interface.
#pragma once

#include "keel/base/types.h"

namespace keel {

// What a ticked thread calls, one step per tick, on the thread that ticks the registry.
class SingleThreadInterface {
 public:
  virtual void Tick() = 0;

 protected:
  ~SingleThreadInterface() = default;
};

// A thread body. A thread object calls Init, then Run, then Exit on its thread; Stop comes from
// any thread, when the body is asked to return early. The body outlives its thread object:
// owners delete the thread object first and the runnable after it.
class Runnable {
 public:
  virtual ~Runnable() = default;

  // Runs first on the new thread (for a ticked thread, when it is created); false ends the
  // thread before Run.
  virtual bool Init() { return true; }
  // The thread body; the result is the thread's exit code.
  virtual uint32 Run() = 0;
  // Asks Run to return soon; it may come before Run starts or after it has returned.
  virtual void Stop() {}
  // Runs on the thread after Run has returned.
  virtual void Exit() {}
  // The object through which a ticked thread drives this body without a thread; null when the
  // body needs a real thread.
  virtual SingleThreadInterface* GetSingleThreadInterface() { return nullptr; }
};

}  // namespace keel
