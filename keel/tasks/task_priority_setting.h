// TaskPrioritySetting: a named choice of worker set and task priority for one kind of work,
// with the console command of the same name that changes it.
#pragma once

#include <atomic>

#include "keel/base/types.h"
#include "keel/diagnostics/console/console_command.h"
#include "keel/diagnostics/console/console_handles.h"
#include "keel/strings/wide_string.h"

namespace keel {

// "<name> <set> [<priority> [<fallback>]]": set is normal, highset or background; priorities
// are normal or high; fallback is the task priority used when the chosen set is disabled.
class TaskPrioritySetting {
 public:
  // threadSet 0, 0x400 or 0x800; priorities 0 or 0x200.
  TaskPrioritySetting(const char16* name, const char16* help, int32 threadSet,
                      int32 taskPriority, int32 fallbackPriority);
  TaskPrioritySetting(const TaskPrioritySetting&) = delete;
  TaskPrioritySetting& operator=(const TaskPrioritySetting&) = delete;

  // The selector for a task of this kind addressed to threadIndex (255: any worker).
  int32 Selector(int32 threadIndex) const;

  // The console command: changes the fields the words name and logs the setting.
  void OnCommand(const ConsoleArguments& args);

  int32 ThreadSet() const { return threadSet_.load(std::memory_order_relaxed); }
  int32 TaskPriority() const { return taskPriority_.load(std::memory_order_relaxed); }
  int32 FallbackPriority() const { return fallbackPriority_.load(std::memory_order_relaxed); }

 private:
  WideString name_;
  std::atomic<int32> threadSet_;
  std::atomic<int32> taskPriority_;
  std::atomic<int32> fallbackPriority_;
  ConsoleCommandHandle command_;
};

// The selector of the read service's background tasks (any worker of the set that the
// "ioTaskPriority" command chooses; the background set at first).
int32 TaskThreadSelector();

}  // namespace keel
