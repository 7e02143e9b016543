#include "keel/startup/log_channels.h"

namespace keel {

// Constant-initialised: allocators log before any start-up initialiser has run.
constinit LogChannel MemoryLog(u"Memory", 5, 7);

}  // namespace keel
