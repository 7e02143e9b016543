// CreateStartAndTrack: makes a worker object for its owner on the main thread, sets its option
// when asked, starts it and keeps its pointer in the caller's list of started workers.
#pragma once

#include "keel/base/types.h"
#include "keel/containers/growable_array.h"
#include "keel/tasks/well_known_threads.h"

namespace keel {

// A worker made for an owner, whose option may be set before it starts.
template <typename Worker, typename Owner>
concept StartableWorker = requires(Worker& worker, Owner& owner, uint8 option) {
  new Worker(owner);
  worker.SetOption(option);
  worker.Start();
};

// Once the main thread is known, a caller other than the main thread is a checked error. The
// worker is made with new, its option set to option when setOption is true, then started and
// appended to started, which owns it from then on (the caller deletes it when it is done).
// Returns the worker.
template <typename Worker, typename Owner>
  requires StartableWorker<Worker, Owner>
Worker* CreateStartAndTrack(GrowableArray<Worker*>& started, Owner& owner, bool setOption,
                            uint8 option) {
  CheckOnMainThread();
  Worker* worker = new Worker(owner);
  if (setOption) worker->SetOption(option);
  worker->Start();
  started.Add(worker);
  return worker;
}

}  // namespace keel
