/*
 * Drives the crash-information setters, tables, memory refresh, gathering and name making through
 * their public functions, then reads the results back from the process-wide records, from an
 * installed shared-record buffer or from the parsed XML runtime report. Those records, the command
 * line and the application name outlive a single test, so tests reset or restore what they depend
 * on. The command line is set only if it is still unset, with the same text everywhere, so the
 * order of the tests doesn't change it. Tests that expect a report from a bare setter turn the
 * report switch on first; gathering turns it on itself.
 */
#include "keel/diagnostics/crashinfo/crash_info_properties.h"

#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "keel/config/application_name.h"
#include "keel/diagnostics/command_line.h"
#include "keel/diagnostics/run_modes.h"
#include "keel/diagnostics/crashinfo/crash_info_shared_record.h"
#include "keel/diagnostics/crashinfo/crash_info_testing.h"

namespace keel {
namespace {

// Each test starts with no application name, and the name found before it is put back afterwards.
class CrashInfoPropertiesTest : public CrashInfoTest {
 protected:
  void SetUp() override {
    CrashInfoTest::SetUp();
    savedName_ = ApplicationName;
    SetApplicationName(nullptr);
  }
  void TearDown() override {
    SetApplicationName(savedName_.c_str());
    CrashInfoTest::TearDown();
  }

