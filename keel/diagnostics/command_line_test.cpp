/*
 * Exercises the command line store, the token walk, the session identity reader, the distribution
 * decisions and the run modes. Most store tests build a CommandLineStore of their own, so they can
 * watch the state before a first set and do not depend on what ran earlier.
 * ProcessStoreFeedsThePlatformSwitchReaders and ProcessAnswersAreDecidedOnce set the process store
 * instead and leave their text in it. The identity and distribution tests hand the command line
 * over as an argument. Log output is caught in buffered devices and compared by level and text.
 */
#include "keel/diagnostics/command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "keel/base/log_channels.h"
#include "keel/base/log_formatted.h"
#include "keel/diagnostics/buffered_line_device.h"
#include "keel/diagnostics/internal/command_line_store.h"
#include "keel/diagnostics/internal/main_log_capture.h"
#include "keel/diagnostics/internal/run_mode_decisions.h"
#include "keel/diagnostics/internal/session_identity_record.h"
#include "keel/diagnostics/main_log_output.h"
#include "keel/diagnostics/run_modes.h"
#include "keel/platform/command_line_switches.h"

namespace keel {
namespace {

// Copies the text so that EXPECT_EQ compares contents and not pointers. Null turns into the empty
// text, so a test that must tell the two apart compares the pointer itself.
std::u16string Units(const char16* text) { return text != nullptr ? text : u""; }

TEST(CommandLineStoreDeathTest, ReadingBeforeTheFirstSetIsFatal) {
  // A new store is needed here: the process store may already have been set by another test or by
  // the host.
  auto store = std::make_unique<CommandLineStore>();
  EXPECT_FALSE(store->IsSet());
  EXPECT_EQ(store->CurrentOrNull(), nullptr);
  // The pattern leaves the line number open, so edits to command_line.cpp do not break it. The
  // fatal read happens in a child process, which lets the same store serve all four death checks.
  EXPECT_DEATH(store->Current(),
               "Fatal error at .*command_line.cpp\\([0-9]+\\): The command line was read before it "
               "was set");
  EXPECT_DEATH(store->LastSet(), "read before it was set");
  EXPECT_DEATH(store->Initial(), "read before it was set");
  EXPECT_DEATH(store->InitialForReports(), "read before it was set");
}

TEST(CommandLineStoreTest, SetSetAppendKeepsFourCopies) {
  auto store = std::make_unique<CommandLineStore>();
  EXPECT_TRUE(store->Set(u"first -a"));
  EXPECT_TRUE(store->Set(u"second -b"));
  store->Append(u" third");
  // This text brings no space of its own, so it joins the one before it: " third" and "-c" read
  // back as " third-c".
  store->Append(u"-c");
  EXPECT_TRUE(store->IsSet());
  EXPECT_EQ(Units(store->Current()), u"second -b third-c");
  EXPECT_EQ(Units(store->CurrentOrNull()), u"second -b third-c");
  EXPECT_EQ(Units(store->LastSet()), u"second -b");
  EXPECT_EQ(Units(store->Initial()), u"first -a");
  EXPECT_EQ(Units(store->InitialForReports()), u"first -a");
  // A set after appends starts the current copy again.
  store->Set(u"fourth");
  EXPECT_EQ(Units(store->Current()), u"fourth");
  EXPECT_EQ(Units(store->Initial()), u"first -a");
}

TEST(CommandLineStoreTest, ARenewalMakesTheNextSetAFirstOne) {
  auto store = std::make_unique<CommandLineStore>();
  store->Set(u"first run");
  store->Append(u" -more");
  store->RenewInitialOnNextSet();
  // Until the next set every copy reads as before.
  EXPECT_EQ(Units(store->Initial()), u"first run");
  EXPECT_EQ(Units(store->Current()), u"first run -more");
  // The first set after the renewal replaces both initial copies. The second one is an ordinary
  // set again and moves just the current and last-set copies.
  store->Set(u"second run");
  store->Set(u"second run, set again");
  EXPECT_EQ(Units(store->Initial()), u"second run");
  EXPECT_EQ(Units(store->InitialForReports()), u"second run");
  EXPECT_EQ(Units(store->LastSet()), u"second run, set again");
}

TEST(CommandLineStoreTest, EveryCopyKeeps16383Units) {
  auto store = std::make_unique<CommandLineStore>();
  // 16383 units, the longest text that is stored uncut: the terminator takes the last of the
  // 16384.
  const std::u16string fits(kCommandLineUnits - 1, u'f');
  EXPECT_TRUE(store->Set(fits.c_str()));
  EXPECT_EQ(Units(store->Current()), fits);

  // One unit more is cut in all four copies, still counts as set, and is refused.
  auto overlong = std::make_unique<CommandLineStore>();
  // 16383 times x and then y and z, so any y or z found in a copy would show a cut made too late.
  const std::u16string longer = std::u16string(kCommandLineUnits - 1, u'x') + u"yz";
  {
    ScopedMainLogCapture quiet;
    // The refusal goes to standard error too. Capturing it keeps it out of the test's output, and
    // the captured text is dropped because just the log line is checked.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(overlong->Set(longer.c_str()));
    testing::internal::GetCapturedStderr();
    // One refusal gives one line, although four copies were cut.
    EXPECT_EQ(quiet.lines.LineCount(), 1);
    quiet.lines.ForEachLine([](const BufferedLogLine& line) {
      EXPECT_EQ(line.level, kLogLevelError);
      // With a start position of 0, rfind can match at the very beginning alone, so this is a test
      // for a prefix.
      EXPECT_EQ(std::u16string(line.text.Chars()).rfind(u"The command line is longer than 16383", 0),
                0u);
    });
  }
  const std::u16string kept = longer.substr(0, kCommandLineUnits - 1);
  EXPECT_TRUE(overlong->IsSet());
  EXPECT_EQ(Units(overlong->Current()), kept);
  EXPECT_EQ(Units(overlong->LastSet()), kept);
  EXPECT_EQ(Units(overlong->Initial()), kept);
  EXPECT_EQ(Units(overlong->InitialForReports()), kept);

  // An append is cut to the room left; nothing else changes.
  store->Set(u"abc");
  // 16384 units against the 16380 left after "abc" (16383 - 3), which is the kCommandLineUnits - 4
  // expected below.
  const std::u16string filler(kCommandLineUnits, u'p');
  store->Append(filler.c_str());
  EXPECT_EQ(Units(store->Current()), u"abc" + filler.substr(0, kCommandLineUnits - 4));
  EXPECT_EQ(Units(store->LastSet()), u"abc");
  // The copy is full by now, so this append adds nothing and the length stays 16383.
  store->Append(u"more");
  EXPECT_EQ(Units(store->Current()).size(), static_cast<size_t>(kCommandLineUnits - 1));
}

TEST(SkipCommandLineTokenTest, Table) {
  struct Case {
    const char16* text;
    const char16* rest;
  };
  // The rest begins after the whole run of spaces behind the token, so three spaces count as one
  // separator and trailing spaces lead to the terminator.
  const Case cases[] = {
      {u"\"a quoted b\" next", u"next"},
      {u"single", u""},
      {u"one   two", u"two"},
      {u"\"unterminated quote", u""},
      {u"\"\"x y", u"y"},
      {u"mid\"dle quote\" z", u"quote\" z"},  // only a leading quote opens a quoted part
      {u"tab\tinside next", u"next"},         // tabs do not separate
      {u"trailing   ", u""},
      {u"", u""},
  };
  for (const Case& c : cases) {
    // The length of the input is printed on a failure to help find the row.
    EXPECT_EQ(Units(SkipCommandLineToken(c.text)), Units(c.rest)) << Units(c.text).size();
  }
}

TEST(CommandLineTest, ProcessStoreFeedsThePlatformSwitchReaders) {
  // The process store: set it as the host would; the platform readers see the current copy.
  EXPECT_TRUE(CommandLineSet(u"host.exe -FramedLogText"));
  CommandLineAppend(u" -appended");
  EXPECT_TRUE(CommandLineIsSet());
  EXPECT_EQ(Units(CommandLineGet()), u"host.exe -FramedLogText -appended");
  // The platform's reader must give the same text as the getter, the appended part included.
  EXPECT_EQ(Units(CurrentCommandLine()), u"host.exe -FramedLogText -appended");
  EXPECT_EQ(Units(CommandLineGetLastSet()), u"host.exe -FramedLogText");
}

// Collects the warnings the identity reader logs.
class SessionIdentityTest : public testing::Test {
 protected:
  // The previous device is kept and put back in TearDown, while warnings_ still exists; otherwise
  // later warnings would go to a destroyed device.
  void SetUp() override { previous_ = SetErrorWarningDevice(&warnings_); }
  void TearDown() override { SetErrorWarningDevice(previous_); }

