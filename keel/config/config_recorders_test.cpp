#include "keel/config/config_recorders.h"

#include <gtest/gtest.h>

#include "keel/base/thread_id.h"
#include "keel/config/config_testing.h"
#include "keel/config/console_from_config.h"
#include "keel/config/ini_store.h"
#include "keel/diagnostics/console/console_registry.h"
#include "keel/diagnostics/log_device.h"

namespace keel {
namespace {

class LinesDevice final : public LogDevice {
 public:
  void Emit(const char16* text, LogLevel, const NameValue*) override { lines.push_back(text); }
  std::vector<std::u16string> lines;
};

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
  store.GetInt(u"S", u"Missing", &value, file);
  GrowableArray<WideString> lines;
  store.GetSection(u"S", &lines, file);
  EXPECT_EQ(recorder.records.Count(), 3);
  int sectionReads = 0;
  for (const StringTripleRecord& record : recorder.records) sectionReads += record.kind == 1 ? 1 : 0;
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

TEST(ConfigRecordersTest, DocumentDumpNumbersSeveralValues) {
  const IniDocument document = CombinedDocument(u"[S]\n.K=a\n.K=b\n.K=c\nOne=\"x\\ty\"\n");
  LinesDevice output;
  DumpIniDocument(document, output);
  EXPECT_EQ(output.lines, (std::vector<std::u16string>{u"Configuration document:", u"[S]", u"K[0]=a", u"K[1]=b",
                                                       u"K[2]=c", u"One=x\\ty", u""}));
}

TEST(ConfigRecordersTest, StoreDumpOfOneFileByItsName) {
  IniStore store(1);
  store.AddDocument(WideString(u"/a/Game.ini"), CombinedDocument(u"[G]\nK=1\n"));
  store.AddDocument(WideString(u"/a/Other.ini"), CombinedDocument(u"[O]\nK=2\n"));
  LinesDevice output;
  DumpIniStore(store, output, u"GAME");
  EXPECT_EQ(output.lines, (std::vector<std::u16string>{u"File /a/Game.ini", u"[G]", u"K=1", u""}));
}

TEST(ConfigRecordersTest, ConsoleCommandsStartAndStopTheRecordersOnce) {
  RecordMainThread();
  LinesDevice output;
  ConsoleRegistry* registry = ConsoleRegistry::Get();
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
