/*
 * Checks the shared pool of task blocks and the warning helper. The blocks are used as raw memory,
 * with no task constructed in them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "keel/base/log_channels.h"
#include "keel/diagnostics/recording_log_device_testing.h"
#include "keel/tasks/dependent_task.h"
#include "keel/tasks/per_thread_bundle_pool.h"

namespace keel {
namespace {

TEST(DependentTaskPoolTest, OnePoolOfWholeTaskBlocksThatComeBack) {
  PerThreadBundlePool& pool = DependentTaskPool::Get();
  EXPECT_EQ(&pool, &DependentTaskPool::Get());
  std::vector<void*> blocks;
  // All 40 blocks are held at once, so a block handed out twice would make the set smaller than
  // the vector.
  for (int i = 0; i < 40; ++i) {
    void* block = pool.Take();
    ASSERT_NE(block, nullptr);
    std::memset(block, 0x5c, DependentTask::kBlockSize);  // the whole block is the task's
    blocks.push_back(block);
  }
  const std::set<void*> distinct(blocks.begin(), blocks.end());
  EXPECT_EQ(distinct.size(), blocks.size());
  for (void* block : blocks) pool.GiveBack(block);
}

TEST(TaskWarningTest, LogsTheTextAsItStandsAtWarningLevel) {
  RecordingLogDevice recorder(TaskSchedulerLog.name);
  ScopedMainLogDevice attach(recorder);
  // The percent sign would be garbled if the text were used as a format string.
  TaskWarning(u"100% of the workers are busy");
  const std::vector<RecordingLogDevice::Line> lines = recorder.Lines();
  ASSERT_EQ(lines.size(), 1u);
  // Searches within the line, so anything logged around the text does not matter.
  EXPECT_NE(lines[0].text.find(u"100% of the workers are busy"), std::u16string::npos);
  EXPECT_EQ(lines[0].level, kLogLevelWarning);
}

}  // namespace
}  // namespace keel
