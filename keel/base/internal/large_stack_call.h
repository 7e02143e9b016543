// A call run on a stack of its own, big enough for the symbol lookups of a back trace however
// small the calling thread's stack is (a report made on a pool thread, say).
#pragma once

namespace keel {

// Runs function(context) on a helper thread whose stack is a region reserved once for it, and
// waits for it; one call at a time, the others wait their turn. A call made from that stack
// runs at once, where it is. False when no helper could be made (the region could not be
// reserved, or the system made no thread): then function has not run.
bool CallOnLargeStack(void (*function)(void* context), void* context);

// Whether the caller runs on the helper's stack.
bool IsOnLargeStack();

// Reserves the region ahead of any report, so that a report made when memory has run out
// still finds it. Harmless to call again.
void ReserveLargeStack();

}  // namespace keel
