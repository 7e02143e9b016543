// How CrtHeapAllocator::CheckHeap answers one result of the C runtime heap check; apart so
// that every result code can be tried.
#pragma once

#include "keel/base/c_runtime_heap.h"

namespace keel::internal {

// True for a sound heap. Each fault is a checked error of its own; when execution goes on
// after one, the answer is false.
bool AnswerHeapCheck(CRuntimeHeapState state);

}  // namespace keel::internal
