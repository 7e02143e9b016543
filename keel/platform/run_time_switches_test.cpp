/*
 * Tests the switches, limits, sampling and settings against command lines supplied by small source
 * functions. Answers that stick once taken are tested in child processes, where a sequence starts
 * undecided and reports a failed step through its exit code. Tests of settings that can be put
 * back run in the test process itself and restore what they changed where later tests could
 * notice. SystemSettings stands in for the main settings file.
 */
#include "keel/platform/run_time_switches.h"

#include <sched.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "keel/base/thread_id.h"
#include "keel/platform/command_line_switches.h"
#include "keel/platform/main_settings_reader.h"

namespace keel {
namespace {

const char16* NoCommandLine() { return nullptr; }
const char16* ForbidsThreads() { return u"game -nothreading"; }
const char16* AllowsThreads() { return u"game -log"; }
const char16* ForbidsBackgroundThreads() { return u"-nobackgroundthreads"; }
const char16* ForbidsThreadPool() { return u"-NoThreadPool"; }

// The decision is made once per process, so each sequence runs in a fresh child process.
void ExpectInChild(void (*sequence)()) {
  // The threadsafe style runs the test binary anew for the child, so its atomics hold their
  // initial values whatever earlier tests did here.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        sequence();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The codes differ within a sequence, so the exit status in a failure message names the step that
// failed.
void Require(bool condition, int code) {
  if (!condition) std::exit(code);
}

TEST(RunTimeSwitchesTest, MultithreadingIsDecidedAtTheFirstCallAfterTheCommandLineIsSet) {
  ExpectInChild([] {
    Require(IsMultithreadingEnabled(), 1);  // not set yet
    SetCommandLineSource(&NoCommandLine);
    Require(IsMultithreadingEnabled(), 2);  // still not set
    SetCommandLineSource(&ForbidsThreads);
    Require(!IsMultithreadingEnabled(), 3);
    SetCommandLineSource(&AllowsThreads);
    Require(!IsMultithreadingEnabled(), 4);  // decided for the rest of the process
    // Even without a source the answer holds, since DecideOnce returns a stored decision before it
    // asks for the command line.
    SetCommandLineSource(nullptr);
    Require(!IsMultithreadingEnabled(), 5);
  });
  // The opposite order: an answer that allows threads sticks just as one that forbids them.
  ExpectInChild([] {
    SetCommandLineSource(&AllowsThreads);
    Require(IsMultithreadingEnabled(), 1);
    SetCommandLineSource(&ForbidsThreads);
    Require(IsMultithreadingEnabled(), 2);
  });
}

TEST(RunTimeSwitchesTest, BackgroundThreads) {
  ExpectInChild([] {
    Require(!HasEitherOfTwoSwitches(), 1);  // not set yet: not decided
    SetCommandLineSource(&ForbidsBackgroundThreads);
    Require(HasEitherOfTwoSwitches(), 2);
    Require(!CanUseBackgroundThreads(), 3);
    SetCommandLineSource(&AllowsThreads);
    Require(HasEitherOfTwoSwitches(), 4);  // decided for the rest of the process
    Require(!CanUseBackgroundThreads(), 5);
  });
  ExpectInChild([] {
    SetCommandLineSource(&ForbidsThreadPool);
    Require(HasEitherOfTwoSwitches(), 1);
    Require(!CanUseBackgroundThreads(), 2);
  });
  ExpectInChild([] {
    SetCommandLineSource(&AllowsThreads);
    Require(!HasEitherOfTwoSwitches(), 1);
    // Compares with the processors online, as CanUseBackgroundThreads does, and not with
    // ProcessorCount(), which follows the thread's affinity.
    Require(CanUseBackgroundThreads() == (sysconf(_SC_NPROCESSORS_ONLN) >= 2), 2);
    SetCommandLineSource(&ForbidsThreadPool);
    Require(!HasEitherOfTwoSwitches(), 3);
  });
  // Neither background switch is present here, so on a machine with two or more processors it is
  // -nothreading alone that gives the refusal.
  ExpectInChild([] {
    SetCommandLineSource(&ForbidsThreads);
    Require(!CanUseBackgroundThreads(), 1);
  });
}

// Runs on a thread that may use only the first processor it is allowed, and restores it.
class SingleProcessorScope {
 public:
  SingleProcessorScope() {
    // Process id 0 means the calling thread, so other threads keep their processors.
    sched_getaffinity(0, sizeof(saved_), &saved_);
    cpu_set_t one;
    CPU_ZERO(&one);
    // Processor 0 may lie outside the allowed set, so the first one inside it is searched for.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &saved_)) {
        CPU_SET(cpu, &one);
        break;
      }
    }
    // Setting the affinity can fail, so the test asserts pinned() before it relies on a count of
    // 1.
    pinned_ = sched_setaffinity(0, sizeof(one), &one) == 0;
  }
  ~SingleProcessorScope() { sched_setaffinity(0, sizeof(saved_), &saved_); }
  bool pinned() const { return pinned_; }

