/*
 * Logs the exception being handled at fatal level, so it must be called from a catch block.
 */
#include "keel/tasks/first_exception.h"

#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"

namespace keel {

void EndProcessOnEscapedException(const char16* what) {
  KEEL_LOG_FATAL(TaskSchedulerLog, u"%s threw: %hs", what, ExceptionText(std::current_exception()));
}

}  // namespace keel