  LogDevice* previous_ = nullptr;
  BufferedLineDevice warnings_{kLogLevelControl};
};

TEST_F(SessionIdentityTest, WithoutValuesTheRunGetsANewInstanceId) {
  SessionIdentityRecord record;
  record.Read(u"host");
  EXPECT_TRUE(record.instanceId.IsValid());
  EXPECT_FALSE(record.sessionId.IsValid());
  // With no valid session id the run counts as standalone.
  EXPECT_EQ(record.isStandaloneSession, 1);
  EXPECT_TRUE(record.sessionName.IsEmpty());
  EXPECT_FALSE(record.sessionOwner.IsEmpty());  // the user the process runs as
  EXPECT_EQ(warnings_.LineCount(), 0);
  // A second read keeps the id it has.
  const UniqueId first = record.instanceId;
  record.Read(u"host");
  EXPECT_EQ(record.instanceId, first);
}

TEST_F(SessionIdentityTest, GivenValuesAreTaken) {
  SessionIdentityRecord record;
  record.Read(
      u"host -InstanceId=0123456789abcdef0123456789ABCDEF -SessionId=00000000000000000000000000000001"
      u" -SessionName=\"night run\" -SessionOwner=builder");
  // The 32 hex digits fill four words, eight digits each from the left, in either letter case. The
  // extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(record.instanceId, (UniqueId{0x01234567u, 0x89abcdefu, 0x01234567u, 0x89abcdefu}));
  EXPECT_EQ(record.sessionId, (UniqueId{0, 0, 0, 1}));
  EXPECT_EQ(record.isStandaloneSession, 0);
  // The quotes are taken off and the space between them stays in the value.
  EXPECT_EQ(Units(record.sessionName.Chars()), u"night run");
  EXPECT_EQ(Units(record.sessionOwner.Chars()), u"builder");
  EXPECT_EQ(warnings_.LineCount(), 0);
}

TEST_F(SessionIdentityTest, UnparsableIdsAreWarningsAndIgnored) {
  SessionIdentityRecord record;
  record.Read(u"host -SessionId=not-an-id");
  EXPECT_FALSE(record.sessionId.IsValid());
  EXPECT_EQ(record.isStandaloneSession, 1);
  // An assertion that ends the test, because with no line logged the loop below would check
  // nothing and pass.
  ASSERT_EQ(warnings_.LineCount(), 1);
  warnings_.ForEachLine([](const BufferedLogLine& line) {
    EXPECT_EQ(line.level, kLogLevelWarning);
    EXPECT_TRUE(line.channelName == InitLog.name);
    EXPECT_NE(Units(line.text.Chars()).find(u"-SessionId=not-an-id"), std::u16string::npos);
  });
  record.Read(u"host -InstanceId=1234");
  EXPECT_TRUE(record.instanceId.IsValid());  // a new one, the bad text ignored
  // The count runs on from the first read: one warning for the session id and one for this
  // instance id.
  EXPECT_EQ(warnings_.LineCount(), 2);
}

// A base directory of its own, with or without the two marker files.
class DistributionTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique name over the X characters, so the pattern has to be a writable
    // array.
    char pattern[] = "/tmp/keel-distribution-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    base_ = WideString(root_.c_str());
    // base_ ends in a slash and root_ does not, which is why the paths built from root_ start with
    // one.
    base_.AppendChar(u'/');
  }
  // rmdir removes empty directories alone, so the files go first and then the directories from the
  // innermost out. Markers that were not added make these calls fail, which is ignored.
  void TearDown() override {
    std::remove((root_ + "/keel/distribution/application_dist.txt").c_str());
    std::remove((root_ + "/keel/distribution/framework.txt").c_str());
    rmdir((root_ + "/keel/distribution").c_str());
    rmdir((root_ + "/keel").c_str());
    rmdir(root_.c_str());
  }
  void AddMarker(const char* name) {
    // For a second marker the directories exist already; mkdir then fails without effect and its
    // result is not looked at.
    mkdir((root_ + "/keel").c_str(), 0700);
    mkdir((root_ + "/keel/distribution").c_str(), 0700);
    std::ofstream(root_ + "/keel/distribution/" + name) << "marker\n";
  }

