#include "keel/diagnostics/fatal_error.h"

#include <cstdio>
#include <cstdlib>

#include "keel/platform/debugger.h"

namespace keel {

// This first form flushes what was reported and aborts; the fatal-error output replaces it.
void FatalErrorTail() {
  std::fflush(nullptr);
  std::abort();
}

void RunFatalSequence() {
  if (IsDebuggerPresent()) DebugBreak();
  FatalErrorTail();
  // The tail may hand the report to an output that returns; a fatal path still ends here.
  std::abort();
}

}  // namespace keel
