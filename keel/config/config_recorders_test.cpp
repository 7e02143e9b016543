/*
 * Runs the recorders against small in-memory stores and through the console. A store read made
 * while a recorder exists reaches it through the process-wide active recorder, and the tests then
 * compare a copy of its records with the distinct reads made. Starting and stopping are tested
 * alone, beside reading threads and by console command. The dumps are checked line by line on a
 * recording log device. The active recorder is shared state, so each test ends with none running.
 */
#include "keel/config/config_recorders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "keel/base/thread_id.h"
#include "keel/config/config_testing.h"
#include "keel/config/console_from_config.h"
#include "keel/config/ini_store.h"
#include "keel/diagnostics/console/console_registry.h"
#include "keel/diagnostics/recording_log_device_testing.h"

namespace keel {
namespace {

TEST(ConfigRecordersTest, EachDistinctReadIsKeptOnce) {
  IniStore store(1);
  const WideString file(u"/nowhere/Rec.ini");
  store.AddDocument(file, CombinedDocument(u"[S]\nA=1\nB=2\n"));
  ConfigReadRecorder recorder;
  EXPECT_EQ(ActiveConfigReadRecorder(), &recorder);
  int32 value = 0;
  store.GetInt(u"S", u"A", &value, file);
  store.GetInt(u"S", u"A", &value, file);
  store.GetInt(u"s", u"a", &value, file);
  store.GetInt(u"S", u"B", &value, file);
  // A key that is not in the section leaves no record, so this call must not raise the count
  // below.
  store.GetInt(u"S", u"Missing", &value, file);
  GrowableArray<WideString> lines;
  store.GetSection(u"S", &lines, file);
  const HashSet<StringTripleRecord> records = recorder.Records();
  // Six calls give three records: S/A once for its three reads, since s/a equals it without case,
  // S/B, and the section S.
  EXPECT_EQ(records.Count(), 3);
  int sectionReads = 0;
  for (const StringTripleRecord& record : records) sectionReads += record.kind == 1 ? 1 : 0;
  EXPECT_EQ(sectionReads, 1);
}

TEST(ConfigRecordersTest, StoppedRecordersRecordNothing) {
  IniStore store(1);
  const WideString file(u"/nowhere/Rec.ini");
  store.AddDocument(file, CombinedDocument(u"[S]\nA=1\n"));
  { ConfigReadRecorder recorder; }
  EXPECT_EQ(ActiveConfigReadRecorder(), nullptr);
  int32 value = 0;
  EXPECT_TRUE(store.GetInt(u"S", u"A", &value, file));  // no recorder is called any more
}

// Reading threads go on while the recorder is started, copied and stopped on this thread:
// every read of a running recorder is kept, none reaches a stopped one.
TEST(ConfigRecordersTest, RecordersStartAndStopWhileOtherThreadsRead) {
  IniStore store(1);
  const WideString file(u"/nowhere/Busy.ini");
  store.AddDocument(file, CombinedDocument(u"[S]\nA=1\nB=2\n[T]\nC=3\n"));
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    // The loops cover value, presence and section reads, so that a recorder starting or stopping
    // meets each of these paths in mid-call.
    readers.emplace_back([&store, &file, &stop, t] {
      int32 value = 0;
      GrowableArray<WideString> lines;
      while (!stop.load(std::memory_order_relaxed)) {
        store.GetInt(u"S", t % 2 == 0 ? u"A" : u"B", &value, file);
        store.HasSection(u"T", file);
        store.GetSection(u"T", &lines, file);
      }
    });
  }
  for (int round = 0; round < 200; ++round) {
    auto* recorder = new ConfigReadRecorder();
    int32 value = 0;
    store.GetInt(u"T", u"C", &value, file);  // recorded whatever the other threads do
    const HashSet<StringTripleRecord> records = recorder->Records();
    EXPECT_TRUE(records.Contains(StringTripleRecord{0, file, WideString(u"T"), WideString(u"C")})) << round;
    // The threads repeat the same few reads, so the number of distinct records stays small however
    // long they run.
    EXPECT_LE(records.Count(), 5);
    delete recorder;
  }
  stop.store(true);
  // The readers hold references to locals of this test, so they are joined before those go out of
  // scope.
  for (std::thread& reader : readers) reader.join();
  // Two hundred recorders have come and gone; a callback left behind would call into a deleted one
  // at the next read.
  EXPECT_EQ(ConfigValueReadCallbacks().Count(), 0);
}

TEST(ConfigRecordersTest, DocumentDumpNumbersSeveralValues) {
  const IniDocument document = CombinedDocument(u"[S]\n.K=a\n.K=b\n.K=c\nOne=\"x\\ty\"\n");
  RecordingLogDevice output;
  DumpIniDocument(document, output);
  // A single value prints without an index, its quotes gone, and the backslash and the t stay two
  // characters.
  EXPECT_EQ(output.Texts(), (std::vector<std::u16string>{u"Configuration document:", u"[S]", u"K[0]=a", u"K[1]=b",
                                                       u"K[2]=c", u"One=x\\ty", u""}));
}

TEST(ConfigRecordersTest, StoreDumpOfOneFileByItsName) {
  IniStore store(1);
  store.AddDocument(WideString(u"/a/Game.ini"), CombinedDocument(u"[G]\nK=1\n"));
  store.AddDocument(WideString(u"/a/Other.ini"), CombinedDocument(u"[O]\nK=2\n"));
  RecordingLogDevice output;
  // GAME selects /a/Game.ini without regard to case, and /a/Other.ini prints nothing.
  DumpIniStore(store, output, u"GAME");
  EXPECT_EQ(output.Texts(), (std::vector<std::u16string>{u"File /a/Game.ini", u"[G]", u"K=1", u""}));
}

TEST(ConfigRecordersTest, ConsoleCommandsStartAndStopTheRecordersOnce) {
  RecordMainThread();
  RecordingLogDevice output;
  ConsoleRegistry* registry = ConsoleRegistry::Get();
  // Each command is sent twice: a repeated start or stop must still count as handled, and a second
  // recorder may not be created.
  for (const char16* line : {u"config.StartReadRecorder", u"config.StartReadRecorder", u"config.StartSetRecorder",
                             u"config.StartSetRecorder"}) {
    EXPECT_TRUE(registry->ProcessConsoleInput(line, output, nullptr));
  }
  EXPECT_NE(ActiveConfigReadRecorder(), nullptr);
  EXPECT_NE(ActiveConsoleSetRecorder(), nullptr);
  for (const char16* line : {u"config.StopReadRecorder", u"config.StopReadRecorder", u"config.StopSetRecorder",
                             u"config.StopSetRecorder"}) {
    EXPECT_TRUE(registry->ProcessConsoleInput(line, output, nullptr));
  }
  EXPECT_EQ(ActiveConfigReadRecorder(), nullptr);
  EXPECT_EQ(ActiveConsoleSetRecorder(), nullptr);
}

}  // namespace
}  // namespace keel