  std::string root_;
  WideString base_;
};

TEST_F(DistributionTest, MarkersDecideAndSwitchesTurnTheAnswerRound) {
  EXPECT_FALSE(DecideApplicationDistribution(base_, u"host"));
  EXPECT_TRUE(DecideApplicationDistribution(base_, u"host -ApplicationDistribution"));
  EXPECT_FALSE(DecideFrameworkDistribution(base_, u"host", false));
  EXPECT_TRUE(DecideFrameworkDistribution(base_, u"host -FrameworkDistribution", false));
  // An application distribution is a framework distribution too.
  EXPECT_TRUE(DecideFrameworkDistribution(base_, u"host", true));
  // The Not switch wins even over the answer passed in for the application distribution.
  EXPECT_FALSE(DecideFrameworkDistribution(base_, u"host -NotFrameworkDistribution", true));

  AddMarker("application_dist.txt");
  EXPECT_TRUE(DecideApplicationDistribution(base_, u"host"));
  EXPECT_FALSE(DecideApplicationDistribution(base_, u"host -NotApplicationDistribution"));
  // A null command line carries no switches, so the marker decides.
  EXPECT_TRUE(DecideApplicationDistribution(base_, nullptr));

  AddMarker("framework.txt");
  // Passing false keeps the application answer out, so the true must come from framework.txt.
  EXPECT_TRUE(DecideFrameworkDistribution(base_, u"host", false));
  EXPECT_FALSE(DecideFrameworkDistribution(base_, u"host -NotFrameworkDistribution", false));
}