  // An owned copy, taken before SetUp clears the name, so the text is still there for TearDown.
  std::u16string savedName_;
};

// Reads up to the first zero unit, so the field must be terminated; the resulting string compares
// by content where two raw pointers would compare by address.
std::u16string Field(const char16* field) { return std::u16string(field); }

// The runtime report of a gathered run, which takes this process's number.
std::string GatheredRunsReport() {
  // Relative to the scratch directory. Gathering stores PlatformNumber() in platformNumber, which
  // names the file.
  return "state/keel/crashinfo/crashinfo-" + std::to_string(PlatformNumber()) + ".xml";
}

// Table of independent cases. The lambdas capture nothing, as they must to convert to plain
// function pointers, so the records reach each predicate as arguments.
TEST_F(CrashInfoPropertiesTest, SettersAndTheirEdgeCases) {
  CrashInfoProperties& p = GetCrashInfoProperties();
  CrashInfoRuntimeState& state = GetCrashInfoRuntimeState();
  struct Case {
    const char* what;
    void (*apply)();
    bool (*holds)(const CrashInfoProperties&, const CrashInfoRuntimeState&);
  };
  const Case cases[] = {
      {"100 units into a 64-unit field keep 63",
       [] { SetNotifiedTextA(WideString(100, u'x')); },
       [](const CrashInfoProperties& q, const CrashInfoRuntimeState&) {
         return Field(q.notifiedTextA) == std::u16string(63, u'x') && q.notifiedTextA[63] == 0;
       }},
      {"only flag C changes flag C alone",
       [] {
         CrashIdentityUpdate update;
         // A value in the update counts only when its own flag is set. Flag B and the description
         // are filled in here without their flags, so both must stay at their reset values.
         update.hasRuntimeFlagC = true;
         update.runtimeFlagCValue = 1;
         update.runtimeFlagBValue = 1;  // not taken: hasRuntimeFlagB is false
         update.description = u"not taken";
         SetCrashIdentity(update);
       },
       [](const CrashInfoProperties& q, const CrashInfoRuntimeState& s) {
         return s.runtimeFlagC == 1 && s.runtimeFlagB == 0 && q.descriptionText[0] == 0 &&
                q.applicationNameText[0] == 0;
       }},
      {"an empty application name gives the prefix and the text",
       [] {
         CrashIdentityUpdate update;
         update.setApplicationText = true;
         update.applicationText = u"Tool";
         SetCrashIdentity(update);
       },
       [](const CrashInfoProperties& q, const CrashInfoRuntimeState&) {
         return Field(q.applicationNameText) == u"App:Tool";
       }},
      {"the description keeps 511 units",
       [] {
         CrashIdentityUpdate update;
         update.setDescription = true;
         // descriptionText holds 512 units: of these 600, 511 are kept and the last unit is the
         // terminator.
         update.description = WideString(600, u'd');
         SetCrashIdentity(update);
       },
       [](const CrashInfoProperties& q, const CrashInfoRuntimeState&) {
         return Field(q.descriptionText) == std::u16string(511, u'd');
       }},
      {"the switch value is cut at 63",
       [] { SetSwitchValueText(WideString(70, u's')); },
       [](const CrashInfoProperties& q, const CrashInfoRuntimeState&) {
         return Field(q.switchValueText).size() == 63;
       }},
      {"state words",
       [] { SetStateWordB(true); },
       [](const CrashInfoProperties& q, const CrashInfoRuntimeState&) {
         return Field(q.stateWordB) == kCrashInfoStateWordStopping;
       }},
  };
  for (const Case& c : cases) {
    // Without the reset, texts from one case would reach the next, and checks for empty fields
    // would depend on the order of the table. The references p and state stay valid, since the
    // records are never freed.
    ResetCrashInfoState();
    c.apply();
    EXPECT_TRUE(c.holds(p, state)) << c.what;
  }
}

TEST_F(CrashInfoPropertiesTest, SetCrashIdentityRefreshesTheRuntimeReport) {
  SetRuntimeReportSwitch(1);
  CrashIdentityUpdate update;
  update.hasRuntimeFlagB = true;
  update.runtimeFlagBValue = 1;
  SetCrashIdentity(update);
  // No refresh is asked for here, so the report being read can only come from SetCrashIdentity
  // itself.
  ParsedReport report(ReadRuntimeReport());
  ASSERT_TRUE(report.Ok());
  EXPECT_EQ(report.Text("RuntimeFlagB"), "true");
}

TEST_F(CrashInfoPropertiesTest, PropertyTablesRemoveOnEmptyAndTakeOtherCase) {
  SetCrashInfoProperty(WideString(u"Key"), WideString(u"value"));
  // Differs from the first key only in case, so it replaces that entry's value instead of adding a
  // second one; the lookup below uses a third spelling.
  SetCrashInfoProperty(WideString(u"KEY"), WideString(u"VALUE"));
  ASSERT_EQ(CrashInfoKeyValuesA().Count(), 1);
  EXPECT_EQ(std::u16string(CrashInfoKeyValuesA().Find(WideString(u"key"))->Chars()), u"VALUE");
  // An empty value removes the entry, again whatever the case of the key.
  SetCrashInfoProperty(WideString(u"key"), WideString());
  EXPECT_EQ(CrashInfoKeyValuesA().Count(), 0);
  SetCrashInfoPropertySecondary(WideString(u"other"), WideString(u"b"));
  EXPECT_EQ(CrashInfoKeyValuesA().Count(), 0);
  EXPECT_EQ(CrashInfoKeyValuesB().Count(), 1);
}

TEST_F(CrashInfoPropertiesTest, MemoryRefreshCopiesTheRecordAndTheLastFailure) {
  PlatformMemoryStatistics statistics{};
  // Every slot gets a different figure, so a shifted or swapped copy shows: slot 8 holds 1008 and
  // must come out as MemoryStat8.
  for (int32 i = 0; i < 15; ++i) statistics.values[i] = 1000 + i;
  CrashInfoMemoryRefresh(statistics);
  for (int32 i = 0; i < 15; ++i) EXPECT_EQ(GetCrashInfoProperties().memoryStats[i], 1000 + i);
  ParsedReport report(RefreshAndRead());
  ASSERT_TRUE(report.Ok());
  EXPECT_EQ(report.Text("MemoryStat8"), "1008");
  EXPECT_EQ(report.Text("MemoryStat13"), "1013");
}

// Every frame refreshes the memory figures: into the record at once, into the report file only
// with a changed text and at most once a second.
TEST_F(CrashInfoPropertiesTest, AMemoryRefreshRewritesTheReportOnlyForChangedTextsOnceASecond) {
  std::vector<uint8> record(kSharedRecordBytes, 0);
  SetCrashInfoSharedRecord(record.data());
  SetRuntimeReportSwitch(1);
  // Writes the report once with the present texts. Later memory refreshes are measured against
  // this write, both for changed texts and for the one-second limit.
  CrashInfoRefresh();
  PlatformMemoryStatistics statistics{};
  for (int32 i = 0; i < 15; ++i) statistics.values[i] = 1000 + i;
  const std::string report = "state/keel/crashinfo/crashinfo-4242.xml";
  // With the file gone, its existence tells whether a later call wrote it. The assertion also
  // proves that the refresh above had created it.
  ASSERT_EQ(unlink(scratch_.Path(report).c_str()), 0);
  CrashInfoMemoryRefresh(statistics);
  CrashInfoProperties recorded;
  // The buffer is plain bytes, so the properties are copied out into a real object before a field
  // is read.
  std::memcpy(&recorded, record.data() + kSharedPropertiesOffset, sizeof(recorded));
  EXPECT_EQ(recorded.memoryStats[8], 1008);
  EXPECT_FALSE(scratch_.Exists(report)) << "only figures changed";
  // This setter doesn't refresh, so the changed text waits for a memory refresh to write it.
  SetSwitchValueText(WideString(u"changed"));
  CrashInfoMemoryRefresh(statistics);
  EXPECT_FALSE(scratch_.Exists(report)) << "a text changed, within the second";
  // Just over the one-second limit, so the pending text may now be written.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  CrashInfoMemoryRefresh(statistics);
  ParsedReport rewritten(scratch_.Read(report));
  ASSERT_TRUE(rewritten.Ok()) << "a text changed, a second later";
  EXPECT_EQ(rewritten.Text("SwitchValue"), "changed");
  EXPECT_EQ(rewritten.Text("MemoryStat8"), "1008");
  // Falls within a second of the rewrite above, so the file must still show the earlier text.
  SetSwitchValueText(WideString(u"again"));
  CrashInfoMemoryRefresh(statistics);
  EXPECT_EQ(ParsedReport(scratch_.Read(report)).Text("SwitchValue"), "changed");
  // The installed record points into the local vector, so it is withdrawn before the vector is
  // destroyed.
  SetCrashInfoSharedRecord(nullptr);
}

TEST_F(CrashInfoPropertiesTest, AListedNameFromTheListItselfIsACheckedError) {
  AddListedName(WideString(u"one"));
  // The argument refers to an element of the list itself. The death test runs the call in a child
  // process, so this process carries on with its list unchanged.
  EXPECT_DEATH(AddListedName(CrashInfoNameList()[0]), "listed name");
}

TEST_F(CrashInfoPropertiesTest, TheNotifiedTextsRefreshTheRuntimeReport) {
  SetRuntimeReportSwitch(1);
  const struct {
    void (*set)(const WideString&);
    const char* element;
  } setters[] = {{&SetNotifiedTextA, "NotifiedTextA"},
                 {&SetNotifiedTextB, "NotifiedTextB"},
                 {&SetNotifiedTextC, "NotifiedTextC"}};
  for (const auto& setter : setters) {
    // The value contains the element's name, so a setter that wrote into another letter's field
    // would be caught.
    const std::string value = std::string("set through ") + setter.element;
    setter.set(WideString(value.c_str()));
    ParsedReport report(ReadRuntimeReport());
    ASSERT_TRUE(report.Ok()) << setter.element;
    EXPECT_EQ(report.Text(setter.element), value);
  }
}

TEST_F(CrashInfoPropertiesTest, TheStateWordsFollowTheRunsStateChanges) {
  if (!CommandLineIsSet()) CommandLineSet(u"-LogName=trace.bin -Tool -CrashInfoTag=tagged");
  // Gathering makes the subscriptions through which the notifications below reach the state words,
  // so it has to come first.
  GatherCrashInfoAtStart();
  const std::string path = GatheredRunsReport();
  const struct {
    const char* what;
    void (*apply)();
    std::string wordA;
    std::string wordB;
  } steps[] = {
      {"gathered", [] {}, "Normal", "Starting"},
      {"the run is up", [] { NotifyRunStopping(false); }, "Normal", "Running"},
      {"mode flag A set", [] { SetModeFlagA(1); }, "ModeA", "Running"},
      {"mode flag A cleared", [] { SetModeFlagA(0); }, "Normal", "Running"},
      {"the run ends", [] { NotifyRunStopping(true); }, "Normal", "Stopping"},
  };
  for (const auto& step : steps) {
    step.apply();
    ParsedReport report(scratch_.Read(path));
    ASSERT_TRUE(report.Ok()) << step.what;
    EXPECT_EQ(report.Text("StateWordA"), step.wordA) << step.what;
    EXPECT_EQ(report.Text("StateWordB"), step.wordB) << step.what;
  }
  RemoveRuntimeReport();
}

TEST_F(CrashInfoPropertiesTest, TheLogFileNamedByTheStartUpIsTheOneReported) {
  // Named before the gathering, this path must win over the -LogName switch, which counts only
  // when no path has been named.
  SetCrashInfoLogFilePath(u"/var/log/written.log");
  if (!CommandLineIsSet()) CommandLineSet(u"-LogName=trace.bin -Tool -CrashInfoTag=tagged");
  GatherCrashInfoAtStart();
  EXPECT_EQ(Field(GetCrashInfoRuntimeState().logFilePath), u"/var/log/written.log");
  // Named after the gathering, it is taken at once.
  SetCrashInfoLogFilePath(u"/var/log/later.log");
  const std::string path = GatheredRunsReport();
  ParsedReport report(scratch_.Read(path));
  ASSERT_TRUE(report.Ok());
  EXPECT_EQ(report.Text("LogFilePath"), "/var/log/later.log");
  RemoveRuntimeReport();
}

// <process GUID>-<counter>-<date>-<time>, then -<application name> only when there is one: a
// program without a name gets no trailing separator.
TEST_F(CrashInfoPropertiesTest, ReportNamesEndWithTheApplicationNameOnlyWhenThereIsOne) {
  const struct {
    const char16* application;
    // Null and empty names both give no ending; the space in "my game" becomes '_'.
    const char* ending;
  } cases[] = {{nullptr, ""}, {u"", ""}, {u"Game", "-Game"}, {u"my game", "-my_game"}};
  for (const auto& c : cases) {
    SetApplicationName(c.application);
    const std::string name = Utf8Of(std::u16string(MakeReportNameText().Chars()));
    // Four fields of letters and digits, then the ending.
    const std::string ending(c.ending);
    // Guards the unsigned subtraction below, which would wrap round if the name were shorter than
    // the ending.
    ASSERT_GE(name.size(), ending.size()) << name;
    EXPECT_EQ(name.substr(name.size() - ending.size()), ending) << name;
    const std::string fields = name.substr(0, name.size() - ending.size());
    // Starts with one empty part, so three separators give four parts. A trailing '-' would add a
    // fifth, empty one and fail the count.
    std::vector<std::string> parts(1);
    for (const char ch : fields) {
      if (ch == '-') {
        parts.emplace_back();
      } else {
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch))) << name;
        parts.back() += ch;
      }
    }
    ASSERT_EQ(parts.size(), 4u) << name;
    EXPECT_FALSE(parts[0].empty()) << name;
    EXPECT_FALSE(parts[1].empty()) << name;
    EXPECT_EQ(parts[2].size(), 8u) << name;
    EXPECT_EQ(parts[3].size(), 6u) << name;
    // The first part is left out because a GUID may contain letters.
    for (const std::string& digits : {parts[1], parts[2], parts[3]}) {
      for (const char ch : digits) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(ch))) << name;
    }
  }
}

