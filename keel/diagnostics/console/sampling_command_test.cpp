/*
 * Drives the sampling command on private queues, advancing time by hand with Tick, so no test
 * waits or touches the process's own command. The cases check how an argument becomes an interval,
 * how a second command replaces the first, and that the name is registered.
 */
#include "keel/diagnostics/console/sampling_command.h"

#include "gtest/gtest.h"
#include "keel/diagnostics/console/console_registry.h"

namespace keel {
namespace {

ConsoleArguments Words(std::initializer_list<const char16*> words) {
  ConsoleArguments arguments;
  for (const char16* word : words) arguments.Add(WideString(word));
  return arguments;
}

TEST(SamplingCommandTest, IntervalsAreDefaultedClampedOrStop) {
  struct Case {
    std::initializer_list<const char16*> words;
    int32 interval;
  };
  const Case cases[] = {{{}, 30},      {{u"5"}, 10},  {{u"1000"}, 300}, {{u"0"}, 0},
                        {{u"x"}, 0},   {{u"45"}, 45}, {{u"-3"}, 10}};
  for (const Case& c : cases) {
    // A fresh queue for each case, so the entry count shows this call's callbacks alone.
    TimedCallbackQueue queue;
    SamplingCommand command(queue);
    SetSamplingInterval(&command, Words(c.words));
    EXPECT_EQ(command.interval, c.interval);
    EXPECT_EQ(queue.EntryCount(), c.interval != 0 ? 2 : 0);
    EXPECT_EQ(command.samplerHandle != 0, c.interval != 0);
    EXPECT_EQ(command.reporterHandle != 0, c.interval != 0);
  }
}

TEST(SamplingCommandTest, ARestartReplacesBothCallbacksAndReportsOnTheNewInterval) {
  TimedCallbackQueue queue;
  SamplingCommand command(queue);
  SetSamplingInterval(&command, Words({u"20"}));
  SetSamplingInterval(&command, Words({u"40"}));
  EXPECT_EQ(queue.EntryCount(), 2);
  // 39 seconds stay short of 40 but pass 20: a surviving first reporter would have reported, and a
  // second sampler would have doubled the 39 samples.
  for (int32 i = 0; i < 39; ++i) queue.Tick(1.0f);
  EXPECT_EQ(command.reportCount, 0);
  EXPECT_EQ(command.samples.Count(), 39);
  queue.Tick(1.0f);
  EXPECT_EQ(command.reportCount, 1);
  // The report forgets its samples; the sampler of the same tick may have added one.
  EXPECT_LE(command.samples.Count(), 1);
  SetSamplingInterval(&command, Words({u"0"}));
  EXPECT_EQ(queue.EntryCount(), 0);
  // 100 seconds exceed the old interval, so a reporter left behind would fire here.
  queue.Tick(100.0f);
  EXPECT_EQ(command.reportCount, 1);
}

TEST(SamplingCommandTest, TheCommandIsRegistered) {
  EXPECT_NE(ConsoleRegistry::Get()->FindObject(kSamplingCommandName), nullptr);
}

}  // namespace
}  // namespace keel