TEST(RunModesTest, ProcessAnswersAreDecidedOnce) {
  // These first calls fix the answers before the switches below are set. The values themselves are
  // not checked, just that they stay.
  const bool application = IsApplicationDistribution();
  const bool framework = IsFrameworkDistribution();
  const bool queueing = IsTaskQueueingEnabled();
  CommandLineSet(u"host -ApplicationDistribution -FrameworkDistribution -ForceTaskQueueing");
  EXPECT_EQ(IsApplicationDistribution(), application);
  EXPECT_EQ(IsFrameworkDistribution(), framework);
  EXPECT_EQ(IsTaskQueueingEnabled(), queueing);
}

TEST(RunModesTest, ModeFlagChangesAreLoggedAtLevel6) {
  ScopedMainLogCapture capture;
  {
    ScopedLogLevelOverride verbose(&OtherLog01, kLogLevelVerbose);
    // Expects flag A to differ from 1 and flag B from 2 on entry, since setting the value a flag
    // already has logs no line.
    SetModeFlagA(1);
    SetModeFlagA(1);  // no change, no line
    SetModeFlagB(2);
  }
  SetModeFlagA(0);  // the channel is back at level 5: stored, not logged
  capture.lines.ForEachLine(
      [&](const BufferedLogLine& line) { EXPECT_EQ(line.level, kLogLevelVerbose); });
  EXPECT_EQ(capture.Texts(),
            (std::vector<std::u16string>{u"Mode flag A is now 1.", u"Mode flag B is now 2."}));
  EXPECT_EQ(ModeFlagA(), 0);
  EXPECT_EQ(ModeFlagB(), 2);
}

}  // namespace
}  // namespace keel
