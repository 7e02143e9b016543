/*
 * Exercises the crash record in both directions: live names, properties and key-value pairs are
 * set through the process-wide state, laid out as bytes in a buffer or a mapped file, then rebuilt
 * into a separate RestoredCrashInfo or a report file. The layout tests read raw counts and offsets
 * from the buffer, and the later ones go through the restore functions with good, damaged,
 * oversized and changing input. Since the live state is shared by writer and reader, a test that
 * plays two runs has to reset it and take another platformNumber between writing and restoring a
 * record file, because a record with the live run's own number is refused.
 */
#include "keel/diagnostics/crashinfo/crash_info_shared_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "keel/diagnostics/crashinfo/crash_info_testing.h"

namespace keel {
namespace {

// A number past the largest process id: the run of a record of it has ended.
constexpr uint32 kEnded = 0x7ffffff0;
// The same number in decimal, as it appears in record and report file names and in the report's
// PlatformNumber element.
const std::string kEndedText = std::to_string(kEnded);

class SharedRecordTest : public CrashInfoTest {
 protected:
  // The 0xAB fill marks bytes the copy has not written. A zero fill could not tell an untouched
  // byte from one written as zero.
  SharedRecordTest() : record_(kSharedRecordBytes, 0xAB) {}

  // Reads a 32-bit field at a byte offset from the record's start. The memcpy keeps this valid for
  // a plain byte buffer, which holds no int32 object.
  int32 Int(uint64 offset) const {
    int32 value;
    std::memcpy(&value, record_.data() + offset, 4);
    return value;
  }
  const char16* Area() const {
    return reinterpret_cast<const char16*>(record_.data() + kSharedTextAreaOffset);
  }
  // The offset counts 16-bit units from the start of the text area, not bytes from the start of
  // the record, just as the stored offsets do. The text runs to the first zero unit, so this needs
  // an area that has been written and terminated.
  std::u16string AreaText(int32 offset) const { return std::u16string(Area() + offset); }