 private:
  cpu_set_t saved_;
  bool pinned_ = false;
};

TEST(RunTimeSwitchesTest, WorkerThreadLimit) {
  const int32 savedMaximum = WorkerThreadMaximum();
  EXPECT_EQ(savedMaximum, 26);
  // A maximum of 1000 is meant to be out of reach, leaving the processor count to decide the
  // limit.
  SetWorkerThreadMaximum(1000);
  EXPECT_EQ(WorkerThreadLimit(), std::max(ProcessorCount() - 1, 1));
  // Zero and negative maximums pull the minimum below 1, where the floor takes over.
  SetWorkerThreadMaximum(0);
  EXPECT_EQ(WorkerThreadLimit(), 1);
  SetWorkerThreadMaximum(-5);
  EXPECT_EQ(WorkerThreadLimit(), 1);
  // With 4 processors the other bound is at least 3, so a result of 2 can come only from the
  // maximum.
  if (ProcessorCount() >= 4) {
    SetWorkerThreadMaximum(2);
    EXPECT_EQ(WorkerThreadLimit(), 2);
  }
  SetWorkerThreadMaximum(1000);
  {
    SingleProcessorScope scope;
    ASSERT_TRUE(scope.pinned());
    EXPECT_EQ(ProcessorCount(), 1);
    // One processor gives min(0, 1000) = 0, which the floor raises to 1.
    EXPECT_EQ(WorkerThreadLimit(), 1);
  }
  SetWorkerThreadMaximum(savedMaximum);
  EXPECT_EQ(DefaultPlatformThreadCount(), 4);
}

const char16* SampleNone() { return u"-samplepercent=0"; }
const char16* SampleHalf() { return u"-samplepercent=50"; }
const char16* SampleTooMany() { return u"-samplepercent=250"; }
const char16* SampleNotANumber() { return u"-samplepercent=most"; }
const char16* SampleNaN() { return u"-samplepercent=nan"; }

int Hits(int draws) {
  int hits = 0;
  for (int i = 0; i < draws; ++i) hits += RandomSampleHit() ? 1 : 0;
  return hits;
}

TEST(RunTimeSwitchesTest, SampleProbability) {
  ExpectInChild([] {
    Require(Hits(1000) == 1000, 1);  // loads: no command line, every event fires
    SetCommandLineSource(&SampleNone);
    // A draw loads only while nothing has been loaded; the explicit call in the next step is what
    // picks up the new switch.
    Require(Hits(10) == 10, 2);  // loaded once: the new command line is not read
    Require(LoadSampleProbability() == 0.0f, 3);
    // Even r = 0 misses, since 0 is not greater than 0.
    Require(Hits(1000) == 0, 4);
    SetCommandLineSource(&SampleHalf);
    Require(LoadSampleProbability() == 0.5f, 5);
    const int hits = Hits(20000);
    // About 10000 hits are expected, with a standard deviation near 71 for independent draws, so
    // the bounds leave ample room for chance.
    Require(hits > 9000 && hits < 11000, 6);
    SetCommandLineSource(&SampleNotANumber);
    Require(LoadSampleProbability() == 0.5f, 7);  // keeps the previous value
    SetCommandLineSource(&SampleTooMany);
    Require(LoadSampleProbability() == 1.0f, 8);
    SetCommandLineSource(&SampleNaN);
    Require(LoadSampleProbability() == 1.0f, 9);  // NaN is not below the limit
  });
}

TEST(RunTimeSwitchesTest, OptionalAndPlainSettings) {
  const OptionalSetting before = GetOptionalSetting();
  EXPECT_FALSE(before.isSet);
  EXPECT_EQ(before.value, 0u);
  // The returned word is the one before the call: 0 here, as nothing was set. The next call
  // returns bit 32 alone, which tells a stored 0 from no value.
  EXPECT_EQ(SetOptionalSetting(0), 0u);
  OptionalSetting after = GetOptionalSetting();
  EXPECT_TRUE(after.isSet);
  EXPECT_EQ(after.value, 0u);
  EXPECT_EQ(SetOptionalSetting(-1), uint64{1} << 32);
  after = GetOptionalSetting();
  EXPECT_TRUE(after.isSet);
  EXPECT_EQ(after.value, 0xFFFFFFFFu);
  // The upper half holds just the marker, so the sign of -1 did not spread into it.
  EXPECT_EQ(SetOptionalSetting(7), (uint64{1} << 32) | 0xFFFFFFFFu);

  EXPECT_EQ(GetPlainSetting(), 0);
  SetPlainSetting(-42);
  EXPECT_EQ(GetPlainSetting(), -42);
  SetPlainSetting(0);
}

TEST(RunTimeSwitchesTest, NumberAfterPrefix) {
  struct Case {
    const char16* text;
    int32 number;
  };
  // Covers folded case, leading zeros, a missing number, and text that ends inside the prefix or
  // right after it.
  const Case cases[] = {
      {u"instance12/", 12},  {u"INSTANCE7x", 7},  {u"instance0042.log", 42},
      {u"instance12", -1},   // digits up to the end
      {u"instance/12/", -1}, {u"instance", -1}, {u"instanc", -1}, {u"other12/", -1},
      {u"", -1},
  };
  for (const Case& c : cases) {
    // Streams the length to identify the failing case, since a char16 string has no stream output
    // of its own.
    EXPECT_EQ(ParseNumberAfterPrefix(c.text), c.number) << std::u16string(c.text).size();
  }
  EXPECT_EQ(ParseNumberAfterPrefix(nullptr), -1);
}

// Answers from a settings table of one section.
class SystemSettings final : public MainSettingsReader {
 public:
  double samplePercent = -1;  // negative: absent
  int flag = -1;              // -1: absent
  bool GetDouble(const char16*, const char16* key, double* out) override {
    // The first letter is enough to tell the two keys apart: S for SamplePercent here, C for
    // ConfiguredFlag in GetBool. An absent value leaves *out untouched.
    if (samplePercent < 0 || key[0] != u'S') return false;
    *out = samplePercent;
    return true;
  }
  bool GetBool(const char16*, const char16* key, bool* out) override {
    if (flag < 0 || key[0] != u'C') return false;
    *out = flag != 0;
    return true;
  }
  bool VisitSection(const Callback<void(const char16*, const char16*)>&, const char16*) override {
    return false;
  }
};

TEST(RunTimeSwitchesTest, TheConfiguredSamplePercentComesBeforeTheCommandLine) {
  ExpectInChild([] {
    SystemSettings settings;
    // The settings object is local, so the previous reader must be put back before it goes out of
    // scope.
    MainSettingsReader* previous = SetMainSettingsReader(&settings);
    SetCommandLineSource(&SampleHalf);
    // Both sources are present, 25 in the settings and 50 on the command line, and 0.25 shows
    // which one wins. A negative value then hides the key, and the command line's 0.5 is used.
    settings.samplePercent = 25;
    Require(LoadSampleProbability() == 0.25f, 1);
    settings.samplePercent = -1;
    Require(LoadSampleProbability() == 0.5f, 2);
    settings.samplePercent = 400;
    Require(LoadSampleProbability() == 1.0f, 3);
    SetMainSettingsReader(previous);
  });
}

TEST(RunTimeSwitchesTest, TheConfiguredFlagAndTheReportModes) {
  SystemSettings settings;
  MainSettingsReader* previous = SetMainSettingsReader(&settings);
  // The key is absent, so the call reports false and the flag stays at its initial false.
  EXPECT_FALSE(ReadFlagSetting());
  EXPECT_FALSE(ConfiguredFlag());
  settings.flag = 1;
  EXPECT_TRUE(ReadFlagSetting());
  EXPECT_TRUE(ConfiguredFlag());
  settings.flag = -1;
  EXPECT_FALSE(ReadFlagSetting());
  EXPECT_TRUE(ConfiguredFlag());  // kept
  SetMainSettingsReader(previous);

  // {report mode, object mode, allowed}
  constexpr int kCases[][3] = {{0, 0, 0}, {0, 2, 0}, {1, 0, 1}, {1, 1, 1}, {1, 2, 0},
                               {2, 0, 1}, {2, 2, 1}, {3, 1, 0}, {3, 2, 0}};
  for (const auto& c : kCases) {
    SetReportMode(c[0]);
    EXPECT_EQ(ModeAllows(c[1]), c[2] != 0) << c[0] << " " << c[1];
  }
  // Returns the process to its initial report mode for later tests.
  SetReportMode(0);
}

TEST(RunTimeSwitchesTest, ATestRunIsNonInteractive) {
  ExpectInChild([] {
    // This command line has no -unattended, so the count of open test runs alone drives the
    // answers below: it goes to 2, then 1, then 0, and the run counts as interactive again only at
    // 0.
    SetCommandLineSource(&AllowsThreads);
    Require(!IsNonInteractiveRun(), 1);
    BeginNonInteractiveTestRun();
    BeginNonInteractiveTestRun();
    Require(IsNonInteractiveRun(), 2);
    EndNonInteractiveTestRun();
    Require(IsNonInteractiveRun(), 3);
    EndNonInteractiveTestRun();
    Require(!IsNonInteractiveRun(), 4);
  });
}

}  // namespace
}  // namespace keel
