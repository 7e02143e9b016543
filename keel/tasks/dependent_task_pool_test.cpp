#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "keel/base/log_channels.h"
#include "keel/diagnostics/log_device.h"
#include "keel/diagnostics/main_log_output.h"
#include "keel/tasks/dependent_task.h"
#include "keel/tasks/per_thread_bundle_pool.h"

namespace keel {
namespace {

TEST(DependentTaskPoolTest, OnePoolOfWholeTaskBlocksThatComeBack) {
  PerThreadBundlePool& pool = DependentTaskPool::Get();
  EXPECT_EQ(&pool, &DependentTaskPool::Get());
  std::vector<void*> blocks;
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

class WarningRecorder final : public LogDevice {
 public:
  WarningRecorder() { GetMainLogOutput().AddDevice(this); }
  ~WarningRecorder() override { GetMainLogOutput().RemoveDevice(this); }
  void Emit(const char16* text, LogLevel level, const NameValue* channelName) override {
    if (channelName != nullptr && *channelName == TaskSchedulerLog.name) {
      texts.emplace_back(text);
      levels.push_back(level);
    }
  }
  std::vector<std::u16string> texts;
  std::vector<LogLevel> levels;
};

TEST(TaskWarningTest, LogsTheTextAsItStandsAtWarningLevel) {
  WarningRecorder recorder;
  TaskWarning(u"100% of the workers are busy");
  ASSERT_EQ(recorder.texts.size(), 1u);
  EXPECT_NE(recorder.texts[0].find(u"100% of the workers are busy"), std::u16string::npos);
  EXPECT_EQ(recorder.levels[0], kLogLevelWarning);
}

}  // namespace
}  // namespace keel