  std::vector<uint8> record_;
};

// Pins the layout for a small record. Bytes 0 and 37903, the last one before the runtime state,
// must keep their fill: that leading part belongs to the host, and the copy must not write there.
TEST_F(SharedRecordTest, CopyWritesItsFieldsAndLeavesTheHostsBytes) {
  AddListedName(WideString(u"alpha"));
  AddListedName(WideString(u"be\x1Fta"));
  SetCrashInfoProperty(WideString(u"k\x1E"), WideString(u"v"));
  CopyCrashInfoToSharedRecord(record_.data());
  EXPECT_EQ(record_[0], 0xAB);
  EXPECT_EQ(record_[kSharedRuntimeStateOffset - 1], 0xAB);
  EXPECT_EQ(std::memcmp(record_.data() + kSharedPropertiesOffset, &GetCrashInfoProperties(),
                        sizeof(CrashInfoProperties)),
            0);
  EXPECT_EQ(Int(kSharedNameCountOffset), 2);
  EXPECT_EQ(Int(kSharedNameTextOffsetOffset), 0);
  // Separators inside a name or key are written as spaces.
  EXPECT_EQ(AreaText(0), u"alpha\x1F" u"be ta\x1F");
  // The names take 5 + 1 units for "alpha" and 5 + 1 for "be ta", each with its list separator,
  // and one zero ends the text: 13 units, so the first table starts at unit 13.
  EXPECT_EQ(Int(kSharedKeyValuesAOffsetOffset), 13);
  EXPECT_EQ(Int(kSharedKeyValuesACountOffset), 1);
  EXPECT_EQ(AreaText(13), u"k \x1Ev\x1F");
  // The pair takes 2 units for the key, 1 for the pair separator, 1 for the value and 1 for the
  // list separator. With the ending zero that is 6, so the second table starts at unit 19 even
  // though it is empty.
  EXPECT_EQ(Int(kSharedKeyValuesBOffsetOffset), 13 + 6);
  EXPECT_EQ(Int(kSharedKeyValuesBCountOffset), 0);
}

// A zero unit inside a name, key or value would end the area's text there, and every later
// name or pair would be lost: it is written as a space, as the separators are.
TEST_F(SharedRecordTest, AZeroUnitInsideATextKeepsEveryLaterEntry) {
  // The array has a zero in the middle and none at its end, so the length 3 is passed along with
  // it wherever a string is made from it.
  const char16 zeroInside[] = {u'a', 0, u'b'};
  AddListedName(WideString(zeroInside, 3));
  AddListedName(WideString(u"after"));
  SetCrashInfoProperty(WideString(zeroInside, 3), WideString(zeroInside, 3));
  SetCrashInfoProperty(WideString(u"k"), WideString(u"v"));
  SetCrashInfoProperty(WideString(u"last"), WideString(u"value"));
  CopyCrashInfoToSharedRecord(record_.data());
  RestoredCrashInfo restored;
  WideString message;
  ASSERT_TRUE(RestoreCrashInfoFromRecordBytes(record_.data(), &restored, &message)) << Utf8Of(message.Chars());
  ASSERT_EQ(restored.names.Count(), 2);
  EXPECT_EQ(std::u16string(restored.names[0].Chars()), u"a b");
  EXPECT_EQ(std::u16string(restored.names[1].Chars()), u"after");
  ASSERT_EQ(restored.keyValuesA.Count(), 3);
  // The restored key is looked up with a space, because the zero was replaced when the record was
  // written and cannot be recovered from it.
  ASSERT_NE(restored.keyValuesA.Find(WideString(u"a b")), nullptr);
  EXPECT_EQ(std::u16string(restored.keyValuesA.Find(WideString(u"a b"))->Chars()), u"a b");
  ASSERT_NE(restored.keyValuesA.Find(WideString(u"k")), nullptr);
  EXPECT_EQ(std::u16string(restored.keyValuesA.Find(WideString(u"k"))->Chars()), u"v");
  ASSERT_NE(restored.keyValuesA.Find(WideString(u"last")), nullptr);
  EXPECT_EQ(std::u16string(restored.keyValuesA.Find(WideString(u"last"))->Chars()), u"value");
}

// An empty text still takes one unit for its zero. The names use unit 0, the first table unit 1,
// and the second table therefore starts at unit 2.
TEST_F(SharedRecordTest, EmptyListGivesAnEmptyNamesTextAndOffsetOne) {
  CopyCrashInfoToSharedRecord(record_.data());
  EXPECT_EQ(Int(kSharedNameCountOffset), 0);
  EXPECT_EQ(Area()[0], 0);
  EXPECT_EQ(Int(kSharedKeyValuesAOffsetOffset), 1);
  EXPECT_EQ(Int(kSharedKeyValuesBOffsetOffset), 2);
}

TEST_F(SharedRecordTest, OverlongNamesFillTheAreaAndLeaveBothTablesEmpty) {
  // Each name needs 1001 units with its separator, so 20 names need 20020, more than the 16384 the
  // area has.
  for (int32 i = 0; i < 20; ++i) AddListedName(WideString(1000, u'n'));
  SetCrashInfoProperty(WideString(u"key"), WideString(u"value"));
  CopyCrashInfoToSharedRecord(record_.data());
  EXPECT_EQ(AreaText(0).size(), 16383u);
  EXPECT_EQ(Area()[16383], 0);
  // The count tells how many names the live list held, not how many fit into the area, so it can
  // exceed what a restore gives back. The same holds for the table count below, which stays 1
  // although the pair was not written.
  EXPECT_EQ(Int(kSharedNameCountOffset), 20);
  // An offset of 16384 is one past the last unit and means that no room was left. The checks on a
  // record have to accept exactly this value and read the table as empty, or a run with many names
  // would lose its whole record.
  EXPECT_EQ(Int(kSharedKeyValuesAOffsetOffset), 16384);
  EXPECT_EQ(Int(kSharedKeyValuesACountOffset), 1);
  // The record reads back: the tables that did not fit are empty.
  RestoredCrashInfo restored;
  WideString message;
  ASSERT_TRUE(RestoreCrashInfoFromRecordBytes(record_.data(), &restored, &message))
      << Utf8Of(message.Chars());
  // Sixteen whole names use 16 * 1001 = 16016 units. The 367 units left before the final zero hold
  // the start of the seventeenth, which counts as an entry although it is cut and has no closing
  // separator.
  EXPECT_EQ(restored.names.Count(), 17);
  EXPECT_EQ(restored.keyValuesA.Count(), 0);
}

TEST_F(SharedRecordTest, RestorePairsPartsIntoRecordsOfItsOwn) {
  CrashInfoProperties properties{};
  properties.platformNumber = 5151;
  properties.runMode = 2;
  CrashInfoCopyText(properties.notifiedTextA, u"restored");
  CrashInfoRuntimeState state{};
  state.runtimeFlagC = 1;
  // The live state gets a flag that the restored state lacks, and the other way round for
  // runtimeFlagC, so a restore that wrote into the live state would show in either of them.
  GetCrashInfoRuntimeState().runtimeFlagB = 1;
  RestoredCrashInfo restored;
  // The texts hold two irregular parts: an empty entry between two list separators, which is
  // dropped, leaving two names, and "odd", which has no pair separator and makes no pair. The
  // literals are split after each escape because a hexadecimal escape takes in every hex digit
  // that follows: \x1E directly before 1 would be read as one larger number.
  RestoreCrashInfoFromSharedRecord(&properties, &state, u"one\x1F\x1Ftwo\x1F",
                                   u"a\x1E" u"1\x1F" u"b\x1E" u"2\x1F" u"odd\x1F", nullptr,
                                   &restored);
  EXPECT_EQ(restored.properties.runMode, 2);
  EXPECT_EQ(std::u16string(restored.properties.notifiedTextA), u"restored");
  EXPECT_EQ(restored.runtimeState.runtimeFlagC, 1);
  EXPECT_EQ(restored.names.Count(), 2);
  EXPECT_EQ(restored.keyValuesA.Count(), 2);
  EXPECT_EQ(restored.keyValuesB.Count(), 0);
  // This run's records are not touched.
  EXPECT_EQ(GetCrashInfoProperties().runMode, 0);
  EXPECT_EQ(GetCrashInfoProperties().platformNumber, 4242u);
  EXPECT_EQ(GetCrashInfoRuntimeState().runtimeFlagB, 1);
  EXPECT_EQ(GetCrashInfoRuntimeState().runtimeFlagC, 0);
  EXPECT_EQ(CrashInfoNameList().Count(), 0);
  EXPECT_EQ(CrashInfoKeyValuesA().Count(), 0);
  EXPECT_EQ(CrashInfoInitialized(), 0);
  // Three parts make one entry; the third is ignored. Restored again, the records start afresh.
  RestoreCrashInfoFromSharedRecord(&properties, nullptr, nullptr, u"k\x1Ev\x1Fthird", nullptr,
                                   &restored);
  ASSERT_EQ(restored.keyValuesA.Count(), 1);
  EXPECT_EQ(std::u16string(restored.keyValuesA.Find(WideString(u"k"))->Chars()), u"v");
  EXPECT_EQ(restored.names.Count(), 0);
  // The first restore set this flag to 1 in the same object. A null runtime state has to clear it
  // and not leave the earlier value standing.
  EXPECT_EQ(restored.runtimeState.runtimeFlagC, 0);
}

// An empty key keeps its place through a record: every other pair comes back as it was set,
// and so does the report built from it. An empty value in a record (one the tables never
// hold: setting it removes the key) keeps its place too.
TEST_F(SharedRecordTest, EmptyKeysAndValuesSurviveTheRecord) {
  const std::vector<std::pair<std::u16string, std::u16string>> pairs = {
      {u"", u"of no key"}, {u"k", u"v"}, {u"last", u"value"}};
  for (const auto& [key, value] : pairs) {
    SetCrashInfoProperty(WideString(key.c_str()), WideString(value.c_str()));
    // Both tables get the same pairs, which lets the loop further down compare each restored table
    // with the first live one.
    SetCrashInfoPropertySecondary(WideString(key.c_str()), WideString(value.c_str()));
  }
  CopyCrashInfoToSharedRecord(record_.data());
  RestoredCrashInfo restored;
  WideString message;
  ASSERT_TRUE(RestoreCrashInfoFromRecordBytes(record_.data(), &restored, &message))
      << Utf8Of(message.Chars());
  for (const CrashInfoKeyValueTable* table : {&restored.keyValuesA, &restored.keyValuesB}) {
    // The counts are compared first, since looking up each live key would not notice an extra
    // entry in the restored table.
    EXPECT_EQ(table->Count(), CrashInfoKeyValuesA().Count());
    for (const auto& entry : CrashInfoKeyValuesA()) {
      const WideString* value = table->Find(entry.key);
      ASSERT_NE(value, nullptr) << Utf8Of(entry.key.Chars());
      EXPECT_EQ(Utf8Of(value->Chars()), Utf8Of(entry.value.Chars())) << Utf8Of(entry.key.Chars());
    }
  }
  WideString rebuilt;
  BuildRestoredReportText(restored, rebuilt);
  const std::string report = Utf8Of(rebuilt.Chars());
  EXPECT_NE(report.find("<last>value</last>"), std::string::npos) << report;
  EXPECT_NE(report.find("<k>v</k>"), std::string::npos) << report;

  // The live properties only serve as a source here; the table text is what matters. It holds "a"
  // with an empty value, "b" with "2", and an empty key with "3". The pair separator is present in
  // all three, which sets them apart from a part without one, which is dropped.
  RestoreCrashInfoFromSharedRecord(&GetCrashInfoProperties(), nullptr, nullptr,
                                   u"a\x1E\x1F" u"b\x1E" u"2\x1F" u"\x1E" u"3\x1F", nullptr, &restored);
  ASSERT_EQ(restored.keyValuesA.Count(), 3);
  EXPECT_EQ(restored.keyValuesA.Find(WideString(u"a"))->Len(), 0);
  EXPECT_EQ(std::u16string(restored.keyValuesA.Find(WideString(u"b"))->Chars()), u"2");
  EXPECT_EQ(std::u16string(restored.keyValuesA.Find(WideString())->Chars()), u"3");
}

TEST_F(SharedRecordTest, RestoreTerminatesEveryTextField) {
  CrashInfoProperties properties;
  // Filling with 'x' leaves no zero in any text field. Each 16-bit unit becomes 0x7878, an
  // ordinary character that XML allows, so the report built below can still be parsed if the
  // fields are cut properly.
  std::memset(&properties, 'x', sizeof(properties));
  CrashInfoRuntimeState state;
  std::memset(&state, 'x', sizeof(state));
  RestoredCrashInfo restored;
  RestoreCrashInfoFromSharedRecord(&properties, &state, nullptr, nullptr, nullptr, &restored);
  EXPECT_EQ(restored.properties.commandLineText[1023], 0);
  EXPECT_EQ(restored.properties.narrowTextB[63], 0);
  EXPECT_EQ(restored.runtimeState.logFilePath[255], 0);
  WideString text;
  BuildRestoredReportText(restored, text);
  EXPECT_TRUE(ParsedReport(Utf8Of(text.Chars())).Ok());
}

// Starts from a sound record and applies one kind of damage at a time to a fresh copy, so that
// each refusal comes from that damage alone and not from an earlier one.
TEST_F(SharedRecordTest, UnsoundRecordsAreRefusedWithAMessage) {
  CopyCrashInfoToSharedRecord(record_.data());
  struct Damage {
    const char* what;
    void (*apply)(uint8* record);
  };
  const Damage damages[] = {
      {"an unterminated property text",
       [](uint8* r) {
         std::memset(r + kSharedPropertiesOffset + offsetof(CrashInfoProperties, platformTextA),
                     'x', 128);
       }},
      {"an unterminated text area",
       [](uint8* r) { std::memset(r + kSharedTextAreaOffset, 'y', kSharedTextAreaUnits * 2); }},
      {"a negative table offset",
       [](uint8* r) {
         const int32 bad = -7;
         std::memcpy(r + kSharedKeyValuesAOffsetOffset, &bad, 4);
       }},
      {"a table offset past the area",
       [](uint8* r) {
         // In units this is 2^30, which makes 2^31 bytes, one more than an int32 can hold. A check
         // that first turned the offset into bytes in 32 bits would overflow.
         const int32 bad = 1 << 30;
         std::memcpy(r + kSharedKeyValuesBOffsetOffset, &bad, 4);
       }},
      {"a table offset inside the names",
       [](uint8* r) {
         // Zero lies within the area, so a range check alone would pass it. It is wrong because
         // the names text, even when empty, already occupies unit 0, and a table can start at unit
         // 1 at the earliest.
         const int32 bad = 0;
         std::memcpy(r + kSharedKeyValuesAOffsetOffset, &bad, 4);
       }},
      {"a name text that does not start the area",
       [](uint8* r) {
         const int32 bad = 3;
         std::memcpy(r + kSharedNameTextOffsetOffset, &bad, 4);
       }},
  };
  for (const Damage& damage : damages) {
    std::vector<uint8> copy = record_;
    damage.apply(copy.data());
    RestoredCrashInfo restored;
    WideString message;
    EXPECT_FALSE(RestoreCrashInfoFromRecordBytes(copy.data(), &restored, &message)) << damage.what;
    EXPECT_FALSE(message.IsEmpty()) << damage.what;
  }
}

TEST_F(SharedRecordTest, TheRecordFileFollowsEveryRefreshAndIsRemovedAtTheEnd) {
  // The number has to be set before the record file is created, because the file's name is built
  // from it.
  GetCrashInfoProperties().platformNumber = kEnded;
  ASSERT_TRUE(CreateCrashInfoRecordFile());
  // No copy is asked for here. The setter itself has to bring the installed record up to date, and
  // the file read below sees the change through the shared mapping.
  SetNotifiedTextB(WideString(u"in the record"));
  const std::string path = scratch_.Path("run/keel/crashinfo-" + kEndedText + ".rec");
  std::string bytes = scratch_.Read("run/keel/crashinfo-" + kEndedText + ".rec");
  ASSERT_EQ(bytes.size(), kSharedRecordBytes);
  CrashInfoProperties copied;
  std::memcpy(&copied, bytes.data() + kSharedPropertiesOffset, sizeof(copied));
  EXPECT_EQ(std::u16string(copied.notifiedTextB), u"in the record");
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // Only the owner may read or write the file, which holds the run's command line and other texts.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A later run reads the record back and rebuilds the first run's runtime report from it.
  ResetCrashInfoState();
  // The reading run needs a number other than the record's, or the restore would be refused as one
  // of its own.
  GetCrashInfoProperties().platformNumber = 5151;
  WideString message;
  WideString written;
  ASSERT_TRUE(RestoreCrashInfoFromRecordFile(WideString(path.c_str()).Chars(), &message, &written));
  EXPECT_EQ(Utf8Of(written.Chars()), ReportDirectory() + "/crashinfo-" + kEndedText + ".xml");
  ParsedReport report(scratch_.Read("state/keel/crashinfo/crashinfo-" + kEndedText + ".xml"));
  ASSERT_TRUE(report.Ok());
  EXPECT_EQ(report.Text("NotifiedTextB"), "in the record");

  // The live number is 5151 by now, yet the file that has to disappear is the one named after
  // kEnded, so the removal must not rebuild the path from the current number.
  RemoveCrashInfoRecordFile();
  EXPECT_NE(stat(path.c_str(), &info), 0);
  EXPECT_EQ(GetCrashInfoSharedRecord(), nullptr);
}

// The live run: its records, its installed record and its runtime report, which a restore of
// another run's record must leave as they are.
TEST_F(SharedRecordTest, ARestoreLeavesTheLiveRunAloneAndASecondOneDoublesNothing) {
  // The other run's record.
  GetCrashInfoProperties().platformNumber = kEnded;
  SetNotifiedTextA(WideString(u"other"));
  AddListedName(WideString(u"other name"));
  SetCrashInfoProperty(WideString(u"key"), WideString(u"other value"));
  CopyCrashInfoToSharedRecord(record_.data());
  scratch_.Write("other.rec", std::string(record_.begin(), record_.end()));
  const WideString otherPath(scratch_.Path("other.rec").c_str());
  // This run, with its record installed and its runtime report written.
  ResetCrashInfoState();
  GetCrashInfoProperties().platformNumber = 4242;
  std::vector<uint8> installed(kSharedRecordBytes, 0);
  SetCrashInfoSharedRecord(installed.data());
  SetNotifiedTextA(WideString(u"live"));
  AddListedName(WideString(u"live name"));
  SetCrashInfoProperty(WideString(u"key"), WideString(u"live value"));
  // The refresh writes the report and also updates the installed record, so the copies used for
  // comparison are taken after it. Taken before, they would differ for reasons that have nothing
  // to do with the restore.
  const std::string liveReport = RefreshAndRead();
  const CrashInfoProperties liveProperties = GetCrashInfoProperties();
  const std::vector<uint8> liveRecord = installed;

  // The second round repeats the restore over the report the first one wrote. Names or pairs that
  // piled up between restores would show as a second ListedName element.
  for (int32 round = 0; round < 2; ++round) {
    WideString message;
    WideString written;
    ASSERT_TRUE(RestoreCrashInfoFromRecordFile(otherPath.Chars(), &message, &written))
        << Utf8Of(message.Chars());
    EXPECT_EQ(Utf8Of(written.Chars()), ReportDirectory() + "/crashinfo-" + kEndedText + ".xml");
    ParsedReport other(scratch_.Read("state/keel/crashinfo/crashinfo-" + kEndedText + ".xml"));
    ASSERT_TRUE(other.Ok());
    EXPECT_EQ(other.Text("PlatformNumber"), kEndedText);
    EXPECT_EQ(other.Text("NotifiedTextA"), "other");
    EXPECT_EQ(other.Text("key"), "other value");
    EXPECT_EQ(ParsedReport::ChildNames(ParsedReport::Find(other.Root(), "NameList")),
              std::vector<std::string>{"ListedName"});
    EXPECT_EQ(other.Text("ListedName"), "other name");
  }
  EXPECT_EQ(std::memcmp(&GetCrashInfoProperties(), &liveProperties, sizeof(liveProperties)), 0);
  ASSERT_EQ(CrashInfoNameList().Count(), 1);
  EXPECT_EQ(std::u16string(CrashInfoNameList()[0].Chars()), u"live name");
  EXPECT_EQ(std::u16string(CrashInfoKeyValuesA().Find(WideString(u"key"))->Chars()), u"live value");
  EXPECT_EQ(GetCrashInfoSharedRecord(), installed.data());
  EXPECT_TRUE(installed == liveRecord);
  EXPECT_EQ(ReadRuntimeReport(), liveReport);
  // The exit clean-up removes this run's report and keeps the restored one.
  RemoveRuntimeReport();
  EXPECT_FALSE(scratch_.Exists("state/keel/crashinfo/crashinfo-4242.xml"));
  EXPECT_TRUE(scratch_.Exists("state/keel/crashinfo/crashinfo-" + kEndedText + ".xml"));
  // The installed buffer is a local of this test, so it is uninstalled before it goes out of
  // scope; a later refresh would otherwise write into freed memory.
  SetCrashInfoSharedRecord(nullptr);

  // A record of this run's own number, or of a process that runs, would be restored over a
  // live report: refused.
  for (const uint32 number : {4242u, static_cast<uint32>(getpid())}) {
    // The number is changed just long enough to write the record and is then set back, so that the
    // run doing the restore is 4242 in both rounds. The first round meets the check for the run's
    // own number, the second the one for a running process, here the test itself.
    GetCrashInfoProperties().platformNumber = number;
    CopyCrashInfoToSharedRecord(record_.data());
    GetCrashInfoProperties().platformNumber = 4242;
    scratch_.Write("live.rec", std::string(record_.begin(), record_.end()));
    WideString message;
    EXPECT_FALSE(RestoreCrashInfoFromRecordFile(
        WideString(scratch_.Path("live.rec").c_str()).Chars(), &message))
        << number;
    EXPECT_FALSE(message.IsEmpty()) << number;
    const std::string report = "state/keel/crashinfo/crashinfo-" + std::to_string(number) + ".xml";
    // For 4242 this depends on RemoveRuntimeReport above having deleted the live report; otherwise
    // the file would exist without any restore.
    EXPECT_FALSE(scratch_.Exists(report)) << number;
  }
}

TEST_F(SharedRecordTest, RecordFilesOfAnotherSizeOrBehindALinkAreRefused) {
  scratch_.Write("short.rec", std::string(100, '\0'));
  scratch_.Write("whole.rec", std::string(kSharedRecordBytes, '\0'));
  ASSERT_TRUE(scratch_.Link("whole.rec", "link.rec"));
  // The short file has 100 bytes where a record has 79072, and missing.rec was not created at all.
  // Each refusal also has to explain itself in the message.
  for (const char* name : {"short.rec", "link.rec", "missing.rec"}) {
    WideString message;
    EXPECT_FALSE(RestoreCrashInfoFromRecordFile(
        WideString(scratch_.Path(name).c_str()).Chars(), &message))
        << name;
    EXPECT_FALSE(message.IsEmpty()) << name;
  }
}

TEST_F(SharedRecordTest, ANamedPipeIsRefusedWithoutWaitingForAWriter) {
  const std::string path = scratch_.Path("pipe.rec");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // Opening a pipe for reading normally blocks until a writer opens it. The restore runs on a
  // thread of its own so that the test can notice such a wait and not hang in it.
  auto restore = std::async(std::launch::async, [&] {
    WideString message;
    const bool restored =
        RestoreCrashInfoFromRecordFile(WideString(path.c_str()).Chars(), &message);
    // True stands for the bad outcomes: the pipe was accepted, or it was refused without a
    // message. The check at the end therefore expects false.
    return restored || message.IsEmpty();
  });
  const bool answered = restore.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // Without this step a blocked restore would also block the get() below, which waits for the
  // thread to finish.
  if (!answered) {
    // A writer lets a reader that waits for one go on, so that the test ends.
    const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
  }
  EXPECT_TRUE(answered);
  EXPECT_FALSE(restore.get()) << "refused, with a message";
}

TEST_F(SharedRecordTest, ARecordThatShrinksWhileItIsReadIsRefusedOrReadWhole) {
  AddListedName(WideString(u"name"));
  CopyCrashInfoToSharedRecord(record_.data());
  const std::string path = scratch_.Path("shrinking.rec");
  scratch_.Write("shrinking.rec", std::string(record_.begin(), record_.end()));
  const WideString widePath(path.c_str());
  // In a child: a read past the end of a mapped file ends the process with SIGBUS.
  EXPECT_EXIT(
      {
        std::atomic<bool> stop{false};
        std::thread shrinker([&] {
          const int file = open(path.c_str(), O_WRONLY);
          // Each turn cuts the file to its first 4096 bytes and then writes the other 74976 back,
          // so a reader can meet the short file, a partly refilled one or the whole record. A
          // failed call ends the loop and leaves the file as it is.
          while (!stop.load()) {
            if (ftruncate(file, 4096) != 0) break;
            const ssize_t tail = static_cast<ssize_t>(kSharedRecordBytes - 4096);
            if (pwrite(file, record_.data() + 4096, tail, 4096) != tail) break;
          }
          close(file);
        });
        for (int i = 0; i < 3000; ++i) {
          WideString message;
          // The answer is dropped on purpose: what counts is that the process is still alive after
          // 3000 reads and reaches its exit with code 0.
          RestoreCrashInfoFromRecordFile(widePath.Chars(), &message);
        }
        stop.store(true);
        shrinker.join();
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace keel
