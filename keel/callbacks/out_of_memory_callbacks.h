// The callbacks the out-of-memory report broadcasts before its fatal end: the list lives here,
// above the memory floor, and hands the report its broadcast when it is first used.
#pragma once

#include "keel/callbacks/callback_list.h"

namespace keel {

// The process-wide list the report broadcasts before its fatal end: callbacks that give memory
// back or save what must survive. The list belongs to one thread at a time; bind callbacks
// during start-up.
CallbackList<void()>& OutOfMemoryCallbacks();

}  // namespace keel
