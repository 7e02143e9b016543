// What the file layer's tree walks, on a floor below, get from the task system: the runner
// that spreads the directories of one pass over the task workers. Installed when the library
// loads.
#include "keel/platform/file_walk_passes.h"
#include "keel/tasks/parallel_for.h"

namespace keel {
namespace {

void RunPass(int32 count, FileWalkPassBody body, void* context, bool parallel) {
  ParallelFor(count, BoundFunction<void(int32)>([body, context](int32 index) { body(index, context); }),
              parallel ? kParallelForSingleItems : kParallelForCallerOnly);
}

const bool g_installed = [] {
  SetFileWalkPassRunner(&RunPass);
  return true;
}();

}  // namespace
}  // namespace keel
