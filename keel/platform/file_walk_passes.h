// How a tree walk of the file layer runs the directories of one pass: the task system, above
// this floor, installs a runner that spreads them over its workers; without one they run on
// the calling thread, in index order.
#pragma once

#include "keel/base/types.h"

namespace keel {

using FileWalkPassBody = void (*)(int32 index, void* context);
// Calls body(i, context) once for every i in [0, count) and returns when all have returned.
// parallel false: on the calling thread, in index order; true: on any threads, in any order.
using FileWalkPassRunner = void (*)(int32 count, FileWalkPassBody body, void* context,
                                    bool parallel);

void SetFileWalkPassRunner(FileWalkPassRunner runner);
void RunFileWalkPass(int32 count, FileWalkPassBody body, void* context, bool parallel);

}  // namespace keel
