// The start and stop of the process's runtime services: the global thread pool, the task
// scheduler and the read service over container files, made in that order and stopped in the
// reverse one.
#pragma once

namespace keel {

// Makes what is not made yet: the thread pool (when threads are allowed), the task scheduler
// and the read service. False when the read service could not be made.
bool StartRuntimeServices();
// The exit twin: the I/O services first (their requests complete, the block cache is freed),
// then the scheduler, then the pool.
void StopRuntimeServices();

}  // namespace keel
