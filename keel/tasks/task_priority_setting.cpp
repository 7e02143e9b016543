/*
 * Turns console words into selector bits for one kind of task. OnCommand stores the worker set,
 * the priority and the fallback in separate atomics, and Selector combines them with a thread
 * index when it is called, so a change applies to selectors computed afterwards. The one instance
 * here serves TaskThreadSelector.
 */
#include "keel/tasks/task_priority_setting.h"

#include "keel/base/check.h"
#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/strings/compare_no_case.h"
#include "keel/tasks/task_scheduler.h"

namespace keel {
namespace {

constexpr const char16* kNormalWord = u"normal";
constexpr const char16* kHighSetWord = u"highset";
constexpr const char16* kBackgroundWord = u"background";
constexpr const char16* kHighPriorityWord = u"high";

// One switch serves sets and priorities because their non-zero values differ; 0 reads as normal
// for both.
const char16* DisplayWord(int32 value) {
  switch (value) {
    case 0:
      return kNormalWord;
    case kHighTaskPriorityBit:
      return kHighPriorityWord;
    case kHighWorkerSet:
      return kHighSetWord;
    case kBackgroundWorkerSet:
      return kBackgroundWord;
    default:
      return u"unknown";
  }
}

// The priority a word names, or -1.
int32 PriorityOfWord(const WideString& word) {
  if (StringCompareNoCase(word.Chars(), kNormalWord) == 0) return 0;
  if (StringCompareNoCase(word.Chars(), kHighPriorityWord) == 0) return kHighTaskPriorityBit;
  return -1;
}

}  // namespace

// command_ is the last member, so the values exist before the command can call OnCommand. It holds
// a raw pointer to this object, which therefore must not move.
TaskPrioritySetting::TaskPrioritySetting(const char16* name, const char16* help,
                                         int32 threadSet, int32 taskPriority,
                                         int32 fallbackPriority)
    : name_(name),
      threadSet_(threadSet),
      taskPriority_(taskPriority),
      fallbackPriority_(fallbackPriority),
      command_(name, help, ConsoleArgsHandler::BindRawMethod(this, &TaskPrioritySetting::OnCommand)) {}

int32 TaskPrioritySetting::Selector(int32 threadIndex) const {
  KEEL_CHECKF(threadIndex >= 0 && threadIndex < 256, "task thread index %d", threadIndex);
  // Read once, so that a command running meanwhile cannot make the test and the result use
  // different sets.
  const int32 set = ThreadSet();
  const bool disabled = (set == kHighWorkerSet && EnableHighTaskSet() == 0) ||
                        (set == kBackgroundWorkerSet && EnableBackgroundTaskSet() == 0);
  // Background set, normal priority and index 255 give 0x800 | 0 | 0xff = 0x8ff. With that set
  // disabled and a high fallback the result is 0x2ff, in the normal set.
  if (!disabled) return set | TaskPriority() | threadIndex;
  const int32 fallback = FallbackPriority();
  KEEL_CHECKF(fallback == 0 || fallback == kHighTaskPriorityBit, "fallback priority %d", fallback);
  return fallback | threadIndex;
}

// Without arguments it only logs the setting. An unknown word leaves its own field as it was, and
// the words after it are still applied.
void TaskPrioritySetting::OnCommand(const ConsoleArguments& args) {
  if (args.Count() >= 1) {
    const WideString& word = args[0];
    if (StringCompareNoCase(word.Chars(), kNormalWord) == 0) {
      threadSet_.store(0);
    } else if (StringCompareNoCase(word.Chars(), kHighSetWord) == 0) {
      threadSet_.store(kHighWorkerSet);
    } else if (StringCompareNoCase(word.Chars(), kBackgroundWord) == 0) {
      threadSet_.store(kBackgroundWorkerSet);
    } else {
      KEEL_LOG(ConsoleCommandLog, kLogLevelDisplay,
               u"%s: no worker set is called %s (normal, highset or background).",
               name_.Chars(), word.Chars());
    }
  }
  std::atomic<int32>* priorities[] = {&taskPriority_, &fallbackPriority_};
  for (int32 i = 0; i < 2; ++i) {
    // Word i + 1 belongs to priorities[i], so "background high" changes the priority and leaves
    // the fallback alone.
    if (args.Count() < i + 2) break;
    const int32 priority = PriorityOfWord(args[i + 1]);
    if (priority >= 0) {
      priorities[i]->store(priority);
    } else {
      KEEL_LOG(ConsoleCommandLog, kLogLevelDisplay,
               u"%s: no task priority is called %s (normal or high).", name_.Chars(),
               args[i + 1].Chars());
    }
  }
  // The fallback is shown only for a set that can be disabled; Selector never uses it for the
  // normal set.
  if (ThreadSet() != 0) {
    KEEL_LOG(ConsoleCommandLog, kLogLevelDisplay, u"%s: %s set, %s priority, %s fallback.",
             name_.Chars(), DisplayWord(ThreadSet()), DisplayWord(TaskPriority()),
             DisplayWord(FallbackPriority()));
  } else {
    KEEL_LOG(ConsoleCommandLog, kLogLevelDisplay, u"%s: %s set, %s priority.", name_.Chars(),
             DisplayWord(ThreadSet()), DisplayWord(TaskPriority()));
  }
}

namespace {

TaskPrioritySetting g_ioTaskPriority(
    u"ioTaskPriority",
    u"ioTaskPriority <normal|highset|background> [<normal|high> [<normal|high>]]: the worker set and "
    u"priority of the read service's background tasks.",
    kBackgroundWorkerSet, 0, 0);

}  // namespace

int32 TaskThreadSelector() { return g_ioTaskPriority.Selector(kAnyWorkerThread); }

}  // namespace keel
