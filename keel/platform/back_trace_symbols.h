// The calling thread's back trace as symbol records in a growable array: the form of the
// ground capture for callers that may allocate.
#pragma once

#include "keel/base/stack_trace.h"
#include "keel/containers/growable_array.h"

namespace keel {

// Empties out, then appends a record for each frame of the calling thread's stack: at most
// maxDepth records, and at most 100 frames captured in all (skipped ones included). skipCount
// and context as for DumpBackTraceToBuffer. Unlike the text functions this one allocates.
void CaptureBackTraceSymbols(GrowableArray<FrameSymbolRecord>& out, uint32 skipCount,
                             uint32 maxDepth, const void* context);

}  // namespace keel
