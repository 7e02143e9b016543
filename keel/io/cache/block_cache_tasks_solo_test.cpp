// The block cache with a task scheduler whose workers run: finished file requests are deleted
// in batches of 32 by a task. A program of its own, since the scheduler is the process's.
#include <gtest/gtest.h>

#include <memory>

#include "keel/io/cache/async_read_file.h"
#include "keel/io/cache/block_cache.h"
#include "keel/io/cache/counting_file_layer_testing.h"
#include "keel/base/native_thread.h"
#include "keel/platform/scratch_directory_testing.h"
#include "keel/tasks/task_scheduler.h"
#include "keel/tasks/task_testing.h"

namespace keel {
namespace {

class CacheSchedulerEnvironment final : public SchedulerEnvironment {
 public:
  void TearDown() override {
    BlockCache::DestroyGlobal();
    SchedulerEnvironment::TearDown();
  }
};

const ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new CacheSchedulerEnvironment);

TEST(BlockCacheTasksTest, EveryThirtySecondRequestStartsADeletionBatch) {
  ASSERT_TRUE(TaskThreadsEnabled());
  ScratchDirectory scratch;
  scratch.Write("d.bin", std::string(1000, 'x'));
  CountingFileLayer layer;
  const std::u16string path = scratch.Wide("d.bin");
  std::unique_ptr<AsyncReadFile> file(OpenAsyncReadFile(&layer, path.c_str()));
  BlockCache& cache = BlockCache::Get();
  cache.DeleteQueuedRequests();
  const int32 before = cache.DeletionCount();
  ASSERT_EQ(before % 32, 0);
  for (int i = 0; i < 31; ++i) {
    cache.QueueRequestForDeletion(file->CreateReadRequest(0, 10, 0, AsyncFileCompletion(), nullptr));
  }
  EXPECT_EQ(cache.QueuedForDeletion(), 31);  // waiting for the 32nd
  cache.QueueRequestForDeletion(file->CreateReadRequest(0, 10, 0, AsyncFileCompletion(), nullptr));
  while (cache.QueuedForDeletion() > 0) SleepSeconds(0.001f);
  EXPECT_EQ(cache.DeletionCount(), before + 32);
}

}  // namespace
}  // namespace keel
