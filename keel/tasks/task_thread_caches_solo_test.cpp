// The allocator's per-thread hooks on the task threads: a worker sets its cache up before its
// first task and hands it back once, when its body ends, however many tasks it runs. A counting proxy goes around the
// process's allocator for this whole program.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "keel/base/thread_id.h"
#include "keel/memory/forwarding_allocator.h"
#include "keel/memory/internal/process_allocator_slot.h"
#include "keel/memory/memory_front_end.h"
#include "keel/tasks/completion_event.h"
#include "keel/tasks/dependent_task.h"
#include "keel/tasks/task_testing.h"

namespace keel {
namespace {

class HookCounter final : public ForwardingAllocator {
 public:
  using ForwardingAllocator::ForwardingAllocator;
  void OnThreadStart() override {
    Count(starts_);
    ForwardingAllocator::OnThreadStart();
  }
  void OnTaskCompleted() override {
    Count(handBacks_);
    ForwardingAllocator::OnTaskCompleted();
  }
  std::map<uint32, int> Starts() { return Read(starts_); }
  std::map<uint32, int> HandBacks() { return Read(handBacks_); }

 private:
  void Count(std::map<uint32, int>& counts) {
    std::lock_guard<std::mutex> hold(lock_);
    ++counts[CurrentThreadId()];
  }
  std::map<uint32, int> Read(const std::map<uint32, int>& counts) {
    std::lock_guard<std::mutex> hold(lock_);
    return counts;
  }
  std::mutex lock_;
  std::map<uint32, int> starts_;
  std::map<uint32, int> handBacks_;
};

HookCounter* InstallCounter() {
  MemoryFree(MemoryAlloc(1));
  static HookCounter* counter = static_cast<HookCounter*>(internal::ProcessAllocatorSlot().InstallProxy(
      [](Allocator* inner) -> Allocator* { return new HookCounter(inner); }));
  return counter;
}

using TaskThreadCachesTest = SchedulerFixture;

TEST_F(TaskThreadCachesTest, AWorkerHandsItsCacheBackOnceWhenItsBodyEnds) {
  HookCounter* counter = InstallCounter();
  // The fixture's scheduler started before the counter: start one it sees from the beginning.
  Start(false, false);
  std::mutex lock;
  std::map<uint32, int> tasksOn;
  std::vector<CompletionEventRef> launched;
  CompletionEventArray events;
  for (int i = 0; i < 300; ++i) {
    launched.push_back(LaunchTaskAfter(nullptr, kAnyWorkerThread, [&] {
      MemoryFree(MemoryAlloc(64));
      std::lock_guard<std::mutex> hold(lock);
      ++tasksOn[CurrentThreadId()];
    }));
    events.Add(launched.back().Get());
  }
  Wait(events);
  launched.clear();
  // While the workers live, no task has handed their caches back.
  for (const auto& [thread, tasks] : tasksOn) EXPECT_EQ(counter->HandBacks().count(thread), 0u) << tasks;
  Stop();
  const std::map<uint32, int> starts = counter->Starts();
  const std::map<uint32, int> handBacks = counter->HandBacks();
  for (const auto& [thread, tasks] : tasksOn) {
    EXPECT_GE(starts.count(thread) != 0 ? starts.at(thread) : 0, 1) << tasks << " tasks";
    EXPECT_EQ(handBacks.count(thread) != 0 ? handBacks.at(thread) : 0, 1) << tasks << " tasks";
  }
}

}  // namespace
}  // namespace keel
