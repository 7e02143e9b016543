// The process-wide list of callbacks that MemoryReleaseUnused broadcasts before it asks the
// global allocator: caches elsewhere in the process let go of what they keep first.
#pragma once

#include "keel/callbacks/callback_list.h"

namespace keel {

// Built on first use (which installs its broadcast in the memory front ends) and never
// destroyed. The list belongs to one thread at a time; bind callbacks during start-up.
CallbackList<void()>& ReleaseUnusedCallbacks();

}  // namespace keel
