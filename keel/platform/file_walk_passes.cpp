/*
 * Runs a pass through the installed runner, or in a plain loop on the calling thread when none is
 * set.
 */
#include "keel/platform/file_walk_passes.h"

#include <atomic>

namespace keel {
namespace {

constinit std::atomic<FileWalkPassRunner> g_runner{nullptr};

}  // namespace

void SetFileWalkPassRunner(FileWalkPassRunner runner) {
  g_runner.store(runner, std::memory_order_release);
}

void RunFileWalkPass(int32 count, FileWalkPassBody body, void* context, bool parallel) {
  // The pointer is loaded once, so clearing the runner meanwhile cannot turn this call into one
  // through null.
  if (FileWalkPassRunner runner = g_runner.load(std::memory_order_acquire)) {
    runner(count, body, context, parallel);
    return;
  }
  for (int32 i = 0; i < count; ++i) body(i, context);
}

}  // namespace keel