TEST(CrashInfoLogFileTest, NamesWithoutALogExtensionBecomeTheApplicationName) {
  // The command line of this program is set once, here.
  if (!CommandLineIsSet()) CommandLineSet(u"-LogName=trace.bin -Tool -CrashInfoTag=tagged");
  // This test doesn't use the fixture, so it clears the records and the name itself.
  // InitLogFilePath fills the path only when none is there yet.
  ResetCrashInfoState();
  SetApplicationName(nullptr);
  InitLogFilePath();
  // "trace.bin" has neither accepted extension and there is no application name, so "Run" with
  // ".log" takes its place in the log directory.
  EXPECT_TRUE(GetLogFilePath().EndsWith(u"/logs/Run.log", CaseMode::Sensitive));
}

TEST_F(CrashInfoPropertiesTest, GatheringFillsTheRecordsAndWritesTheRuntimeReport) {
  if (!CommandLineIsSet()) CommandLineSet(u"-LogName=trace.bin -Tool -CrashInfoTag=tagged");
  GatherCrashInfoAtStart();
  const CrashInfoProperties& p = GetCrashInfoProperties();
  EXPECT_EQ(CrashInfoInitialized(), 1);
  EXPECT_EQ(p.platformNumber, PlatformNumber());
  // The -Tool switch gives run mode 1.
  EXPECT_EQ(p.runMode, 1);
  EXPECT_EQ(Field(p.switchValueText), u"tagged");
  EXPECT_EQ(Field(p.stateWordB), kCrashInfoStateWordStarting);
  EXPECT_STREQ(p.narrowTextA, kCrashInfoBuildTag);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the rest of the text open.
  EXPECT_TRUE(Field(p.sessionText).rfind(u"Keel-keel-rt-", 0) == 0);
  EXPECT_NE(p.cultureLcid, 0);
  // The identity is lower-case text or nothing.
  for (const char16* c = p.identityText; *c != 0; ++c) EXPECT_FALSE(*c >= u'A' && *c <= u'Z');
  EXPECT_EQ(GetRuntimeReportSwitch(), 1);
  const std::string path = ReportDirectory() + "/crashinfo-" + std::to_string(PlatformNumber()) + ".xml";
  // Read takes a path relative to the scratch directory, so the root and its slash are cut off: a
  // root of 6 characters drops the first 7.
  ParsedReport report(scratch_.Read(path.substr(scratch_.Path().size() + 1)));
  ASSERT_TRUE(report.Ok());
  EXPECT_EQ(report.Text("CommandLine"), "-LogName=trace.bin -Tool -CrashInfoTag=tagged");
  RemoveRuntimeReport();
  // An empty read shows that the report was removed.
  EXPECT_EQ(scratch_.Read(path.substr(scratch_.Path().size() + 1)), "");
}

}  // namespace
}  // namespace keel
