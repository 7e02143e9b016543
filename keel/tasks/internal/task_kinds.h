// The task kinds the scheduler itself uses: the return task that ends a named thread's
// processing loop once the events it waits for are complete.
#pragma once

#include "keel/base/types.h"
#include "keel/tasks/dependent_task.h"

namespace keel::internal_tasks {

DependentTaskHandle ReturnTaskCreate(const CompletionEventArray* prerequisites, int32 selector);
// Launches it; when it runs it asks the named-thread queue desired names to return.
void LaunchReturnTask(const DependentTaskHandle& handle, int32 desired);

}  // namespace keel::internal_tasks
